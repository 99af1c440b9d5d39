// Host control threads beside the audio thread, on a probe effect held inside its
// process or reset call: a suspend or resume waits for the process call in flight,
// a process call never waits for a resume, and a chunk handed to one thread stays
// whole while another thread asks for chunks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "tests/plugin/probe_plugin.h"
#include "tests/support/rt_probe.h"

namespace {

using tessary::test::ProbePlugin;
using namespace std::chrono_literals;

// Long enough for a control thread that does not wait to have come back.
constexpr auto kNoticeable = 100ms;

// A call held where a probe hook runs, until the test lets it go.
class Hold {
 public:
  // Inside the hook: says it arrived, then waits for release().
  void inside() {
    arrived_.store(true);
    while (!released_.load()) std::this_thread::yield();
  }
  bool awaitArrival() const {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!arrived_.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    return arrived_.load();
  }
  void release() { released_.store(true); }

 private:
  std::atomic<bool> arrived_{false};
  std::atomic<bool> released_{false};
};

struct ControlFixture : ::testing::Test {
  static mpc::Plugin* create() { return new ProbePlugin(); }

  ControlFixture()
      : effect(vst::pluginMain(nullptr, &create)), probe(static_cast<ProbePlugin*>(vst::coreOf(effect))) {}
  ~ControlFixture() override { dispatch(vst::kClose); }

  intptr_t dispatch(int32_t opcode, intptr_t value = 0, void* ptr = nullptr) {
    return effect->dispatcher(effect, opcode, 0, value, ptr, 0.0f);
  }
  // One block of 64 frames; outputs start at 7 and 8, so silence shows.
  void run() {
    outLeft.assign(64, 7.0f);
    outRight.assign(64, 8.0f);
    float* in[2] = {left.data(), right.data()};
    float* out[2] = {outLeft.data(), outRight.data()};
    effect->processReplacing(effect, in, out, 64);
  }

  vst::AEffect* effect;
  ProbePlugin* probe;
  std::vector<float> left = std::vector<float>(64, 0.5f);
  std::vector<float> right = std::vector<float>(64, -0.5f);
  std::vector<float> outLeft, outRight;
};

TEST_F(ControlFixture, SuspendAndResumeWaitForTheProcessCallInFlight) {
  for (const intptr_t mains : {1, 0}) {
    SCOPED_TRACE(mains == 1 ? "resume" : "suspend");
    Hold hold;
    probe->whileProcessing = [&] { hold.inside(); };
    std::thread audio([&] { run(); });
    ASSERT_TRUE(hold.awaitArrival());

    std::atomic<bool> returned{false};
    const int resetsBefore = probe->resetCalls;
    std::thread control([&] {
      dispatch(vst::kMainsChanged, mains);
      returned.store(true);
    });
    std::this_thread::sleep_for(kNoticeable);
    EXPECT_FALSE(returned.load()) << "returned while a process call was inside";
    hold.release();
    audio.join();
    control.join();
    probe->whileProcessing = nullptr;
    EXPECT_EQ(probe->resetCalls - resetsBefore, mains == 1 ? 1 : 0);
  }
}

TEST_F(ControlFixture, ProcessDuringAResumePlaysSilenceAtOnce) {
  run();
  const int processedBefore = probe->processCalls;
  Hold hold;
  probe->whileResetting = [&] { hold.inside(); };
  std::thread control([&] { dispatch(vst::kMainsChanged, 1); });
  ASSERT_TRUE(hold.awaitArrival());

  {
    // The audio thread neither waits for the resume nor takes its lock.
    tessary::test::RtProbe rt;
    run();
    EXPECT_EQ(rt.locks(), 0);
    EXPECT_EQ(rt.blockingCalls(), 0);
    EXPECT_EQ(rt.allocations(), 0);
  }
  EXPECT_EQ(probe->processCalls, processedBefore) << "the effect processed while it was reset";
  EXPECT_EQ(outLeft, std::vector<float>(64, 0.0f));
  EXPECT_EQ(outRight, std::vector<float>(64, 0.0f));
  // In place too: silence, not the dry input.
  std::vector<float> inPlace(64, 0.5f);
  float* channels[2] = {inPlace.data(), inPlace.data()};
  effect->processReplacing(effect, channels, channels, 64);
  EXPECT_EQ(inPlace, std::vector<float>(64, 0.0f));

  hold.release();
  control.join();
  probe->whileResetting = nullptr;
  run();
  EXPECT_EQ(probe->processCalls, processedBefore + 1) << "processing resumes after the resume";
}

TEST_F(ControlFixture, AChunkStaysWholeWhileAnotherThreadAsksForChunks) {
  probe->addParameter(mpc::ParamDescriptor{});
  probe->extraOut = std::vector<uint8_t>(6000, 0x11);
  void* data = nullptr;
  const auto size = static_cast<std::size_t>(dispatch(vst::kGetChunk, 0, &data));
  ASSERT_GT(size, 0u);
  const auto* mine = static_cast<const uint8_t*>(data);
  const std::vector<uint8_t> copy(mine, mine + size);

  std::thread other([&] {
    for (int i = 0; i < 50; ++i) {
      // Smaller ones and larger ones: a shared buffer would be rewritten in place
      // or moved away.
      probe->extraOut.assign(i % 2 == 0 ? 100 : 9000 + static_cast<std::size_t>(i) * 100, 0x22);
      probe->setNormalisedValue(0, static_cast<float>(i) / 50.0f);
      void* theirs = nullptr;
      dispatch(vst::kGetChunk, 0, &theirs);
    }
  });
  other.join();
  EXPECT_EQ(std::vector<uint8_t>(mine, mine + size), copy);
}

}  // namespace
