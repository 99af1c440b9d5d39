#pragma once
// A real-time probe for tests: counts what the current thread must not do on
// the audio thread while a probe scope is armed.
//
//   #include "tests/support/rt_probe.h"        // link tessary_rt_probe
//   {
//     tessary::test::RtProbe probe;            // arms counting on this thread
//     effect.process(in, out, 512, mpc::RenderMode::Realtime);
//     EXPECT_EQ(probe.allocations(), 0);
//     EXPECT_EQ(probe.locks(), 0);
//     EXPECT_EQ(probe.blockingCalls(), 0);
//   }
//
// It interposes malloc, calloc, realloc, aligned_alloc, posix_memalign,
// memalign, free, every operator new and delete, pthread mutex and rwlock
// locking, condition and semaphore waits, sleeps, sched_yield, read and write.
// Calls made by other threads are never counted, nor calls inside libc that do
// not go through these symbols.
//
// Under AddressSanitizer or ThreadSanitizer, whose runtimes own these symbols,
// the interposer is compiled out: allocations are counted through the
// sanitizer's allocator hooks, locks and blocking calls are not counted
// (countsLocks() is false; such expectations hold trivially).

namespace tessary::test {

class RtProbe {
 public:
  RtProbe();
  ~RtProbe();
  RtProbe(const RtProbe&) = delete;
  RtProbe& operator=(const RtProbe&) = delete;

  // Calls since this scope was armed, on the arming thread only.
  int allocations() const { return allocations_; }      // malloc family and operator new
  int deallocations() const { return deallocations_; }  // free and operator delete
  int locks() const { return locks_; }                  // mutex and rwlock acquisitions
  int blockingCalls() const { return blockingCalls_; }  // waits, sleeps, yields, read, write

  // False in sanitizer builds, where only allocations are counted.
  static bool countsLocks();

  // The interposer's entry points (internal).
  void countAllocation() { ++allocations_; }
  void countDeallocation() { ++deallocations_; }
  void countLock() { ++locks_; }
  void countBlockingCall() { ++blockingCalls_; }

 private:
  RtProbe* outer_;  // an enclosing probe on this thread, restored on exit
  int allocations_ = 0;
  int deallocations_ = 0;
  int locks_ = 0;
  int blockingCalls_ = 0;
};

// What several probe scopes counted, for a loop that arms one per call.
struct Violations {
  int allocations = 0;
  int deallocations = 0;
  int locks = 0;
  int blockingCalls = 0;

  void add(const RtProbe& probe) {
    allocations += probe.allocations();
    deallocations += probe.deallocations();
    locks += probe.locks();
    blockingCalls += probe.blockingCalls();
  }
};

}  // namespace tessary::test
