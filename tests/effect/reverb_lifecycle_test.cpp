// Creating and closing the effect: the worker is started last and joined
// first, also when closing interrupts its library scan, and an effect whose
// worker cannot start is never handed to the host.

#include <dirent.h>
#include <dlfcn.h>
#include <pthread.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "tests/effect/reverb_fixture.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TESSARY_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TESSARY_SANITIZED 1
#endif
#endif

#ifndef TESSARY_SANITIZED
namespace {

std::atomic<bool> refuseThreads{false};
// While set, listing a folder below `heldRoot` waits: the worker's library
// scan stops inside, so that a test can look at an effect that is scanning.
std::atomic<bool> holdScan{false};
std::atomic<int> heldListings{0};
const char* heldRoot = "";  // set before the first effect, read by workers

}  // namespace

extern "C" DIR* opendir(const char* name) {
  using Open = DIR* (*)(const char*);
  static const auto platformOpen = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "opendir"));
  if (holdScan.load() && std::strncmp(name, heldRoot, std::strlen(heldRoot)) == 0) {
    heldListings.fetch_add(1);
    while (holdScan.load()) ::usleep(1000);
  }
  return platformOpen(name);
}

// Stands in for the platform's thread creation so that a test can make it fail
// the way it does when a process runs out of threads. The sanitizers bring
// their own, which this must not displace.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* argument) {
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

// A library folder of this program's own (the base folder is fixed once per process).
struct TestLibrary {
  TestLibrary() {
    tree.folder("Content/IRs/Reverb");
    ::setenv("MPC_PLUGIN_FOLDER", tree.root().c_str(), 1);
#ifndef TESSARY_SANITIZED
    heldRoot = tree.root().c_str();
#endif
  }
  testing::TempFolder tree;
};

void useTestLibrary() { static const TestLibrary instance; }

// Threads of this process with no effect open, after one has come and gone:
// a sanitizer's runtime starts a thread of its own with the first one.
// A joined thread can linger for a moment in the task list (under qemu-user the
// emulator finishes its host thread after the guest's join returns), so wait for
// the count to settle rather than reading it once.
bool threadCountReturnsTo(int expected) {
  return waitUntil([expected] { return threadCount() == expected; });
}

// `chunk`, saved while nothing was pending (its last 16 bytes an empty slot id
// block), with a block naming `id` for slot A instead. Sanitized builds skip the
// tests that use it.
[[maybe_unused]] std::vector<uint8_t> withSlotAId(const std::vector<uint8_t>& chunk, const std::string& id) {
  std::vector<uint8_t> block{'T', 'S', 'Y', '1', static_cast<uint8_t>(id.size()), 0};
  block.insert(block.end(), id.begin(), id.end());
  block.insert(block.end(), 6, 0);
  std::vector<uint8_t> restored(chunk.begin(), chunk.end() - 16);
  restored.push_back(static_cast<uint8_t>(block.size()));
  restored.insert(restored.end(), 3, 0);
  restored.insert(restored.end(), block.begin(), block.end());
  return restored;
}

// The threads of this process without any plug-in instance, once one instance
// has come and gone (so whatever a first load sets up is counted).
int baselineThreads() {
  useTestLibrary();
  const int before = threadCount();
  { TestHost warmUp; }
  threadCountReturnsTo(before);
  return threadCount();
}

TEST(ReverbLifecycle, ClosingRightAfterCreationWaitsForTheScanAndReturns) {
  const int before = baselineThreads();
  {
    TestHost host;
    ASSERT_TRUE(host.loaded()) << host.loadError();
    host.close();
  }
  EXPECT_TRUE(threadCountReturnsTo(before)) << "the worker was joined";
}

TEST(ReverbLifecycle, CreateAndCloseCyclesLeaveNothingBehind) {
  const int before = baselineThreads();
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
  EXPECT_TRUE(threadCountReturnsTo(before)) << threadCount() << " threads, " << before << " before";
}

TEST(ReverbLifecycle, WorkerThatCannotStartMeansNoEffect) {
#ifdef TESSARY_SANITIZED
  GTEST_SKIP() << "thread creation belongs to the sanitizer here";
#else
  const int before = baselineThreads();
  refuseThreads.store(true);
  {
    TestHost host;
    refuseThreads.store(false);
    EXPECT_FALSE(host.loaded()) << "VSTPluginMain answers null";
    EXPECT_EQ(host.loadFailure(), LoadFailure::kNoRecord)
        << "the library itself loaded: " << host.loadError();
  }
  EXPECT_TRUE(threadCountReturnsTo(before)) << threadCount() << " threads, " << before << " before";

  TestHost next;
  EXPECT_TRUE(next.loaded()) << "the next instance starts as usual";
#endif
}

#ifndef TESSARY_SANITIZED
// Holds the worker inside its library scan for the life of the object.
class HeldScan {
 public:
  HeldScan() {
    useTestLibrary();
    heldListings.store(0);
    holdScan.store(true);
  }
  ~HeldScan() { release(); }
  void release() { holdScan.store(false); }
  bool workerInside() const { return heldListings.load() > 0; }
};
#endif

TEST(ReverbLifecycle, ClosingDuringTheScanWaitsForIt) {
#ifdef TESSARY_SANITIZED
  GTEST_SKIP() << "folder listing belongs to the sanitizer here";
#else
  HeldScan scan;
  TestHost host;
  ASSERT_TRUE(host.loaded());
  ASSERT_TRUE(waitUntil([&] { return scan.workerInside(); }));
  std::atomic<bool> closed{false};
  std::thread closer([&] {
    host.close();
    closed.store(true);
  });
  std::this_thread::sleep_for(kSeveralPasses);
  EXPECT_FALSE(closed.load()) << "close returned while the worker was scanning";
  scan.release();
  closer.join();
  EXPECT_TRUE(closed.load());
#endif
}

TEST(ReverbLifecycle, WhileScanningTextsSayScanningAndStatesCarryOnlyPendingIds) {
#ifdef TESSARY_SANITIZED
  GTEST_SKIP() << "folder listing belongs to the sanitizer here";
#else
  HeldScan scan;
  TestHost host;
  ASSERT_TRUE(host.loaded());
  ASSERT_TRUE(waitUntil([&] { return scan.workerInside(); }));
  for (const int32_t offset : {kSlotType, kSlotPack, kSlotIr})
    EXPECT_EQ(host.paramDisplay(slotParam(0, offset)), "scanning...") << offset;
  EXPECT_EQ(host.paramDisplay(slotParam(0, kSlotPan)), "C");
  EXPECT_EQ(host.paramDisplay(slotParam(0, kSlotCategory)), "Built-in");

  // Nothing pending: the block names no IR at all, 12 bytes.
  const std::vector<uint8_t> idle = host.chunk();
  const std::vector<uint8_t> emptyBlock{12, 0, 0, 0, 'T', 'S', 'Y', '1', 0, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_GE(idle.size(), emptyBlock.size());
  EXPECT_TRUE(std::equal(emptyBlock.begin(), emptyBlock.end(), idle.end() - 16));

  // A state restored now: saved again, it repeats the ids it brought.
  const std::vector<uint8_t> restored = withSlotAId(idle, "builtin:Telephone");
  ASSERT_TRUE(host.setChunk(restored));
  EXPECT_EQ(host.chunk(), restored);

  scan.release();
  EXPECT_TRUE(waitUntil([&] { return host.paramDisplay(slotParam(0, kSlotIr)) == "Telephone"; }))
      << "the pending id is resolved once the scan ends";
  EXPECT_EQ(host.paramDisplay(slotParam(0, kSlotType)), "Synthetic");
  EXPECT_EQ(host.paramDisplay(slotParam(1, kSlotIr)), "Neo Hall");
#endif
}

TEST(ReverbLifecycle, AProgramChosenWhileRestoredIdsArePendingIsNotOverwrittenByThem) {
#ifdef TESSARY_SANITIZED
  GTEST_SKIP() << "folder listing belongs to the sanitizer here";
#else
  HeldScan scan;
  TestHost host;
  ASSERT_TRUE(host.loaded());
  ASSERT_TRUE(waitUntil([&] { return scan.workerInside(); }));

  // A state naming another IR for slot A, restored while the library is read...
  ASSERT_TRUE(host.setChunk(withSlotAId(host.chunk(), "builtin:Telephone")));
  // ...then a program: its selections are what the slot plays once the scan ends.
  host.setProgram(0);

  scan.release();
  ASSERT_TRUE(waitUntil([&] { return host.paramDisplay(slotParam(0, kSlotIr)) != "scanning..."; }));
  TestHost fresh;
  ASSERT_TRUE(fresh.loaded());
  fresh.setProgram(0);
  ASSERT_TRUE(waitUntil([&] { return fresh.paramDisplay(slotParam(0, kSlotIr)) != "scanning..."; }));
  EXPECT_NE(host.paramDisplay(slotParam(0, kSlotIr)), "Telephone");
  for (const int32_t offset : {kSlotCategory, kSlotType, kSlotPack, kSlotIr})
    EXPECT_EQ(host.parameter(slotParam(0, offset)), fresh.parameter(slotParam(0, offset))) << offset;
#endif
}

}  // namespace
}  // namespace tessary::test
