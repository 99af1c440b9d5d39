/*
 * load_clap PLUGIN.clap [SECONDS]
 *
 * The smallest CLAP host: loads the file, initialises its entry with the file's
 * path, creates the first plug-in of its factory with a host that offers no
 * extensions, activates it at 48 kHz for blocks of 512 and renders stereo blocks
 * (an impulse, then silence) for SECONDS (default 2) at real-time pace, so that
 * the plug-in's own threads have run, then stops, deactivates and destroys it.
 * Plain C with nothing but libc and the loader, and the few CLAP records it needs
 * declared here as the ABI lays them out, so that it builds against any glibc: the
 * packaging check links it in an old userland to prove the packaged plug-in loads
 * and runs there. Exits 0 when every output sample was finite and the reverb
 * sounded after the first block.
 */
#define _POSIX_C_SOURCE 200809L
#include <dlfcn.h>
#include <gnu/libc-version.h>
#include <math.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

typedef struct {
  uint32_t major, minor, revision;
} Version;

typedef struct {
  Version version;
  bool (*init)(const char* path);
  void (*deinit)(void);
  const void* (*get_factory)(const char* id);
} Entry;

typedef struct {
  Version version;
  const char *id, *name, *vendor, *url, *manual_url, *support_url, *plugin_version, *description;
  const char* const* features;
} PluginDescriptor;

typedef struct Host Host;
struct Host {
  Version version;
  void* host_data;
  const char *name, *vendor, *url, *host_version;
  const void* (*get_extension)(const Host*, const char*);
  void (*request_restart)(const Host*);
  void (*request_process)(const Host*);
  void (*request_callback)(const Host*);
};

typedef struct {
  uint32_t size;
  int32_t time;
  uint16_t space_id, type;
  uint32_t flags;
} EventHeader;

typedef struct InputEvents InputEvents;
struct InputEvents {
  void* ctx;
  uint32_t (*size)(const InputEvents*);
  const EventHeader* (*get)(const InputEvents*, uint32_t);
};
typedef struct OutputEvents OutputEvents;
struct OutputEvents {
  void* ctx;
  bool (*try_push)(const OutputEvents*, const EventHeader*);
};

typedef struct {
  float** data32;
  double** data64;
  uint32_t channel_count;
  uint32_t latency;
  uint64_t constant_mask;
} AudioBuffer;

typedef struct {
  int64_t steady_time;
  uint32_t frames_count;
  const void* transport;
  const AudioBuffer* audio_inputs;
  AudioBuffer* audio_outputs;
  uint32_t audio_inputs_count, audio_outputs_count;
  const InputEvents* in_events;
  const OutputEvents* out_events;
} Process;

typedef struct Plugin Plugin;
struct Plugin {
  const PluginDescriptor* desc;
  void* plugin_data;
  bool (*init)(const Plugin*);
  void (*destroy)(const Plugin*);
  bool (*activate)(const Plugin*, double, uint32_t, uint32_t);
  void (*deactivate)(const Plugin*);
  bool (*start_processing)(const Plugin*);
  void (*stop_processing)(const Plugin*);
  void (*reset)(const Plugin*);
  int32_t (*process)(const Plugin*, const Process*);
  const void* (*get_extension)(const Plugin*, const char*);
  void (*on_main_thread)(const Plugin*);
};

typedef struct Factory Factory;
struct Factory {
  uint32_t (*get_plugin_count)(const Factory*);
  const PluginDescriptor* (*get_plugin_descriptor)(const Factory*, uint32_t);
  const Plugin* (*create_plugin)(const Factory*, const Host*, const char*);
};

enum { kBlock = 512, kProcessError = 0 };

static const void* noExtension(const Host* host, const char* id) {
  (void)host;
  (void)id;
  return NULL;
}
static void noRequest(const Host* host) { (void)host; }
static uint32_t noEvents(const InputEvents* list) {
  (void)list;
  return 0;
}
static const EventHeader* noEvent(const InputEvents* list, uint32_t index) {
  (void)list;
  (void)index;
  return NULL;
}
static bool dropEvent(const OutputEvents* list, const EventHeader* event) {
  (void)list;
  (void)event;
  return true;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: load_clap PLUGIN.clap [SECONDS]\n");
    return 2;
  }
  double seconds = argc > 2 ? atof(argv[2]) : 2.0;
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    fprintf(stderr, "load_clap: %s\n", dlerror());
    return 1;
  }
  const Entry* entry = (const Entry*)dlsym(library, "clap_entry");
  if (!entry || entry->version.major < 1 || !entry->init(argv[1])) {
    fprintf(stderr, "load_clap: no CLAP 1 entry, or it did not initialise\n");
    return 1;
  }
  const Factory* factory = (const Factory*)entry->get_factory("clap.plugin-factory");
  const PluginDescriptor* descriptor =
      factory && factory->get_plugin_count(factory) > 0 ? factory->get_plugin_descriptor(factory, 0) : NULL;
  if (!descriptor || !descriptor->id) {
    fprintf(stderr, "load_clap: the factory offers no plug-in\n");
    return 1;
  }
  Host host = {.version = {1, 0, 0},
               .name = "load_clap",
               .vendor = "Tessary checks",
               .url = "",
               .host_version = "1.0.0",
               .get_extension = noExtension,
               .request_restart = noRequest,
               .request_process = noRequest,
               .request_callback = noRequest};
  const Plugin* plugin = factory->create_plugin(factory, &host, descriptor->id);
  if (!plugin || !plugin->init(plugin) || !plugin->activate(plugin, 48000.0, 1, kBlock)) {
    fprintf(stderr, "load_clap: %s did not initialise or activate\n", descriptor->id);
    return 1;
  }
  printf("glibc %s\n", gnu_get_libc_version());
  printf("loaded %s (%s by %s)\n", descriptor->id, descriptor->name, descriptor->vendor);

  static float in[2][kBlock], out[2][kBlock];
  float* inputs[2] = {in[0], in[1]};
  float* outputs[2] = {out[0], out[1]};
  AudioBuffer inBuffer = {inputs, NULL, 2, 0, 0}, outBuffer = {outputs, NULL, 2, 0, 0};
  InputEvents inEvents = {NULL, noEvents, noEvent};
  OutputEvents outEvents = {NULL, dropEvent};
  Process process = {0, kBlock, NULL, &inBuffer, &outBuffer, 1, 1, &inEvents, &outEvents};

  int started = plugin->start_processing(plugin);
  long blocks = (long)(seconds * 48000.0 / kBlock) + 1;
  double peak = 0.0, tail = 0.0;
  int finite = 1, failed = !started;
  struct timespec pace = {0, (long)(1e9 * kBlock / 48000.0)};
  for (long b = 0; b < blocks && !failed; ++b) {
    memset(in, 0, sizeof in);
    if (b == 0) in[0][0] = in[1][0] = 1.0f;
    process.steady_time = b * kBlock;
    if (plugin->process(plugin, &process) == kProcessError) failed = 1;
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < kBlock; ++i) {
        float v = out[c][i];
        if (!isfinite(v)) finite = 0;
        if (fabs(v) > peak) peak = fabs(v);
        if (b > 0 && fabs(v) > tail) tail = fabs(v);
      }
    nanosleep(&pace, NULL);
  }
  if (started) plugin->stop_processing(plugin);
  plugin->deactivate(plugin);
  plugin->destroy(plugin);
  entry->deinit();
  if (failed) {
    fprintf(stderr, "load_clap: start_processing or process failed\n");
    return 1;
  }
  printf("rendered %ld blocks of %d samples: peak %.4f, after the first block %.4f, %s\n", blocks, kBlock,
         peak, tail, finite ? "all finite" : "NOT FINITE");
  /* No dlclose, as in load_block.c: the plug-in's static C++ runtime keeps its
     emergency exception pool, which LeakSanitizer would report. */
  return finite && tail > 0.0 ? 0 : 1;
}
