#pragma once
// The command-line host's plug-in: the shared host (host/vst_host.h) opened the way
// the tool needs it, with its answers to the plug-in for an offline render.

#include <cstdint>
#include <string>

#include "host/vst_host.h"
#include "vst/vst_abi.h"

namespace tessary {

class PluginHost final : public VstHost {
 public:
  // Loads the shared object, creates and opens the effect; throws std::runtime_error
  // with a message for a person when the file, the entry point or the record is bad.
  // Called from the tool's main thread, like every member below.
  explicit PluginHost(const std::string& path);
  ~PluginHost() override;

  // Runs one host block; `samplePosition` advances by the frame count.
  void process(float** inputs, float** outputs, int32_t frames);

  // Whether the plug-in has asked the process level: such a plug-in can get ready for
  // an offline render by itself, without a pre-roll at real-time pace.
  bool askedProcessLevel() const { return askedProcessLevel_; }
  // What the tool answers to the process-level question from now on: offline by
  // default, real-time where it measures what a live host's audio thread would see.
  void setProcessLevel(int32_t level) { processLevel_ = level; }

 protected:
  // Answers the plug-in's calls to the host callback for this instance. The tool
  // renders offline: it says so to the process-level question, and serves a transport.
  // Called from the thread the plug-in calls from; the tool processes on its main thread.
  intptr_t answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override;

 private:
  vst::TimeInfo time_{};
  double samplePosition_ = 0.0;
  bool askedProcessLevel_ = false;
  int32_t processLevel_ = vst::kProcessLevelOffline;
};

// The four characters of a VST unique id, printable ones as they are ('TQRN').
std::string fourCharCode(int32_t id);

}  // namespace tessary
