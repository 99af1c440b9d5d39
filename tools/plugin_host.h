#pragma once
// The host side of the VST 2.4 interface: loads a plug-in shared object with
// dlopen, asks its VSTPluginMain for the effect record and talks to it only
// through that record, the way a desktop or device host does.

#include <cstdint>
#include <string>
#include <vector>

#include "plugin/vst_abi.h"

namespace tessary {

class PluginHost {
public:
  // Loads the shared object and creates the effect; throws std::runtime_error
  // with a message for a person when the file, the entry point or the record is bad.
  // Called from the tool's main thread, like every member below.
  explicit PluginHost(const std::string& path);
  ~PluginHost();
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  const std::string& path() const { return path_; }
  vst::AEffect& effect() { return *effect_; }
  const vst::AEffect& effect() const { return *effect_; }

  intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                    float opt = 0.0f);

  // Descriptive texts, read through the dispatcher into buffers with room to spare.
  std::string effectName();
  std::string vendorName();
  std::string productName();
  std::string parameterName(int32_t index);
  std::string parameterLabel(int32_t index);
  std::string parameterDisplay(int32_t index);
  std::string programName(int32_t index);
  std::string currentProgramName();
  int32_t vendorVersion() { return static_cast<int32_t>(dispatch(vst::kGetVendorVersion)); }
  int32_t tailSize() { return static_cast<int32_t>(dispatch(vst::kGetTailSize)); }
  int32_t canDo(const char* text);

  int32_t parameterCount() const { return effect_->numParams; }
  int32_t programCount() const { return effect_->numPrograms; }
  int32_t uniqueId() const { return effect_->uniqueID; }
  bool hasChunks() const { return (effect_->flags & vst::kFlagProgramChunks) != 0; }

  float parameter(int32_t index) { return effect_->getParameter(effect_, index); }
  void setParameter(int32_t index, float value) { effect_->setParameter(effect_, index, value); }
  // Types a value into the parameter as a host's text entry does; false if the plug-in refused it.
  bool setParameterText(int32_t index, const std::string& text);
  void setProgram(int32_t index) { dispatch(vst::kSetProgram, 0, index); }

  std::vector<uint8_t> chunk();
  bool setChunk(const std::vector<uint8_t>& bytes);

  void setSampleRate(double rate);
  void setBlockSize(int32_t frames) { dispatch(vst::kSetBlockSize, 0, frames); }
  void resume() { dispatch(vst::kMainsChanged, 0, 1); }
  void suspend() { dispatch(vst::kMainsChanged, 0, 0); }

  // Runs one host block; `samplePosition` advances by the frame count.
  void process(float** inputs, float** outputs, int32_t frames);

  // Answers the plug-in's calls to the host callback for this instance. The tool
  // renders offline: it says so to the process-level question.
  intptr_t answerHost(int32_t opcode, intptr_t value);
  // Whether the plug-in has asked the process level: such a plug-in can get ready for
  // an offline render by itself, without a pre-roll at real-time pace.
  bool askedProcessLevel() const { return askedProcessLevel_; }
  // What the tool answers to the process-level question from now on: offline by
  // default, real-time where it measures what a live host's audio thread would see.
  void setProcessLevel(int32_t level) { processLevel_ = level; }

private:
  std::string path_;
  void* library_ = nullptr;
  vst::AEffect* effect_ = nullptr;
  vst::TimeInfo time_{};
  double sampleRate_ = 44100.0;
  double samplePosition_ = 0.0;
  bool askedProcessLevel_ = false;
  int32_t processLevel_ = vst::kProcessLevelOffline;
};

// The four characters of a VST unique id, printable ones as they are ('TQRN').
std::string fourCharCode(int32_t id);

}  // namespace tessary
