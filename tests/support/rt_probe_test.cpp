/*
 * Checks the probe against small pieces of code whose counts can be worked out by hand, then its
 * limits: other threads, unarmed scopes and nesting. The expectations run while the probe is still
 * armed and before the locals are destroyed.
 */
#include "tests/support/rt_probe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tessary::test {
namespace {

// Keeps the compiler from removing an allocation it can see through.
template <class T>
void keep(T&& value) {
  asm volatile("" : : "g"(&value) : "memory");
}

TEST(RtProbe, CountsAllocationsOfThisThread) {
  RtProbe probe;
  auto owned = std::make_unique<int>(3);
  keep(owned);
  std::vector<float> grown(1000);
  keep(grown);
  void* raw = std::malloc(64);
  keep(raw);
  std::free(raw);
  // One each from make_unique, the vector's single block of 1000 floats and malloc. Only the free
  // has run so far; owned and grown release their memory after these checks.
  EXPECT_EQ(probe.allocations(), 3);
  EXPECT_EQ(probe.deallocations(), 1);
}

TEST(RtProbe, IgnoresOtherThreadsAndUnarmedScopes) {
  {
    auto before = std::make_unique<int>(1);
    keep(before);
  }
  RtProbe probe;
  std::unique_ptr<int> made;
  std::thread other;
  {
    // Starting the thread allocates here; only what the other thread does is tested.
    other = std::thread([&] { made = std::make_unique<int>(2); });
  }
  // Taken after the start, so the difference up to the join must be 0 although the other thread
  // allocates an int.
  const int afterStart = probe.allocations();
  other.join();
  EXPECT_EQ(probe.allocations(), afterStart);
}

TEST(RtProbe, CountsLocksAndBlockingCalls) {
  if (!RtProbe::countsLocks()) GTEST_SKIP() << "sanitizer build: only allocations are counted";
  std::mutex mutex;
  RtProbe probe;
  { const std::lock_guard lock(mutex); }
  std::this_thread::sleep_for(std::chrono::microseconds(1));
  EXPECT_EQ(probe.locks(), 1);
  EXPECT_EQ(probe.blockingCalls(), 1);
  EXPECT_EQ(probe.allocations(), 0);
}

TEST(RtProbe, NestedScopesCountSeparately) {
  RtProbe outer;
  {
    RtProbe inner;
    auto value = std::make_unique<int>(4);
    keep(value);
    EXPECT_EQ(inner.allocations(), 1);
  }
  EXPECT_EQ(outer.allocations(), 0) << "the inner scope took the count";
  auto value = std::make_unique<int>(5);
  keep(value);
  EXPECT_EQ(outer.allocations(), 1);
}

}  // namespace
}  // namespace tessary::test
