/*
 * load_block PLUGIN.so [SECONDS]
 *
 * The smallest VST 2.4 host: loads the plug-in as a host does, resumes it at 48 kHz
 * and renders stereo blocks of 512 samples (an impulse, then silence) for SECONDS
 * (default 2) at real-time pace, so that the plug-in's own threads have run, then
 * closes it. Plain C with nothing but libc and the loader, so that it builds against
 * any glibc: the packaging check links it in an old userland to prove the packaged
 * plug-in loads and runs there. Exits 0 when every output sample was finite.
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

typedef struct Effect Effect;
typedef intptr_t (*Dispatcher)(Effect*, int32_t, int32_t, intptr_t, void*, float);
typedef void (*Process)(Effect*, float**, float**, int32_t);

/* The published effect record, up to the fields a host needs here. */
struct Effect {
  int32_t magic;
  Dispatcher dispatcher;
  Process process;
  void (*setParameter)(Effect*, int32_t, float);
  float (*getParameter)(Effect*, int32_t);
  int32_t numPrograms, numParams, numInputs, numOutputs, flags;
  intptr_t reserved1, reserved2;
  int32_t initialDelay, realQualities, offQualities;
  float ioRatio;
  void* object;
  void* user;
  int32_t uniqueID, version;
  Process processReplacing;
};

enum {
  kClose = 1,
  kSetSampleRate = 10,
  kSetBlockSize = 11,
  kMainsChanged = 12,
  kGetEffectName = 45,
  kGetVendorString = 47,
  kBlock = 512
};

static intptr_t hostCallback(Effect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                             float opt) {
  (void)effect, (void)index, (void)value, (void)ptr, (void)opt;
  return opcode == 1 ? 2400 : 0; /* host version; everything else unsupported */
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: load_block PLUGIN.so [SECONDS]\n");
    return 2;
  }
  double seconds = argc > 2 ? atof(argv[2]) : 2.0;
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    fprintf(stderr, "load_block: %s\n", dlerror());
    return 1;
  }
  Effect* (*entry)(Dispatcher) = NULL;
  *(void**)&entry = dlsym(library, "VSTPluginMain");
  if (!entry) {
    fprintf(stderr, "load_block: no VSTPluginMain\n");
    return 1;
  }
  Effect* effect = entry(hostCallback);
  if (!effect || effect->magic != 0x56737450) {
    fprintf(stderr, "load_block: VSTPluginMain gave no effect record\n");
    return 1;
  }
  char name[65] = "", vendor[65] = "";
  effect->dispatcher(effect, kGetEffectName, 0, 0, name, 0.0f);
  effect->dispatcher(effect, kGetVendorString, 0, 0, vendor, 0.0f);
  printf("glibc %s\n", gnu_get_libc_version());
  printf("loaded %s by %s: %d in, %d out, %d parameters, %d programs\n", name, vendor, effect->numInputs,
         effect->numOutputs, effect->numParams, effect->numPrograms);

  effect->dispatcher(effect, kSetSampleRate, 0, 0, NULL, 48000.0f);
  effect->dispatcher(effect, kSetBlockSize, 0, kBlock, NULL, 0.0f);
  effect->dispatcher(effect, kMainsChanged, 0, 1, NULL, 0.0f);

  static float inL[kBlock], inR[kBlock], outL[kBlock], outR[kBlock];
  float* in[2] = {inL, inR};
  float* out[2] = {outL, outR};
  long blocks = (long)(seconds * 48000.0 / kBlock) + 1;
  double peak = 0.0;
  int finite = 1;
  struct timespec pace = {0, (long)(1e9 * kBlock / 48000.0)};
  for (long b = 0; b < blocks; ++b) {
    memset(inL, 0, sizeof inL);
    memset(inR, 0, sizeof inR);
    if (b == 0) inL[0] = inR[0] = 1.0f;
    effect->processReplacing(effect, in, out, kBlock);
    for (int i = 0; i < kBlock; ++i) {
      if (!isfinite(outL[i]) || !isfinite(outR[i])) finite = 0;
      if (fabs(outL[i]) > peak) peak = fabs(outL[i]);
      if (fabs(outR[i]) > peak) peak = fabs(outR[i]);
    }
    nanosleep(&pace, NULL);
  }
  effect->dispatcher(effect, kMainsChanged, 0, 0, NULL, 0.0f);
  effect->dispatcher(effect, kClose, 0, 0, NULL, 0.0f);
  printf("rendered %ld blocks of %d samples: peak %.4f, %s\n", blocks, kBlock, peak,
         finite ? "all finite" : "NOT FINITE");
  /* No dlclose: the static C++ runtime inside the plug-in allocates its emergency
     exception pool when it loads and unloading does not free it, which LeakSanitizer
     would report against every sanitized run. */
  (void)library;
  return finite ? 0 : 1;
}
