// Creating and closing the effect: the worker is started last and joined
// first, also when closing interrupts its library scan, and an effect whose
// worker cannot start is never handed to the host.

#include <dirent.h>
#include <dlfcn.h>
#include <pthread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>

#include "tests/effect/reverb_fixture.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TESSARY_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TESSARY_SANITIZED 1
#endif
#endif

namespace {

std::atomic<bool> refuseThreads{false};

}  // namespace

#ifndef TESSARY_SANITIZED
// Stands in for the platform's thread creation so that a test can make it fail
// the way it does when a process runs out of threads. The sanitizers bring
// their own, which this must not displace.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*start)(void*), void* argument) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto platformCreate = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  if (refuseThreads.load()) return EAGAIN;
  return platformCreate(thread, attributes, start, argument);
}
#endif

namespace tessary::test {
namespace {

// Threads of this process now.
int threadCount() {
  int count = 0;
  if (DIR* tasks = ::opendir("/proc/self/task")) {
    while (const dirent* entry = ::readdir(tasks))
      if (entry->d_name[0] != '.') ++count;
    ::closedir(tasks);
  }
  return count;
}

TEST(ReverbLifecycle, ClosingRightAfterCreationWaitsForTheScanAndReturns) {
  const int before = threadCount();
  {
    TestHost host;
    ASSERT_TRUE(host.loaded()) << host.loadError();
    host.close();
  }
  EXPECT_EQ(threadCount(), before) << "the worker was joined";
}

TEST(ReverbLifecycle, CreateAndCloseCyclesLeaveNothingBehind) {
  const int before = threadCount();
  for (int cycle = 0; cycle < 20; ++cycle) {
    TestHost host;
    ASSERT_TRUE(host.loaded()) << "cycle " << cycle;
    if (cycle % 2 == 1) {
      // Every other instance lives long enough to publish and play.
      host.resume();
      host.process(impulse(4096));
      waitUntil([&] { return libraryScanned(host); });
      (void)host.chunk();
    }
  }
  EXPECT_EQ(threadCount(), before);
}

TEST(ReverbLifecycle, WorkerThatCannotStartMeansNoEffect) {
#ifdef TESSARY_SANITIZED
  GTEST_SKIP() << "thread creation belongs to the sanitizer here";
#else
  const int before = threadCount();
  refuseThreads.store(true);
  {
    TestHost host;
    refuseThreads.store(false);
    EXPECT_FALSE(host.loaded()) << "VSTPluginMain answers null";
    EXPECT_TRUE(host.loadError().empty()) << "the library itself loaded";
  }
  EXPECT_EQ(threadCount(), before);

  TestHost next;
  EXPECT_TRUE(next.loaded()) << "the next instance starts as usual";
#endif
}

}  // namespace
}  // namespace tessary::test
