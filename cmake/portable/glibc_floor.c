/*
 * Lets the plug-in load on glibc 2.31 (Debian 11) and later although it is linked
 * against a newer one.
 *
 * Every symbol that the plug-in's objects or the static C++ runtime reference and
 * that a newer glibc gave a newer version node is linked with -Wl,--wrap=<symbol>
 * (cmake/Portable.cmake), so the reference lands on __wrap_<symbol> here, which
 * calls the oldest version of that symbol: the one every glibc since the port to
 * the architecture exports. These older versions are the same code behind a
 * different name (the math functions' older nodes add only the historic errno
 * handling, which a plug-in never looks at; the pthread and dl functions moved from
 * libpthread and libdl into libc). The stat family has no older node of the same
 * name: before glibc 2.33 it was a call of __xstat and friends with a structure
 * version number.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/types.h>

#if defined(__x86_64__)
#define GLIBC_BASE "GLIBC_2.2.5"
#define STAT_STRUCTURE_VERSION 1
#elif defined(__aarch64__)
#define GLIBC_BASE "GLIBC_2.17"
#define STAT_STRUCTURE_VERSION 0
#elif defined(__arm__)
#define GLIBC_BASE "GLIBC_2.4"
#define STAT_STRUCTURE_VERSION 3
#else
#error "no glibc floor known for this architecture"
#endif

#define BASE_SYMBOL(local, symbol) __asm__(".symver " #local "," #symbol "@" GLIBC_BASE)

/* A wrapper with the same signature that calls the base version of the symbol. */
#define FORWARD(result, symbol, params, args) \
  result base_##symbol params;                \
  BASE_SYMBOL(base_##symbol, symbol);         \
  result __wrap_##symbol params;              \
  result __wrap_##symbol params { return base_##symbol args; }

/* exp, log, pow, exp2, log2: GLIBC_2.29; their float forms: GLIBC_2.27. */
FORWARD(double, exp, (double x), (x))
FORWARD(double, log, (double x), (x))
FORWARD(double, pow, (double x, double y), (x, y))
FORWARD(double, exp2, (double x), (x))
FORWARD(double, log2, (double x), (x))
FORWARD(float, expf, (float x), (x))
FORWARD(float, logf, (float x), (x))
FORWARD(float, powf, (float x, float y), (x, y))
FORWARD(float, exp2f, (float x), (x))
FORWARD(float, log2f, (float x), (x))

/* Threads and the loader: GLIBC_2.34, when libpthread and libdl joined libc. The
 * structures behind the pointers are the same, so they pass through untyped. */
typedef unsigned long thread_id;
FORWARD(int, pthread_create, (void* thread, const void* attr, void* (*start)(void*), void* arg),
        (thread, attr, start, arg))
FORWARD(int, pthread_join, (thread_id thread, void** result), (thread, result))
FORWARD(int, pthread_detach, (thread_id thread), (thread))
FORWARD(int, pthread_once, (void* once, void (*init)(void)), (once, init))
FORWARD(int, pthread_key_create, (void* key, void (*destroy)(void*)), (key, destroy))
FORWARD(int, __pthread_key_create, (void* key, void (*destroy)(void*)), (key, destroy))
FORWARD(int, pthread_key_delete, (unsigned key), (key))
FORWARD(void*, pthread_getspecific, (unsigned key), (key))
FORWARD(int, pthread_setspecific, (unsigned key, const void* value), (key, value))
FORWARD(int, dladdr, (const void* address, void* info), (address, info))

/* pthread_cond_clockwait, with which std::condition_variable waits on the steady
 * clock, came with glibc 2.30 (in libpthread) and got a new node in 2.34. */
int base_pthread_cond_clockwait(void* cond, void* mutex, int clock, const void* deadline);
__asm__(".symver base_pthread_cond_clockwait,pthread_cond_clockwait@GLIBC_2.30");
int __wrap_pthread_cond_clockwait(void* cond, void* mutex, int clock, const void* deadline);
int __wrap_pthread_cond_clockwait(void* cond, void* mutex, int clock, const void* deadline) {
  return base_pthread_cond_clockwait(cond, mutex, clock, deadline);
}

/* stat, lstat, fstat and their 64-bit-offset forms: GLIBC_2.33. */
int base_xstat(int version, const char* path, void* status);
int base_lxstat(int version, const char* path, void* status);
int base_fxstat(int version, int fd, void* status);
int base_xstat64(int version, const char* path, void* status);
int base_lxstat64(int version, const char* path, void* status);
int base_fxstat64(int version, int fd, void* status);
BASE_SYMBOL(base_xstat, __xstat);
BASE_SYMBOL(base_lxstat, __lxstat);
BASE_SYMBOL(base_fxstat, __fxstat);
BASE_SYMBOL(base_xstat64, __xstat64);
BASE_SYMBOL(base_lxstat64, __lxstat64);
BASE_SYMBOL(base_fxstat64, __fxstat64);

int __wrap_stat(const char* path, void* status);
int __wrap_lstat(const char* path, void* status);
int __wrap_fstat(int fd, void* status);
int __wrap_stat64(const char* path, void* status);
int __wrap_lstat64(const char* path, void* status);
int __wrap_fstat64(int fd, void* status);
int __wrap_stat(const char* path, void* status) { return base_xstat(STAT_STRUCTURE_VERSION, path, status); }
int __wrap_lstat(const char* path, void* status) { return base_lxstat(STAT_STRUCTURE_VERSION, path, status); }
int __wrap_fstat(int fd, void* status) { return base_fxstat(STAT_STRUCTURE_VERSION, fd, status); }
int __wrap_stat64(const char* path, void* status) {
  return base_xstat64(STAT_STRUCTURE_VERSION, path, status);
}
int __wrap_lstat64(const char* path, void* status) {
  return base_lxstat64(STAT_STRUCTURE_VERSION, path, status);
}
int __wrap_fstat64(int fd, void* status) { return base_fxstat64(STAT_STRUCTURE_VERSION, fd, status); }

/* arc4random (GLIBC_2.36) backs std::random_device in the static C++ runtime, which
 * every use of its exception classes links in. getrandom has been there since 2.25. */
uint32_t __wrap_arc4random(void);
uint32_t __wrap_arc4random(void) {
  uint32_t value;
  for (;;) {
    ssize_t got = getrandom(&value, sizeof value, 0);
    if (got == (ssize_t)sizeof value) return value;
    if (got < 0 && errno != EINTR) abort(); /* no entropy source: never fake one */
  }
}

/* The static C++ runtime reads this glibc 2.32 flag to skip atomic reference counts
 * in single-threaded processes. Our own copy, always 0 ("maybe threaded"), keeps the
 * safe path everywhere: a plug-in lives in a host that runs threads anyway. */
__attribute__((visibility("hidden"))) char __libc_single_threaded = 0;
