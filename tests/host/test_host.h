#pragma once
// A small VST 2.4 host for tests: it loads the built Tessary.so with dlopen, calls
// VSTPluginMain with a host callback of its own and drives the effect record the way
// a host does. Use it to test what hosts see.
//
//   # tests/<area>/CMakeLists.txt
//   tessary_add_test(my_test my_test.cpp)
//   target_link_libraries(my_test PRIVATE tessary_test_host)
//
//   // my_test.cpp
//   #include "tests/host/test_host.h"
//   tessary::test::TestHost host;              // loads Tessary.so, answers version 2400
//   ASSERT_TRUE(host.loaded());
//   host.setSampleRate(48000.0f);
//   host.resume();
//   host.setParameter(tessary::kParamMix, 1.0f);
//   tessary::test::StereoBuffer out = host.process(tessary::test::impulse(4096));
//   std::vector<uint8_t> state = host.chunk();
//
// Linking tessary_test_host brings the plug-in's path (TestHost::pluginPath()) and a
// build dependency on the Tessary target. Loading, the dispatcher, parameters,
// programs, chunks and processReplacing are the shared host's (host/vst_host.h); a
// TestHost adds its answers to the callback: version 2400 (or what the options say),
// the process level the options or setProcessLevel say, the time record set with
// setTimeInfo, and a record of every MIDI event the plug-in sends. The destructor
// closes the effect (effClose) and lets go of the library. One TestHost per effect
// instance; several may coexist.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/vst_host.h"
#include "vst/vst_abi.h"

namespace tessary::test {

// Two channels of equal length.
struct StereoBuffer {
  std::vector<float> left;
  std::vector<float> right;
  std::size_t frames() const { return left.size(); }
};

// A stereo buffer of `frames` zeros.
StereoBuffer silence(std::size_t frames);
// A unit impulse at frame 0 on both channels, then zeros.
StereoBuffer impulse(std::size_t frames);

struct HostOptions {
  intptr_t hostVersion = 2400;  // what the callback answers to the version query
  bool withCallback = true;     // false: VSTPluginMain receives a null host callback
  // What the callback answers to audioMasterGetCurrentProcessLevel (vst::kProcessLevel...);
  // setProcessLevel changes it later.
  int32_t processLevel = vst::kProcessLevelUnknown;
  std::string pluginPath;  // empty: the built Tessary.so
};

// The test host: the shared host with the answers tests look at.
class TestHost final : public VstHost {
 public:
  explicit TestHost(HostOptions options = {});
  ~TestHost() override;

  // The Tessary.so of this build.
  static const char* pluginPath();

  // Processes `input` in host blocks of `blockFrames` and returns the output.
  StereoBuffer process(const StereoBuffer& input, std::size_t blockFrames = 512);
  // Processes `input` in host blocks whose lengths cycle through `blockSizes` (odd and
  // varying sizes, as real hosts send them); sizes of 0 are skipped.
  StereoBuffer processInBlocks(const StereoBuffer& input, const std::vector<std::size_t>& blockSizes);
  // Processes the buffer in place (outputs alias the inputs), in one call.
  void processInPlace(StereoBuffer& buffer);

  // effProcessEvents with these MIDI events, as one events block.
  intptr_t sendMidi(const std::vector<vst::MidiEvent>& events);
  static vst::MidiEvent midiEvent(int32_t deltaFrames, uint8_t status, uint8_t data1, uint8_t data2);

  // The time record the callback answers to audioMasterGetTime; none by default.
  void setTimeInfo(const vst::TimeInfo& info);
  void clearTimeInfo();
  int timeRequests() const { return timeRequests_.load(); }
  intptr_t lastTimeRequestFlags() const { return lastTimeFlags_.load(); }
  // Every MIDI event the plug-in sent through audioMasterProcessEvents, in order.
  std::vector<vst::MidiEvent> sentMidi() const;
  int versionQueries() const { return versionQueries_.load(); }
  // The answer to the process-level question from now on, for every thread.
  void setProcessLevel(int32_t level) { processLevel_.store(level); }
  int processLevelQueries() const { return processLevelQueries_.load(); }

 protected:
  // Called from any thread the plug-in calls from; records under mutex_ or in atomics.
  intptr_t answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override;

 private:
  HostOptions options_;

  mutable std::mutex mutex_;  // guards the time record and the sent events
  std::optional<vst::TimeInfo> timeInfo_;
  vst::TimeInfo servedTime_{};
  std::vector<vst::MidiEvent> sentMidi_;
  std::atomic<int> timeRequests_{0};
  std::atomic<intptr_t> lastTimeFlags_{0};
  std::atomic<int> versionQueries_{0};
  std::atomic<int32_t> processLevel_{0};
  std::atomic<int> processLevelQueries_{0};
};

}  // namespace tessary::test
