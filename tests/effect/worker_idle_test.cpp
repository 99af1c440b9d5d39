// The worker as the effect runs it: idle it does nothing, a change is built
// whichever thread made it, a slot that does not fit in memory is said once and
// not tried again, a missing saved IR is named, and a long load never holds up
// a close.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "effect/parameter_layout.h"
#include "effect/tessary.h"
#include "irprep/slot_id_block.h"
#include "irprep/worker.h"
#include "library/builtin_catalogue.h"
#include "plugin/plugin.h"
#include "tests/support/rt_probe.h"
#include "tests/support/temp_folder.h"
#include "vst/effect_face.h"

namespace tessary {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// The plug-in's base folder is fixed once per process: an empty one, set before
// anything asks, so that the log lines name a folder this test knows.
struct EmptyBaseFolder {
  EmptyBaseFolder() { ::setenv("MPC_PLUGIN_FOLDER", folder.root().c_str(), 1); }
  testing::TempFolder folder{"worker-idle"};
};
const EmptyBaseFolder baseFolder;
const std::string kSoughtFolder = baseFolder.folder.root() + "/Content/IRs";

// The built-ins and nothing from the disk, so that every case is quick.
void builtinsOnly(IrLibrary& library) {
  buildLibraryAt(library, "");
  markLibraryReady(library);
}

// True once `done` holds; false if `bound` ran out first.
template <class Done>
bool eventually(Done done, milliseconds bound) {
  const auto deadline = Clock::now() + bound;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(1));
  }
  return true;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
    ++count;
  return count;
}

std::array<float, kWaveSectionCount> waveOf(const Tessary& effect, int slot) {
  std::array<float, kWaveSectionCount> wave{};
  for (int j = 0; j < kWaveSectionCount; ++j)
    wave[static_cast<std::size_t>(j)] = effect.normalisedValueOf(waveParam(slot, j));
  return wave;
}

// An effect whose worker has built the state it was made with and gone quiet.
class WorkerIdle : public ::testing::Test {
 protected:
  explicit WorkerIdle(SlotLoader loadSlot = &loadSlotIr)
      : effect(std::make_unique<Tessary>(&builtinsOnly, loadSlot)) {
    effect->prepare(48000.0, 512);
    effect->settle();
    waitUntilQuiet();
  }

  uint64_t passes() const { return effect->workerSignalForTesting().passesRun(); }
  // The first pass writes overviews and may leave a pass for later: wait for a
  // stretch of several intervals without one.
  void waitUntilQuiet() {
    for (uint64_t seen = passes();; seen = passes()) {
      std::this_thread::sleep_for(4 * kWorkerPassInterval);
      if (passes() == seen) return;
    }
  }

  std::unique_ptr<Tessary> effect;
};

TEST_F(WorkerIdle, NoPassRunsWhileNothingTheWorkerReadsChanges) {
  const uint64_t before = passes();
  std::this_thread::sleep_for(10 * kWorkerPassInterval);
  EXPECT_EQ(passes(), before) << "idle";

  // The audio thread's own controls, and what the worker writes itself.
  effect->setNormalisedValue(kParamMaster, 0.3f);
  effect->setNormalisedValue(kParamMix, 0.9f);
  effect->setNormalisedValue(waveParam(2, 5), 0.5f);
  std::this_thread::sleep_for(10 * kWorkerPassInterval);
  EXPECT_EQ(passes(), before) << "Master, Mix and the overviews are nothing to build";

  // A host that settles an unchanged state is answered at once, without a pass.
  const auto start = Clock::now();
  effect->settle();
  EXPECT_LT(Clock::now() - start, milliseconds(200));
  EXPECT_EQ(passes(), before);
}

TEST_F(WorkerIdle, AChangeToARestingWorkerIsBuiltAtOnceFromAControlThreadThatKnowsItIsOne) {
  // A state to restore that differs from the one playing.
  effect->setNormalisedValue(slotParam(1, kSlotLength), 0.9f);
  const std::span<const uint8_t> saved = effect->buildChunk();
  const std::vector<uint8_t> chunk(saved.begin(), saved.end());
  struct Case {
    const char* name;
    bool suspended;
    void (*change)(Tessary& effect, const std::vector<uint8_t>& chunk);
    bool atOnce;  // else within a rest: the caller might have been the audio thread
  };
  const Case cases[] = {
      {"suspended, a parameter", true,
       [](Tessary& e, const std::vector<uint8_t>&) { e.setNormalisedValue(slotParam(1, kSlotLength), 0.2f); },
       true},
      {"resumed, a parameter", false,
       [](Tessary& e, const std::vector<uint8_t>&) { e.setNormalisedValue(slotParam(1, kSlotLength), 0.6f); },
       false},
      {"resumed, a program", false,
       [](Tessary& e, const std::vector<uint8_t>&) { e.loadProgram(3, mpc::RenderMode::Realtime); }, true},
      {"resumed, a restored state", false,
       [](Tessary& e, const std::vector<uint8_t>& c) {
         ASSERT_TRUE(e.loadChunk(c.data(), c.size(), mpc::RenderMode::Realtime));
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A resume at the real-time level does not settle: nothing plays yet, no wait.
    if (c.suspended)
      effect->suspend();
    else
      effect->resume(mpc::RenderMode::Realtime);
    // No process call and nothing else for a while: the worker stops looking.
    ASSERT_TRUE(eventually(
        [&] {
          return effect->workerSignalForTesting().resting() &&
                 effect->workerSignalForTesting().interval() == kWorkerRestInterval;
        },
        kWorkerQuietBeforeRest + std::chrono::seconds(2)));
    const auto wave = waveOf(*effect, 1);
    const uint64_t before = passes();
    const auto changed = Clock::now();
    c.change(*effect, chunk);
    ASSERT_TRUE(eventually([&] { return passes() > before; }, 2 * kWorkerRestInterval));
    const auto took = Clock::now() - changed;
    // Well inside a rest: the change woke the worker rather than waiting it out.
    if (c.atOnce) {
      EXPECT_LT(took, kWorkerRestInterval / 2);
    }
    EXPECT_TRUE(eventually([&] { return waveOf(*effect, 1) != wave; }, milliseconds(5000)));
  }
}

TEST_F(WorkerIdle, AudioThreadChangesAreFoundAtThePaceInForceWithoutTheAudioThreadWakingAnyone) {
  constexpr int kFrames = 128;
  std::vector<float> left(kFrames), right(kFrames), outLeft(kFrames), outRight(kFrames);
  float* inputs[2] = {left.data(), right.data()};
  float* outputs[2] = {outLeft.data(), outRight.data()};

  // A host playing and automating on its audio thread, between blocks: the worker
  // must find each change without being told. The audio thread stores the decay
  // asked for in `wanted` and notes when, and how many passes had run by then.
  effect->resume(mpc::RenderMode::Unknown);
  std::atomic<bool> done{false};
  // However the test ends, the audio thread stops before what it uses goes.
  struct Stop {
    std::atomic<bool>& done;
    ~Stop() { done.store(true); }
  };
  std::atomic<int> wanted{0};
  std::atomic<int> stored{0};
  std::atomic<uint64_t> passesAtChange{0};
  std::atomic<Clock::rep> changedAt{0};
  int allocations = 0, locks = 0, blockingCalls = 0;
  std::jthread audio([&] {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (!done.load() && Clock::now() < deadline) {
      {
        test::RtProbe probe;
        if (const int change = wanted.load(); change != stored.load()) {
          passesAtChange.store(passes());
          changedAt.store(Clock::now().time_since_epoch().count());
          effect->setNormalisedValue(slotParam(0, kSlotDecay), 0.1f * static_cast<float>(change) + 0.05f);
          stored.store(change);
        }
        effect->process(inputs, outputs, kFrames, mpc::RenderMode::Unknown);
        allocations += probe.allocations();
        locks += probe.locks();
        blockingCalls += probe.blockingCalls();
      }
      std::this_thread::sleep_for(milliseconds(2));
    }
  });
  const Stop stopAudio{done};
  const auto pace = [&] { return effect->workerSignalForTesting().interval(); };
  // Asks the audio thread for a change; how long the worker took to start the
  // pass that builds it, or the bound if it never did.
  const auto changeOnAudioThread = [&](int change) -> Clock::duration {
    const auto wave = waveOf(*effect, 0);
    wanted.store(change);
    if (!eventually([&] { return stored.load() == change; }, milliseconds(5000))) return milliseconds(5000);
    if (!eventually([&] { return passes() > passesAtChange.load(); }, milliseconds(5000)))
      return milliseconds(5000);
    const auto took = Clock::now() - Clock::time_point(Clock::duration(changedAt.load()));
    EXPECT_TRUE(eventually([&] { return waveOf(*effect, 0) != wave; }, milliseconds(5000)));
    return took;
  };

  // A second without changes while audio runs: the worker looks seldom, but looks.
  ASSERT_TRUE(eventually([&] { return pace() == kWorkerQuietPassInterval; },
                         kWorkerQuietBeforeSlowing + std::chrono::seconds(3)));
  EXPECT_FALSE(effect->workerSignalForTesting().resting() && pace() == kWorkerRestInterval)
      << "audio runs: no rest";
  // A few intervals at most, however loaded the machine.
  EXPECT_LT(changeOnAudioThread(5), kWorkerQuietPassInterval + 10 * kWorkerPassInterval);

  // The change found, the next steps of the automation are looked for quickly again.
  ASSERT_TRUE(eventually([&] { return pace() == kWorkerPassInterval; }, milliseconds(5000)));
  EXPECT_LT(changeOnAudioThread(9), 10 * kWorkerPassInterval);
  const auto lastFound = Clock::now();
  // And only a whole quiet spell after the last one, seldom again.
  ASSERT_TRUE(eventually([&] { return pace() == kWorkerQuietPassInterval; },
                         kWorkerQuietBeforeSlowing + std::chrono::seconds(3)));
  EXPECT_GE(Clock::now() - lastFound, kWorkerQuietBeforeSlowing);

  done.store(true);
  audio.join();
  EXPECT_EQ(allocations, 0);
  EXPECT_EQ(locks, 0);
  EXPECT_EQ(blockingCalls, 0);
}

// A loader for which no IR ever fits in memory.
std::atomic<int> loadsTried{0};
bool outOfMemory(SlotState&, const IrEntry*, double, const std::atomic<bool>*) {
  loadsTried.fetch_add(1);
  throw std::bad_alloc();
}

class WorkerOutOfMemory : public WorkerIdle {
 protected:
  WorkerOutOfMemory() : WorkerIdle(&outOfMemory) {}
  static void SetUpTestSuite() { loadsTried.store(0); }
};

TEST_F(WorkerOutOfMemory, ASlotIsLoggedOnceLeftSilentAndTriedAgainOnlyWhenItsIrChanges) {
  ASSERT_EQ(loadsTried.load(), kSlotCount) << "once per slot, not once per pass";

  ::testing::internal::CaptureStderr();
  // Changes that reshape or remix, but load nothing new.
  effect->setNormalisedValue(slotParam(0, kSlotDecay), 0.8f);
  effect->setNormalisedValue(kParamXMorph, 0.1f);
  effect->settle();
  waitUntilQuiet();
  EXPECT_EQ(loadsTried.load(), kSlotCount);
  // Another IR for slot C is a new cause.
  effect->setNormalisedValue(slotParam(2, kSlotIr), 1.0f);
  effect->settle();
  waitUntilQuiet();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(loadsTried.load(), kSlotCount + 1);
  EXPECT_EQ(occurrences(log, "Tessary: slot C: not enough memory to load IR 'builtin:"), 1u) << log;
  EXPECT_EQ(occurrences(log, "not enough memory"), 1u) << log;
  EXPECT_THAT(log, ::testing::HasSubstr("; slot silent"));
}

TEST(WorkerMissingIr, ASavedIdThatNamesNothingIsLoggedOnceWithWhatTheSlotPlays) {
  struct Case {
    float category;       // the stored position of slot A
    const char* outcome;  // how the line ends
  };
  const Case cases[] = {
      {5.0f, "; slot silent"},                                        // a category the library lacks
      {static_cast<float>(kBuiltinCategory), "; playing 'builtin:"},  // a built-in still there
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outcome);
    auto effect = std::make_unique<Tessary>(&builtinsOnly);
    effect->setPlainValue(slotParam(0, kSlotCategory), c.category);
    effect->settle();
    ::testing::internal::CaptureStderr();
    SlotIdBlock block;
    block.ids = {"Reverb/Halls/Pack/Big Hall.wav", "", "", ""};
    std::vector<uint8_t> bytes;
    writeSlotIdBlock(block, bytes);
    effect->readExtraState(bytes.data(), static_cast<uint32_t>(bytes.size()));
    effect->settle();
    // Later passes do not say it again.
    effect->setNormalisedValue(slotParam(1, kSlotDecay), 0.7f);
    effect->settle();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(occurrences(log, "Tessary: slot A: IR 'Reverb/Halls/Pack/Big Hall.wav' not found in " +
                                   kSoughtFolder + c.outcome),
              1u)
        << log;
    EXPECT_EQ(occurrences(log, "not found"), 1u) << log;
  }
}

TEST(WorkerMissingIr, AChosenFileThatIsGoneIsLoggedOnceAlsoWhenTheRateChanges) {
  const std::string gone = baseFolder.folder.path("moved away.wav");
  struct Case {
    std::string libraryId;  // what a restored state carried beside the path
    std::string line;
  };
  const Case cases[] = {
      {"", "Tessary: slot B: IR file '" + gone + "' not found; slot silent"},
      {"Reverb/Halls/Pack/Big Hall.wav",
       "Tessary: slot B: IR 'Reverb/Halls/Pack/Big Hall.wav' not found in " + kSoughtFolder +
           ", nor its file '" + gone + "'; slot silent"},
  };
  for (const Case& c : cases) {
    auto effect = std::make_unique<Tessary>(&builtinsOnly);
    effect->settle();
    ::testing::internal::CaptureStderr();
    effect->slotFiles().choose(1, {gone, c.libraryId});
    effect->slotFiles().setActive(1, true);
    effect->settle();
    // A new rate reloads every slot.
    effect->setSampleRate(48000.0, mpc::RenderMode::Realtime);
    effect->prepare(48000.0, 512);
    effect->settle();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(occurrences(log, c.line), 1u) << log;
    EXPECT_EQ(occurrences(log, "not found"), 1u) << log;
  }
}

TEST(WorkerMissingIr, TheLibraryLineSaysWhereItLooked) {
  IrLibrary library;
  ::testing::internal::CaptureStderr();
  buildWorkerLibrary(library);
  const std::string log = ::testing::internal::GetCapturedStderr();
  // The old start, unchanged, then the folders.
  EXPECT_THAT(log, ::testing::StartsWith(
                       "[plugin] Tessary: IR library not found - built-ins only (0 files), looked in " +
                       kSoughtFolder + ", "));
  EXPECT_EQ(occurrences(log, "\n"), 1u);
}

// A load of a file so large that only a stop ends it.
std::atomic<bool> loadStarted{false};
bool endlessLoad(SlotState& slot, const IrEntry* entry, double rate, const std::atomic<bool>* stop) {
  if (entry == nullptr) return loadSlotIr(slot, entry, rate, stop);
  loadStarted.store(true);
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (!stop->load() && Clock::now() < deadline) std::this_thread::sleep_for(milliseconds(1));
  return false;
}

TEST(WorkerStop, SuspendAndCloseReturnPromptlyDuringALongLoad) {
  loadStarted.store(false);
  vst::AEffect* record =
      vst::pluginMain(nullptr, []() -> mpc::Plugin* { return new Tessary(&builtinsOnly, &endlessLoad); });
  ASSERT_NE(record, nullptr);
  ASSERT_TRUE(eventually([] { return loadStarted.load(); }, milliseconds(5000)));

  auto start = Clock::now();
  record->dispatcher(record, vst::kMainsChanged, 0, 0, nullptr, 0.0f);
  EXPECT_LT(Clock::now() - start, milliseconds(100)) << "suspend";
  start = Clock::now();
  record->dispatcher(record, vst::kClose, 0, 0, nullptr, 0.0f);
  EXPECT_LT(Clock::now() - start, milliseconds(100)) << "close";
}

}  // namespace
}  // namespace tessary
