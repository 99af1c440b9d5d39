// The interposer behind RtProbe. Everything here may run inside malloc: it
// allocates nothing, takes no lock and forwards to the real functions.

#include "tests/support/rt_probe.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <ctime>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC announces a sanitizer build through the predefined macros, Clang through __has_feature; both
// end in one macro that selects which half below is compiled.
#define TESSARY_RT_PROBE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TESSARY_RT_PROBE_SANITIZED 1
#endif
#endif

namespace tessary::test {
namespace {

// Static TLS of the executable: reading it never allocates.
__attribute__((tls_model("initial-exec"))) thread_local RtProbe* armed = nullptr;

}  // namespace

// The initializer saves the probe armed so far before the body replaces it, so nested scopes form
// a stack per thread, linked through outer_. Calls are counted on the innermost probe only.
RtProbe::RtProbe() : outer_(armed) { armed = this; }

// Puts back the enclosing probe, or null when there was none. Since armed is thread-local, a probe
// must end on the thread that made it, and nested probes in reverse order.
RtProbe::~RtProbe() { armed = outer_; }

}  // namespace tessary::test

using tessary::test::armed;

#if defined(TESSARY_RT_PROBE_SANITIZED)

// The sanitizer runtimes' allocation hooks (not every toolchain ships the header).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, std::size_t),
                                                         void (*onFree)(const volatile void*));

namespace {

// Runs on the allocating thread, so the thread-local pointer is enough to leave out what other
// threads allocate.
void onAllocation(const volatile void*, std::size_t) {
  if (armed != nullptr) armed->countAllocation();
}

void onDeallocation(const volatile void*) {
  if (armed != nullptr) armed->countDeallocation();
}

// Initializing this constant registers the hooks during static initialization, before main runs a
// test. Nothing reads the value, hence maybe_unused.
[[maybe_unused]] const int installed =
    __sanitizer_install_malloc_and_free_hooks(onAllocation, onDeallocation);

}  // namespace

// A test that expects a nonzero lock or blocking count must ask this first, as those counters stay
// at 0 here.
bool tessary::test::RtProbe::countsLocks() { return false; }

#else

bool tessary::test::RtProbe::countsLocks() { return true; }

// glibc's own allocator entry points, so that forwarding needs no lookup.
extern "C" {
// Calling malloc by its own name from the replacements below would re-enter them without end.
// Blocks obtained here go back through __libc_free.
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace {

void countAllocation() {
  if (armed != nullptr) armed->countAllocation();
}

// Freeing or deleting null is a legal no-op, so it is not counted.
void countDeallocation(const void* pointer) {
  if (armed != nullptr && pointer != nullptr) armed->countDeallocation();
}

void countLock() {
  if (armed != nullptr) armed->countLock();
}

void countBlockingCall() {
  if (armed != nullptr) armed->countBlockingCall();
}

// The next definition of `name` after ours; looked up on first use (dlsym
// itself goes through none of the functions counted here).
template <class Function>
Function real(Function& cache, const char* name) {
  // Threads may race on the first use without a lock: each looks up the same name and stores the
  // same address, so it does not matter who wins.
  Function function = __atomic_load_n(&cache, __ATOMIC_ACQUIRE);
  if (function == nullptr) {
    // RTLD_NEXT skips the object this code is in; a default lookup could find our own wrapper,
    // which would then call itself.
    function = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
    __atomic_store_n(&cache, function, __ATOMIC_RELEASE);
  }
  return function;
}

// TESSARY_REAL(read) becomes real(real_read, "read"), so the cache and the looked-up name come
// from one word and cannot drift apart.
#define TESSARY_REAL(name) real(real_##name, #name)

// Null means not looked up yet. The caches are constant-initialized, so a wrapper works even when
// another constructor calls it before resolveEverything has run.
decltype(&pthread_mutex_lock) real_pthread_mutex_lock = nullptr;
decltype(&pthread_mutex_trylock) real_pthread_mutex_trylock = nullptr;
decltype(&pthread_mutex_timedlock) real_pthread_mutex_timedlock = nullptr;
decltype(&pthread_rwlock_rdlock) real_pthread_rwlock_rdlock = nullptr;
decltype(&pthread_rwlock_wrlock) real_pthread_rwlock_wrlock = nullptr;
decltype(&pthread_cond_wait) real_pthread_cond_wait = nullptr;
decltype(&pthread_cond_timedwait) real_pthread_cond_timedwait = nullptr;
decltype(&pthread_join) real_pthread_join = nullptr;
decltype(&sem_wait) real_sem_wait = nullptr;
decltype(&sem_timedwait) real_sem_timedwait = nullptr;
decltype(&nanosleep) real_nanosleep = nullptr;
decltype(&clock_nanosleep) real_clock_nanosleep = nullptr;
decltype(&usleep) real_usleep = nullptr;
decltype(&sched_yield) real_sched_yield = nullptr;
decltype(&read) real_read = nullptr;
decltype(&write) real_write = nullptr;

// Resolve everything before main, while no probe is armed.
__attribute__((constructor)) void resolveEverything() {
  // The results are dropped; the calls only fill the caches. A newly wrapped function needs its
  // line here too, or its first lookup may fall inside an armed scope.
  TESSARY_REAL(pthread_mutex_lock);
  TESSARY_REAL(pthread_mutex_trylock);
  TESSARY_REAL(pthread_mutex_timedlock);
  TESSARY_REAL(pthread_rwlock_rdlock);
  TESSARY_REAL(pthread_rwlock_wrlock);
  TESSARY_REAL(pthread_cond_wait);
  TESSARY_REAL(pthread_cond_timedwait);
  TESSARY_REAL(pthread_join);
  TESSARY_REAL(sem_wait);
  TESSARY_REAL(sem_timedwait);
  TESSARY_REAL(nanosleep);
  TESSARY_REAL(clock_nanosleep);
  TESSARY_REAL(usleep);
  TESSARY_REAL(sched_yield);
  TESSARY_REAL(read);
  TESSARY_REAL(write);
}

// Counts the request before making it, so a failed allocation counts as well.
void* alignedAllocation(std::size_t alignment, std::size_t size) {
  countAllocation();
  return __libc_memalign(alignment, size);
}

// operator new must return a non-null pointer even for size 0, where malloc may return null, so 0
// becomes 1. Going straight to __libc_malloc also keeps one new at one count; through malloc it
// would count twice.
void* newAllocation(std::size_t size) {
  countAllocation();
  void* pointer = __libc_malloc(size == 0 ? 1 : size);
  if (pointer == nullptr) throw std::bad_alloc();
  return pointer;
}

// Note the swapped order: operator new passes the size first, memalign takes the alignment first.
void* newAlignedAllocation(std::size_t size, std::align_val_t alignment) {
  countAllocation();
  void* pointer = __libc_memalign(static_cast<std::size_t>(alignment), size == 0 ? 1 : size);
  if (pointer == nullptr) throw std::bad_alloc();
  return pointer;
}

// One path serves free and every operator delete, because plain and aligned blocks alike come from
// the glibc heap.
void deallocation(void* pointer) {
  countDeallocation(pointer);
  __libc_free(pointer);
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) {
  countAllocation();
  return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
  countAllocation();
  return __libc_calloc(count, size);
}

// Each call counts as one allocation and no deallocation, even when the block shrinks or moves.
void* realloc(void* pointer, std::size_t size) {
  countAllocation();
  return __libc_realloc(pointer, size);
}

void free(void* pointer) { deallocation(pointer); }

void* memalign(std::size_t alignment, std::size_t size) { return alignedAllocation(alignment, size); }

void* aligned_alloc(std::size_t alignment, std::size_t size) { return alignedAllocation(alignment, size); }

// Failure is reported by the return value, not errno, and leaves *result untouched.
int posix_memalign(void** result, std::size_t alignment, std::size_t size) {
  void* pointer = alignedAllocation(alignment, size);
  if (pointer == nullptr) return ENOMEM;
  *result = pointer;
  return 0;
}

// Counts the call, not the contention: locking a free mutex adds one as well.
int pthread_mutex_lock(pthread_mutex_t* mutex) {
  countLock();
  return TESSARY_REAL(pthread_mutex_lock)(mutex);
}

// An attempt that fails with EBUSY counts too.
int pthread_mutex_trylock(pthread_mutex_t* mutex) {
  countLock();
  return TESSARY_REAL(pthread_mutex_trylock)(mutex);
}

int pthread_mutex_timedlock(pthread_mutex_t* mutex, const struct timespec* until) {
  countLock();
  return TESSARY_REAL(pthread_mutex_timedlock)(mutex, until);
}

int pthread_rwlock_rdlock(pthread_rwlock_t* lock) {
  countLock();
  return TESSARY_REAL(pthread_rwlock_rdlock)(lock);
}

int pthread_rwlock_wrlock(pthread_rwlock_t* lock) {
  countLock();
  return TESSARY_REAL(pthread_rwlock_wrlock)(lock);
}

// Adds one blocking call and no lock, since the mutex is taken again inside libc and not through
// the wrapper above.
int pthread_cond_wait(pthread_cond_t* condition, pthread_mutex_t* mutex) {
  countBlockingCall();
  return TESSARY_REAL(pthread_cond_wait)(condition, mutex);
}

int pthread_cond_timedwait(pthread_cond_t* condition, pthread_mutex_t* mutex, const struct timespec* until) {
  countBlockingCall();
  return TESSARY_REAL(pthread_cond_timedwait)(condition, mutex, until);
}

// Counts even when the thread has already finished and the join returns at once.
int pthread_join(pthread_t thread, void** result) {
  countBlockingCall();
  return TESSARY_REAL(pthread_join)(thread, result);
}

int sem_wait(sem_t* semaphore) {
  countBlockingCall();
  return TESSARY_REAL(sem_wait)(semaphore);
}

int sem_timedwait(sem_t* semaphore, const struct timespec* until) {
  countBlockingCall();
  return TESSARY_REAL(sem_timedwait)(semaphore, until);
}

int nanosleep(const struct timespec* duration, struct timespec* remaining) {
  countBlockingCall();
  return TESSARY_REAL(nanosleep)(duration, remaining);
}

int clock_nanosleep(clockid_t clock, int flags, const struct timespec* until, struct timespec* remaining) {
  countBlockingCall();
  return TESSARY_REAL(clock_nanosleep)(clock, flags, until, remaining);
}

// The sleep happens inside libc and does not come back through the nanosleep wrapper, so one
// usleep counts once.
int usleep(useconds_t microseconds) {
  countBlockingCall();
  return TESSARY_REAL(usleep)(microseconds);
}

int sched_yield() {
  countBlockingCall();
  return TESSARY_REAL(sched_yield)();
}

// Counts whatever the descriptor is and whether or not data is ready, since the call may block.
ssize_t read(int descriptor, void* buffer, std::size_t size) {
  countBlockingCall();
  return TESSARY_REAL(read)(descriptor, buffer, size);
}

ssize_t write(int descriptor, const void* buffer, std::size_t size) {
  countBlockingCall();
  return TESSARY_REAL(write)(descriptor, buffer, size);
}

}  // extern "C"

void* operator new(std::size_t size) { return newAllocation(size); }
void* operator new[](std::size_t size) { return newAllocation(size); }
// Cannot share newAllocation: its bad_alloc would leave a noexcept function and end the process.
// Failure is returned as null instead.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  countAllocation();
  return __libc_malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  countAllocation();
  return __libc_malloc(size == 0 ? 1 : size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return newAlignedAllocation(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return newAlignedAllocation(size, alignment);
}
// As with the plain nothrow form, null reports the failure, so the throwing helper is not used.
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  countAllocation();
  return __libc_memalign(static_cast<std::size_t>(alignment), size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  countAllocation();
  return __libc_memalign(static_cast<std::size_t>(alignment), size == 0 ? 1 : size);
}

// The overloads drop size and alignment because __libc_free needs only the pointer. They are
// replaced as a set so that every block from the operators above returns to the allocator it came
// from.
void operator delete(void* pointer) noexcept { deallocation(pointer); }
void operator delete[](void* pointer) noexcept { deallocation(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { deallocation(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { deallocation(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { deallocation(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { deallocation(pointer); }
void operator delete(void* pointer, std::align_val_t) noexcept { deallocation(pointer); }
void operator delete[](void* pointer, std::align_val_t) noexcept { deallocation(pointer); }
void operator delete(void* pointer, std::size_t, std::align_val_t) noexcept { deallocation(pointer); }
void operator delete[](void* pointer, std::size_t, std::align_val_t) noexcept { deallocation(pointer); }
void operator delete(void* pointer, std::align_val_t, const std::nothrow_t&) noexcept {
  deallocation(pointer);
}
void operator delete[](void* pointer, std::align_val_t, const std::nothrow_t&) noexcept {
  deallocation(pointer);
}

#endif
