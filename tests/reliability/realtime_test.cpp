// Real-time safety on every path a host drives while audio runs: the audio
// thread allocates, frees, locks and blocks never, while control threads
// automate every parameter, switch programs, restore chunks (each requests a
// reset on the audio thread), ask for texts and states, and IRs of every
// length are published that the engine takes and crossfades to.
//
// Most cases make the effect record in this process with the plug-in's own
// entry code, so that they see the engine switch IRs; every call goes through
// the record's callbacks as a host's would. One plays the built Tessary.so as
// a host loads it.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "effect/parameter_layout.h"
#include "effect/tessary.h"
#include "plugin/plugin.h"
#include "tests/engine/engine_fixture.h"
#include "tests/reliability/reliability.h"
#include "tests/support/rt_probe.h"
#include "vst/effect_face.h"

namespace tessary::test {
namespace {

// What the host callback answers to the process-level question; the callback
// answers nothing else but the version.
std::atomic<int32_t> hostProcessLevel{vst::kProcessLevelUnknown};

intptr_t levelOnlyHost(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
  if (opcode == vst::kHostVersion) return 2400;
  if (opcode == vst::kHostGetCurrentProcessLevel) return hostProcessLevel.load();
  return 0;
}

// An effect record as VSTPluginMain makes it, closed at the end; with a host
// callback that answers `processLevel`, or with none when it is negative.
class Record {
 public:
  explicit Record(int32_t processLevel = -1)
      : effect_((hostProcessLevel.store(std::max(processLevel, 0)),
                 vst::pluginMain(processLevel < 0 ? nullptr : &levelOnlyHost,
                                 []() -> mpc::Plugin* { return new Tessary(); }))) {}
  ~Record() {
    if (effect_ != nullptr) dispatch(vst::kClose);
  }
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;

  vst::AEffect* effect() const { return effect_; }
  Tessary& tessary() const { return *static_cast<Tessary*>(vst::coreOf(effect_)); }
  intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                    float opt = 0.0f) {
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
  }

 private:
  vst::AEffect* effect_;
};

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
  explicit Publisher(ConvolutionEngine& engine) : engine_(engine), thread_([this] { run(); }) {}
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

std::vector<std::uint8_t> chunkOf(Record& record) {
  void* data = nullptr;
  const intptr_t size = record.dispatch(vst::kGetChunk, 0, 0, &data);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  return std::vector<std::uint8_t>(bytes, bytes + size);
}

// No host callback, and hosts that answer "user" (as one does on its audio thread
// too) or "real-time" to the process-level question: none of them makes the audio
// thread wait, whatever the control thread does.
class RealTimePaths : public ::testing::TestWithParam<int32_t> {};

TEST_P(RealTimePaths, AudioThreadStaysCleanWhileEverythingElseMoves) {
  Record record(GetParam());

  ASSERT_NE(record.effect(), nullptr);
  vst::AEffect* effect = record.effect();
  record.dispatch(vst::kSetSampleRate, 0, 0, nullptr, 48000.0f);
  record.dispatch(vst::kSetBlockSize, 0, 512);
  record.dispatch(vst::kMainsChanged, 0, 1);

  // States to restore: every program, saved once.
  std::vector<std::vector<std::uint8_t>> states;
  for (int p = 0; p < 6; ++p) {
    record.dispatch(vst::kSetProgram, 0, p);
    states.push_back(chunkOf(record));
  }

  std::atomic<bool> stop{false};
  std::atomic<int> restores{0};
  std::thread control([&] {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    char text[64];
    for (int i = 0; !stop.load(); ++i) {
      // Every parameter in turn, the wave overviews included.
      effect->setParameter(effect, i % kParamCount, value(random));
      if (i % 7 == 0) {
        record.dispatch(vst::kGetParamDisplay, i % kParamCount, 0, text);
        std::snprintf(text, sizeof text, "%d", static_cast<int>(random() % 100));
        record.dispatch(vst::kString2Parameter, kParamMix, 0, text);
      }
      if (i % 97 == 0) record.dispatch(vst::kSetProgram, 0, static_cast<intptr_t>(random() % 6));
      if (i % 131 == 0) {
        std::vector<std::uint8_t> state = states[random() % states.size()];
        if (record.dispatch(vst::kSetChunk, 0, static_cast<intptr_t>(state.size()), state.data()) == 1)
          restores.fetch_add(1);
      }
      if (i % 173 == 0) chunkOf(record);
      // Where the run is light (emulated or sanitized, the worker many times
      // slower) the control thread leaves the worker time to finish passes.
      if (i % 4 == 0) std::this_thread::sleep_for(std::chrono::microseconds(lightRun() ? 8000 : 500));
    }
  });

  const int frames = 512;
  StereoBuffer input = noise(frames, 3, 0.5f);
  // Every block starts silent, so after each restore the effect starts again inside one.
  std::fill_n(input.left.begin(), 37, 0.0f);
  std::fill_n(input.right.begin(), 37, 0.0f);
  StereoBuffer output = silence(frames);
  float* inputs[2] = {input.left.data(), input.right.data()};
  float* outputs[2] = {output.left.data(), output.right.data()};
  // What a host sends on its audio thread besides the audio: a MIDI block and
  // automation read and written there.
  vst::MidiEvent midi = TestHost::midiEvent(10, 0xB0, 7, 100);
  struct {
    int32_t numEvents;
    intptr_t reserved;
    vst::Event* events[2];
  } block{1, 0, {reinterpret_cast<vst::Event*>(&midi), nullptr}};

  Violations violations;
  int switches = 0;
  const PreparedIr* seen = record.tessary().engineForTesting().currentIr();
  const int wantedSwitches = scaled(8, 3);
  const int minimumCalls = scaled(2000, 200);
  const auto deadline = std::chrono::steady_clock::now() + kWorkerTimeout;
  int call = 0;
  std::string problem;
  for (; (switches < wantedSwitches || restores.load() < 2 || call < minimumCalls) &&
         std::chrono::steady_clock::now() < deadline;
       ++call) {
    {
      RtProbe probe;
      effect->dispatcher(effect, vst::kProcessEvents, 0, 0, &block, 0.0f);
      effect->setParameter(effect, kParamMaster, 0.7f + 0.1f * static_cast<float>(call % 3));
      effect->getParameter(effect, kParamMix);
      effect->processReplacing(effect, inputs, outputs, frames);
      violations.add(probe);
    }
    if (const auto sane = saneOutput(output); !sane && problem.empty()) problem = sane.message();
    if (record.tessary().engineForTesting().currentIr() != seen) {
      seen = record.tessary().engineForTesting().currentIr();
      ++switches;
    }
  }
  stop.store(true);
  control.join();

  EXPECT_GE(switches, wantedSwitches) << "the worker published too little in " << call << " calls";
  EXPECT_GE(restores.load(), 2);
  EXPECT_EQ(problem, "");
  expectNone(violations);
  RecordProperty("calls", call);
  RecordProperty("switches", switches);
}

INSTANTIATE_TEST_SUITE_P(ProcessLevels, RealTimePaths,
                         ::testing::Values(-1, vst::kProcessLevelUser, vst::kProcessLevelRealtime),
                         [](const ::testing::TestParamInfo<int32_t>& level) {
                           return level.param < 0 ? std::string("NoCallback")
                                                  : "Level" + std::to_string(level.param);
                         });

// The probe reaches into the code under test, made in this process and loaded
// as a host loads it: a state request allocates in both.
TEST(RealTimeProbe, SeesThePlugInsAllocations) {
  {
    Record record;
    RtProbe probe;
    chunkOf(record);
    EXPECT_GT(probe.allocations(), 0) << "the probe does not see the effect of this process";
  }
  TestHost host;
  ASSERT_TRUE(host.loaded()) << host.loadError();
  RtProbe probe;
  host.chunk();
  EXPECT_GT(probe.allocations(), 0) << "the probe does not reach the loaded plug-in";
}

TEST(RealTime, ProcessReplacingWhileIrsSwitch) {
  Tessary effect;
  // This test publishes IRs of its own from a pool that dies before the
  // effect: the effect's worker must not hand records over alongside it.
  effect.stopWorkerForTesting();
  effect.setSampleRate(48000.0, mpc::RenderMode::Realtime);
  const int frames = 512;
  std::vector<float> left(frames, 0.25f), right(frames, -0.25f), outLeft(frames), outRight(frames);
  float* inputs[2] = {left.data(), right.data()};
  float* outputs[2] = {outLeft.data(), outRight.data()};

  Violations violations;
  int switches = 0;
  const PreparedIr* seen = effect.engineForTesting().currentIr();
  {
    Publisher publisher(effect.engineForTesting());
    std::atomic<bool> stop{false};
    std::thread control([&] {
      for (int i = 0; !stop.load(); ++i) {
        effect.setNormalisedValue(kParamMix, static_cast<float>(i % 10) / 10.0f);
        effect.setNormalisedValue(kParamMaster, static_cast<float>(i % 7) / 7.0f);
        if (i % 50 == 0) effect.requestReset();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    // Until several switches completed (each takes 32 blocks), within reason.
    for (int call = 0; call < 20000 && (switches < 4 || call < 200); ++call) {
      {
        RtProbe probe;
        effect.process(inputs, outputs, frames, mpc::RenderMode::Unknown);
        violations.add(probe);
      }
      if (effect.engineForTesting().currentIr() != seen) {
        seen = effect.engineForTesting().currentIr();
        ++switches;
      }
    }
    stop.store(true);
    control.join();
  }
  EXPECT_GE(switches, 4);
  expectNone(violations);
}

// A host that suspends and resumes on another thread while audio runs: the audio
// thread is kept out of the engine while it is reset, and never waits for that.
TEST(RealTime, SuspendAndResumeOnAnotherThread) {
  Record record(vst::kProcessLevelRealtime);
  ASSERT_NE(record.effect(), nullptr);
  vst::AEffect* effect = record.effect();
  record.dispatch(vst::kMainsChanged, 0, 1);

  std::atomic<bool> stop{false};
  std::atomic<int> toggles{0};
  std::thread control([&] {
    while (!stop.load()) {
      record.dispatch(vst::kMainsChanged, 0, 0);
      record.dispatch(vst::kMainsChanged, 0, 1);
      toggles.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  const int frames = 256;
  StereoBuffer input = noise(frames, 9, 0.5f);
  StereoBuffer output = silence(frames);
  float* inputs[2] = {input.left.data(), input.right.data()};
  float* outputs[2] = {output.left.data(), output.right.data()};
  Violations violations;
  std::string problem;
  const auto deadline = std::chrono::steady_clock::now() + kWorkerTimeout;
  for (int call = 0; (call < 2000 || toggles.load() < 200) && std::chrono::steady_clock::now() < deadline;
       ++call) {
    {
      RtProbe probe;
      effect->processReplacing(effect, inputs, outputs, frames);
      violations.add(probe);
    }
    if (const auto sane = saneOutput(output); !sane && problem.empty()) problem = sane.message();
  }
  stop.store(true);
  control.join();
  EXPECT_GE(toggles.load(), 200);
  EXPECT_EQ(problem, "");
  expectNone(violations);
}

// The real plug-in as a host loads it, with its own worker, while a control
// thread turns parameters and changes programs.
TEST(RealTime, PluginThroughTheHostInterface) {
  HostOptions options;
  options.withCallback = false;  // a host callback is the host's code, not ours
  TestHost host(options);
  ASSERT_TRUE(host.loaded()) << host.loadError();
  host.setSampleRate(48000.0f);
  host.setBlockSize(1000);
  host.resume();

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
}  // namespace tessary::test
