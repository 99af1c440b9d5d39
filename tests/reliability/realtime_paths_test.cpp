// Real-time safety on every path a host drives while audio runs: the audio
// thread allocates, frees, locks and blocks never, while control threads
// automate every parameter, switch programs, restore chunks (each requests a
// reset on the audio thread), ask for texts and states, and the worker
// publishes new IRs that the engine takes and crossfades to.
//
// The effect record is made in this process with the plug-in's own entry code,
// so that the test sees the engine switch IRs; every call goes through the
// record's callbacks as a host's would.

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
#include "tests/reliability/reliability.h"
#include "tests/support/rt_probe.h"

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
                 mpc::pluginMain(processLevel < 0 ? nullptr : &levelOnlyHost,
                                 []() -> mpc::Plugin* { return new Tessary(); }))) {}
  ~Record() {
    if (effect_ != nullptr) dispatch(vst::kClose);
  }
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;

  vst::AEffect* effect() const { return effect_; }
  Tessary& tessary() const { return *static_cast<Tessary*>(effect_->object); }
  intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                    float opt = 0.0f) {
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
  }

 private:
  vst::AEffect* effect_;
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
  const PreparedIr* seen = record.tessary().engine.currentIr();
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
    if (record.tessary().engine.currentIr() != seen) {
      seen = record.tessary().engine.currentIr();
      ++switches;
    }
  }
  stop.store(true);
  control.join();

  EXPECT_GE(switches, wantedSwitches) << "the worker published too little in " << call << " calls";
  EXPECT_GE(restores.load(), 2);
  EXPECT_EQ(problem, "");
  EXPECT_EQ(violations.allocations, 0);
  EXPECT_EQ(violations.deallocations, 0);
  EXPECT_EQ(violations.locks, 0);
  EXPECT_EQ(violations.blockingCalls, 0);
  RecordProperty("calls", call);
  RecordProperty("switches", switches);
}

INSTANTIATE_TEST_SUITE_P(ProcessLevels, RealTimePaths,
                         ::testing::Values(-1, vst::kProcessLevelUser, vst::kProcessLevelRealtime),
                         [](const ::testing::TestParamInfo<int32_t>& level) {
                           return level.param < 0 ? std::string("NoCallback")
                                                  : "Level" + std::to_string(level.param);
                         });

// The probe reaches into the code under test: a state request allocates.
TEST(RealTimeProbe, SeesThePlugInsAllocations) {
  Record record;
  RtProbe probe;
  chunkOf(record);
  EXPECT_GT(probe.allocations(), 0);
}

}  // namespace
}  // namespace tessary::test
