/*
 * load_lv2 BUNDLE_FOLDER [SECONDS]
 *
 * The smallest LV2 host: reads the ports of the bundle's tessary.ttl (index, kind,
 * direction, default), loads its Tessary.so, instantiates the plug-in at 48 kHz with
 * a URID map, connects every port, activates it and renders stereo blocks of 512
 * samples (an impulse, then silence) for SECONDS (default 2) at real-time pace, so
 * that the plug-in's own threads have run, then deactivates and cleans up. Plain C
 * with nothing but libc and the loader, and the few LV2 records it needs declared
 * here, so that it builds against any glibc: the packaging check links it in an old
 * userland to prove the packaged bundle loads and runs there. Exits 0 when every
 * output sample was finite and the reverb sounded after the first block.
 */
#define _POSIX_C_SOURCE 200809L
#include <dlfcn.h>
#include <gnu/libc-version.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* The LV2 core and URID records, as the ABI lays them out. */
typedef struct {
  const char* uri;
  void* data;
} Feature;
typedef struct Descriptor Descriptor;
struct Descriptor {
  const char* uri;
  void* (*instantiate)(const Descriptor*, double, const char*, const Feature* const*);
  void (*connect_port)(void*, uint32_t, void*);
  void (*activate)(void*);
  void (*run)(void*, uint32_t);
  void (*deactivate)(void*);
  void (*cleanup)(void*);
  const void* (*extension_data)(const char*);
};
typedef struct {
  void* handle;
  uint32_t (*map)(void*, const char*);
} UridMap;
typedef struct {
  uint32_t size, type; /* atom header */
  uint32_t unit, pad;  /* sequence body */
} Sequence;

enum { kBlock = 512, kMaxPorts = 512, kMaxUris = 256, kAtomBytes = 32768 };
enum Kind { kUnused, kAudio, kControl, kAtom };
typedef struct {
  enum Kind kind;
  int input;
  float value;
} Port;

static char* uris[kMaxUris];
static uint32_t uriCount;

static uint32_t mapUri(void* handle, const char* uri) {
  (void)handle;
  for (uint32_t i = 0; i < uriCount; ++i)
    if (strcmp(uris[i], uri) == 0) return i + 1;
  if (uriCount == kMaxUris) return 0;
  uris[uriCount] = strdup(uri);
  return ++uriCount;
}

static char* readText(const char* path) {
  FILE* file = fopen(path, "rb");
  if (!file) return NULL;
  fseek(file, 0, SEEK_END);
  long size = ftell(file);
  fseek(file, 0, SEEK_SET);
  char* text = malloc((size_t)size + 1);
  if (text && fread(text, 1, (size_t)size, file) != (size_t)size) {
    free(text);
    text = NULL;
  }
  if (text) text[size] = 0;
  fclose(file);
  return text;
}

/* Each port of the description: its "[" opens a block where "a ..." names the kind
   before "lv2:index"; the default follows before the next port's index. */
static int readPorts(char* ttl, Port* ports) {
  int count = 0;
  for (char* at = strstr(ttl, "lv2:index "); at; at = strstr(at + 1, "lv2:index ")) {
    long index = strtol(at + 10, NULL, 10);
    if (index < 0 || index >= kMaxPorts) return -1;
    char* open = at;
    while (open > ttl && *open != '[') --open;
    char* next = strstr(at + 1, "lv2:index ");
    char saved = 0;
    if (next) saved = *next, *next = 0;
    Port* port = &ports[index];
    char head[256];
    size_t headLength = (size_t)(at - open) < sizeof head - 1 ? (size_t)(at - open) : sizeof head - 1;
    memcpy(head, open, headLength);
    head[headLength] = 0;
    port->input = strstr(head, "lv2:InputPort") != NULL;
    port->kind = strstr(head, "lv2:AudioPort")     ? kAudio
                 : strstr(head, "atom:AtomPort")   ? kAtom
                 : strstr(head, "lv2:ControlPort") ? kControl
                                                   : kUnused;
    const char* defaultValue = strstr(at, "lv2:default ");
    port->value = defaultValue ? strtof(defaultValue + 12, NULL) : 0.0f;
    if (next) *next = saved;
    if (index + 1 > count) count = (int)index + 1;
  }
  return count;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: load_lv2 BUNDLE_FOLDER [SECONDS]\n");
    return 2;
  }
  double seconds = argc > 2 ? atof(argv[2]) : 2.0;
  char path[4096];
  snprintf(path, sizeof path, "%s/tessary.ttl", argv[1]);
  char* ttl = readText(path);
  static Port ports[kMaxPorts];
  int portCount = ttl ? readPorts(ttl, ports) : -1;
  free(ttl);
  if (portCount <= 0) {
    fprintf(stderr, "load_lv2: no ports read from %s\n", path);
    return 1;
  }

  snprintf(path, sizeof path, "%s/Tessary.so", argv[1]);
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    fprintf(stderr, "load_lv2: %s\n", dlerror());
    return 1;
  }
  const Descriptor* (*entry)(uint32_t) = NULL;
  *(void**)&entry = dlsym(library, "lv2_descriptor");
  const Descriptor* descriptor = entry ? entry(0) : NULL;
  if (!descriptor || !descriptor->uri) {
    fprintf(stderr, "load_lv2: lv2_descriptor gave no plug-in\n");
    return 1;
  }
  UridMap map = {NULL, mapUri};
  Feature mapFeature = {"http://lv2plug.in/ns/ext/urid#map", &map};
  const Feature* features[] = {&mapFeature, NULL};
  void* instance = descriptor->instantiate(descriptor, 48000.0, argv[1], features);
  if (!instance) {
    fprintf(stderr, "load_lv2: %s did not instantiate\n", descriptor->uri);
    return 1;
  }
  int audio[2][2] = {{-1, -1}, {-1, -1}}; /* [input][channel] */
  int counts[4] = {0, 0, 0, 0};
  static float audioBuffers[kMaxPorts][kBlock];
  static uint64_t atomBuffers[2][kAtomBytes / 8];
  for (int p = 0; p < portCount; ++p) {
    ++counts[ports[p].kind];
    switch (ports[p].kind) {
      case kAudio: {
        int* pair = audio[ports[p].input];
        pair[pair[0] < 0 ? 0 : 1] = p;
        descriptor->connect_port(instance, (uint32_t)p, audioBuffers[p]);
        break;
      }
      case kControl:
        descriptor->connect_port(instance, (uint32_t)p, &ports[p].value);
        break;
      case kAtom:
        descriptor->connect_port(instance, (uint32_t)p, atomBuffers[ports[p].input]);
        break;
      case kUnused:
        break;
    }
  }
  if (audio[0][1] < 0 || audio[1][1] < 0 || counts[kUnused] != 0) {
    fprintf(stderr, "load_lv2: the description does not name two audio ports each way\n");
    return 1;
  }
  printf("glibc %s\n", gnu_get_libc_version());
  printf("loaded %s: %d ports (%d audio, %d control, %d atom)\n", descriptor->uri, portCount, counts[kAudio],
         counts[kControl], counts[kAtom]);

  descriptor->activate(instance);
  long blocks = (long)(seconds * 48000.0 / kBlock) + 1;
  double peak = 0.0, tail = 0.0;
  int finite = 1;
  struct timespec pace = {0, (long)(1e9 * kBlock / 48000.0)};
  uint32_t sequence = mapUri(NULL, "http://lv2plug.in/ns/ext/atom#Sequence");
  for (long b = 0; b < blocks; ++b) {
    Sequence* in = (Sequence*)atomBuffers[1];
    Sequence* out = (Sequence*)atomBuffers[0];
    *in = (Sequence){8, sequence, 0, 0};
    *out = (Sequence){kAtomBytes - 8, 0, 0, 0};
    float* inputs[2] = {audioBuffers[audio[1][0]], audioBuffers[audio[1][1]]};
    memset(inputs[0], 0, sizeof audioBuffers[0]);
    memset(inputs[1], 0, sizeof audioBuffers[0]);
    if (b == 0) inputs[0][0] = inputs[1][0] = 1.0f;
    descriptor->run(instance, kBlock);
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < kBlock; ++i) {
        float v = audioBuffers[audio[0][c]][i];
        if (!isfinite(v)) finite = 0;
        if (fabs(v) > peak) peak = fabs(v);
        if (b > 0 && fabs(v) > tail) tail = fabs(v);
      }
    nanosleep(&pace, NULL);
  }
  descriptor->deactivate(instance);
  descriptor->cleanup(instance);
  printf("rendered %ld blocks of %d samples: peak %.4f, after the first block %.4f, %s\n", blocks, kBlock,
         peak, tail, finite ? "all finite" : "NOT FINITE");
  /* No dlclose, as in load_block.c: the plug-in's static C++ runtime keeps its
     emergency exception pool, which LeakSanitizer would report. */
  (void)library;
  return finite && tail > 0.0 ? 0 : 1;
}
