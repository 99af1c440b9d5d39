// The audio thread allocates nothing, locks nothing and never blocks, while
// IRs are switched under it, parameters move and resets are requested.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "effect/parameter_layout.h"
#include "effect/tessary.h"
#include "engine_fixture.h"
#include "tests/host/test_host.h"
#include "tests/support/rt_probe.h"

namespace tessary {
namespace {

using test::RtProbe;
using test::Violations;

void expectNone(const Violations& v) {
  EXPECT_EQ(v.allocations, 0);
  EXPECT_EQ(v.deallocations, 0);
  EXPECT_EQ(v.locks, 0);
  EXPECT_EQ(v.blockingCalls, 0);
}

// Publishes IRs of changing lengths into the engine from a pool of its own
// (so it never competes with the effect's worker for a record), as fast as
// the engine takes them.
class Publisher {
 public:
  explicit Publisher(ConvolutionEngine& engine)
      : engine_(engine), thread_([this] { run(); }) {}
  ~Publisher() {
    stop_.store(true);
    thread_.join();
  }

 private:
  void run() {
    PartitionPreparer preparer;
    PreparedIr* lastPublished = nullptr;
    const testing::StereoIr ir = testing::noiseIr(kMaxIrLength, 17);
    const int lengths[] = {kMaxIrLength, 1, 3000, 0, 60000, 1921};
    for (int round = 0; !stop_.load(); ++round) {
      PreparedIr* target = claimPreparedIr(pool_, engine_.pendingIr(), lastPublished);
      if (target != nullptr) {
        prepareIr(preparer, *target, {ir.left.data(), ir.right.data()}, lengths[round % 6]);
        publishPreparedIr(*target, engine_.pendingIr(), lastPublished);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  ConvolutionEngine& engine_;
  PreparedIrPool pool_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(RealTime, ProcessReplacingWhileIrsSwitch) {
  Tessary effect;
  // This test publishes IRs of its own from a pool that dies before the
  // effect: the effect's worker must not hand records over alongside it.
  effect.stopRequested.store(true);
  effect.worker.join();
  effect.sampleRate.store(48000.0);
  const int frames = 512;
  std::vector<float> left(frames, 0.25f), right(frames, -0.25f), outLeft(frames), outRight(frames);
  float* inputs[2] = {left.data(), right.data()};
  float* outputs[2] = {outLeft.data(), outRight.data()};

  Violations violations;
  int switches = 0;
  const PreparedIr* seen = effect.engine.currentIr();
  {
    Publisher publisher(effect.engine);
    std::atomic<bool> stop{false};
    std::thread control([&] {
      for (int i = 0; !stop.load(); ++i) {
        effect.setNormalisedValue(kParamMix, static_cast<float>(i % 10) / 10.0f);
        effect.setNormalisedValue(kParamMaster, static_cast<float>(i % 7) / 7.0f);
        if (i % 50 == 0) effect.resetRequested.store(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    // Until several switches completed (each takes 32 blocks), within reason.
    for (int call = 0; call < 20000 && (switches < 4 || call < 200); ++call) {
      {
        RtProbe probe;
        effect.processReplacing(inputs, outputs, frames);
        violations.add(probe);
      }
      if (effect.engine.currentIr() != seen) {
        seen = effect.engine.currentIr();
        ++switches;
      }
    }
    stop.store(true);
    control.join();
  }
  EXPECT_GE(switches, 4);
  expectNone(violations);
}

// The real plug-in as a host loads it, with its own worker, while a control
// thread turns parameters and changes programs.
TEST(RealTime, PluginThroughTheHostInterface) {
  test::HostOptions options;
  options.withCallback = false;  // a host callback is the host's code, not ours
  test::TestHost host(options);
  ASSERT_TRUE(host.loaded()) << host.loadError();
  host.setSampleRate(48000.0f);
  host.setBlockSize(1000);
  host.resume();

  {
    // The probe sees into the plug-in: saving a chunk allocates there.
    RtProbe probe;
    host.chunk();
    ASSERT_GT(probe.allocations(), 0) << "interposer does not reach the plug-in";
  }

  const int frames = 1000;
  std::vector<float> left(frames), right(frames), outLeft(frames), outRight(frames);
  for (int i = 0; i < frames; ++i) {
    left[static_cast<std::size_t>(i)] = static_cast<float>(i % 31) / 31.0f - 0.5f;
    right[static_cast<std::size_t>(i)] = static_cast<float>(i % 17) / 17.0f - 0.5f;
  }
  float* inputs[2] = {left.data(), right.data()};
  float* outputs[2] = {outLeft.data(), outRight.data()};

  Violations violations;
  std::atomic<bool> stop{false};
  std::thread control([&] {
    for (int i = 0; !stop.load(); ++i) {
      host.setParameter(slotParam(0, kSlotDecay), static_cast<float>(i % 9) / 9.0f);
      host.setParameter(kParamXMorph, static_cast<float>(i % 5) / 5.0f);
      if (i % 40 == 0) host.setProgram(i / 40 % 6);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  for (int call = 0; call < 1500; ++call) {
    RtProbe probe;
    host.processReplacing(inputs, outputs, frames);
    violations.add(probe);
  }
  stop.store(true);
  control.join();
  expectNone(violations);
}

}  // namespace
}  // namespace tessary
