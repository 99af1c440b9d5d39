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
// build dependency on the Tessary target. The callback answers version 2400 (or what
// the options say) and the process level the options or setProcessLevel say, serves the time record set with setTimeInfo and records every
// MIDI event the plug-in sends. The destructor closes the effect (effClose) and
// unloads the library. One TestHost per effect instance; several may coexist.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "plugin/vst_abi.h"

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
  std::string pluginPath;       // empty: the built Tessary.so
};

class TestHost {
 public:
  explicit TestHost(HostOptions options = {});
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  // The Tessary.so of this build.
  static const char* pluginPath();

  // True when the library loaded and VSTPluginMain returned a record.
  bool loaded() const { return effect_ != nullptr; }
  vst::AEffect* effect() const { return effect_; }
  // Why loading failed (dlerror), empty otherwise.
  const std::string& loadError() const { return loadError_; }

  // Raw dispatcher call; 0 when no effect is loaded.
  intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                    float opt = 0.0f);
  // Dispatches a text request into a fresh zeroed 256-byte buffer and returns the text.
  std::string text(int32_t opcode, int32_t index = 0, intptr_t value = 0);

  std::string paramName(int32_t index) { return text(vst::kGetParamName, index); }
  std::string paramLabel(int32_t index) { return text(vst::kGetParamLabel, index); }
  std::string paramDisplay(int32_t index) { return text(vst::kGetParamDisplay, index); }
  // effString2Parameter: true when the plug-in took the text.
  bool setParameterText(int32_t index, const std::string& text);

  int32_t numParams() const;
  void setParameter(int32_t index, float normalised);
  float parameter(int32_t index);

  void setProgram(int32_t index) { dispatch(vst::kSetProgram, 0, index); }
  int32_t program() { return static_cast<int32_t>(dispatch(vst::kGetProgram)); }
  std::string programName() { return text(vst::kGetProgramName); }

  // effGetChunk copied out; empty when the plug-in gives none.
  std::vector<uint8_t> chunk();
  // effSetChunk: true when the plug-in applied it.
  bool setChunk(const std::vector<uint8_t>& bytes);

  void setSampleRate(float rate) { dispatch(vst::kSetSampleRate, 0, 0, nullptr, rate); }
  void setBlockSize(int32_t frames) { dispatch(vst::kSetBlockSize, 0, frames); }
  void resume() { dispatch(vst::kMainsChanged, 0, 1); }
  void suspend() { dispatch(vst::kMainsChanged, 0, 0); }
  // effClose now; later calls do nothing. The destructor does this too.
  void close();

  // processReplacing on raw channel arrays, as a host calls it.
  void processReplacing(float** inputs, float** outputs, int32_t frames);
  // Processes `input` in host blocks of `blockFrames` and returns the output.
  StereoBuffer process(const StereoBuffer& input, std::size_t blockFrames = 512);
  // Processes `input` in host blocks whose lengths cycle through `blockSizes` (odd and
  // varying sizes, as real hosts send them); sizes of 0 are skipped.
  StereoBuffer processInBlocks(const StereoBuffer& input, const std::vector<std::size_t>& blockSizes);
  // Processes the buffer in place (outputs alias the inputs), in one call.
  void processInPlace(StereoBuffer& buffer);

  // effProcessEvents with these MIDI events, as one events block.
  intptr_t sendMidi(const std::vector<vst::MidiEvent>& events);
  static vst::MidiEvent midiEvent(int32_t deltaFrames, uint8_t status, uint8_t data1,
                                  uint8_t data2);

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

 private:
  static intptr_t callback(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                           void* ptr, float opt);
  intptr_t answer(int32_t opcode, intptr_t value, void* ptr);

  HostOptions options_;
  void* library_ = nullptr;
  vst::AEffect* effect_ = nullptr;
  std::string loadError_;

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
