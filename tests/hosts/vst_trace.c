/* A VST 2.4 proxy that logs what a host asks of a plug-in.
 *
 *   cc -shared -fPIC -O2 -o Tessary.so vst_trace.c -ldl -lpthread
 *   VST_TRACE_PLUGIN=/path/to/real/Tessary.so VST_TRACE_LOG=/tmp/trace.log host ...
 *
 * Put the proxy where the host looks for plug-ins (under the real plug-in's name).
 * It loads the real plug-in, and logs every dispatcher call (opcode, index, value,
 * opt, result), the host's answers to audioMasterGetCurrentProcessLevel, the
 * first processReplacing call after each resume and the first input sample that is
 * not silent after it (how many frames of silence the host played before its audio),
 * with milliseconds since load and the thread. The per-parameter name/label/display
 * opcodes are counted, not logged.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

typedef struct AEffect AEffect;
typedef intptr_t (*HostCb)(AEffect*, int32_t, int32_t, intptr_t, void*, float);
typedef intptr_t (*DispatchFn)(AEffect*, int32_t, int32_t, intptr_t, void*, float);
typedef void (*ProcessFn)(AEffect*, float**, float**, int32_t);
struct AEffect {
  int32_t magic;
  DispatchFn dispatcher;
  void* process;
  void* setParameter;
  void* getParameter;
  int32_t numPrograms, numParams, numInputs, numOutputs, flags;
  intptr_t resvd1, resvd2;
  int32_t initialDelay, realQualities, offQualities;
  float ioRatio;
  void *object, *user;
  int32_t uniqueID, version;
  ProcessFn processReplacing;
  void* processDoubleReplacing;
  char future[56];
};

#define MAX_FX 64
static struct {
  AEffect* fx;
  DispatchFn dispatch;
  ProcessFn process;
  int id;
  int first;
  int heard;        /* a non-silent input sample came since the last resume */
  long sinceResume; /* frames processed since the last resume */
} slots[MAX_FX];
static int slotCount;
static HostCb realHost;
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static FILE* out;
static struct timespec t0;
static long quiet[8];

static double ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (t.tv_sec - t0.tv_sec) * 1e3 + (t.tv_nsec - t0.tv_nsec) / 1e6;
}

static void say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
static void say(const char* fmt, ...) {
  va_list ap;
  if (!out) return;
  fprintf(out, "%10.3f ms  tid %ld  ", ms(), (long)syscall(SYS_gettid));
  va_start(ap, fmt);
  vfprintf(out, fmt, ap);
  va_end(ap);
  fputc('\n', out);
  fflush(out);
}

static int slotOf(AEffect* fx) {
  for (int i = 0; i < slotCount; ++i)
    if (slots[i].fx == fx) return i;
  return -1;
}

static const char* name(int32_t op) {
  switch (op) {
    case 0:
      return "open";
    case 1:
      return "close";
    case 2:
      return "setProgram";
    case 3:
      return "getProgram";
    case 10:
      return "setSampleRate";
    case 11:
      return "setBlockSize";
    case 12:
      return "mainsChanged";
    case 23:
      return "getChunk";
    case 24:
      return "setChunk";
    case 25:
      return "processEvents";
    case 45:
      return "getEffectName";
    case 53:
      return "idle";
    case 67:
      return "beginSetProgram";
    case 68:
      return "endSetProgram";
    case 71:
      return "startProcess";
    case 72:
      return "stopProcess";
    case 73:
      return "setTotalSampleToProcess";
    case 75:
      return "beginLoadBank";
    case 76:
      return "beginLoadProgram";
    case 51:
      return "canDo";
    default:
      return "";
  }
}

static intptr_t hostHook(AEffect* fx, int32_t op, int32_t index, intptr_t value, void* ptr, float opt) {
  intptr_t r = realHost(fx, op, index, value, ptr, opt);
  if (op == 23) { /* audioMasterGetCurrentProcessLevel: log changes only */
    static intptr_t last = -1;
    if (r != last) say("host: getCurrentProcessLevel -> %ld (logged on change)", (long)r);
    last = r;
  }
  return r;
}

static intptr_t dispatchHook(AEffect* fx, int32_t op, int32_t index, intptr_t value, void* ptr, float opt) {
  pthread_mutex_lock(&lock);
  int s = slotOf(fx);
  DispatchFn real = s >= 0 ? slots[s].dispatch : NULL;
  int id = s >= 0 ? slots[s].id : -1;
  pthread_mutex_unlock(&lock);
  if (!real) return 0;
  if (op >= 4 && op <= 8) {
    ++quiet[op - 4];
    return real(fx, op, index, value, ptr, opt);
  }
  if (op == 29 || op == 53 || op == 19) return real(fx, op, index, value, ptr, opt);
  double t = ms();
  intptr_t r = real(fx, op, index, value, ptr, opt);
  say("fx%d dispatcher %d %s index %d value %ld opt %g -> %ld  (%.2f ms)", id, op, name(op), index,
      (long)value, opt, (long)r, ms() - t);
  if (op == 12 && value) {
    pthread_mutex_lock(&lock);
    if (s >= 0) slots[s].first = 1;
    pthread_mutex_unlock(&lock);
  }
  if (op == 1) {
    say("fx%d closed; name/label/display calls so far: %ld %ld %ld %ld %ld", id, quiet[0], quiet[1], quiet[2],
        quiet[3], quiet[4]);
  }
  return r;
}

static void processHook(AEffect* fx, float** in, float** outs, int32_t frames) {
  pthread_mutex_lock(&lock);
  int s = slotOf(fx);
  ProcessFn real = s >= 0 ? slots[s].process : NULL;
  int first = s >= 0 ? slots[s].first : 0;
  if (s >= 0) slots[s].first = 0;
  int id = s >= 0 ? slots[s].id : -1;
  if (first) {
    slots[s].heard = 0;
    slots[s].sinceResume = 0;
  }
  int heard = s >= 0 ? slots[s].heard : 1;
  long before = s >= 0 ? slots[s].sinceResume : 0;
  if (s >= 0) slots[s].sinceResume += frames;
  pthread_mutex_unlock(&lock);
  if (first) say("fx%d first processReplacing after resume: %d frames", id, frames);
  /* Before the plug-in overwrites the buffers: a host may process in place. */
  for (int i = 0; !heard && i < frames; ++i) {
    if (in[0][i] != 0.0f || (fx->numInputs > 1 && in[1][i] != 0.0f)) {
      say("fx%d first non-silent input %ld frames after resume (frame %d of a call of %d)", id, before + i, i,
          frames);
      heard = 1;
      pthread_mutex_lock(&lock);
      slots[s].heard = 1;
      pthread_mutex_unlock(&lock);
    }
  }
  if (real) real(fx, in, outs, frames);
}

__attribute__((visibility("default"))) AEffect* VSTPluginMain(HostCb host) {
  static int ids;
  if (!t0.tv_sec) clock_gettime(CLOCK_MONOTONIC, &t0);
  if (!out) {
    const char* path = getenv("VST_TRACE_LOG");
    out = fopen(path ? path : "/dev/stderr", "a");
  }
  const char* realPath = getenv("VST_TRACE_PLUGIN");
  void* lib = realPath ? dlopen(realPath, RTLD_NOW | RTLD_LOCAL) : NULL;
  AEffect* (*entry)(HostCb) = lib ? (AEffect * (*)(HostCb)) dlsym(lib, "VSTPluginMain") : NULL;
  if (!entry) {
    say("cannot load VST_TRACE_PLUGIN=%s: %s", realPath ? realPath : "(unset)", dlerror());
    return NULL;
  }
  realHost = host;
  AEffect* fx = entry(hostHook);
  if (!fx) return NULL;
  pthread_mutex_lock(&lock);
  if (slotCount < MAX_FX) {
    slots[slotCount].fx = fx;
    slots[slotCount].dispatch = fx->dispatcher;
    slots[slotCount].process = fx->processReplacing;
    slots[slotCount].id = ++ids;
    slots[slotCount].first = 0;
    slots[slotCount].heard = 1;
    slots[slotCount].sinceResume = 0;
    ++slotCount;
    fx->dispatcher = dispatchHook;
    fx->processReplacing = processHook;
  }
  pthread_mutex_unlock(&lock);
  say("fx%d created (pid %d)", ids, (int)getpid());
  return fx;
}
