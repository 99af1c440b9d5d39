/*
 * Opens the effect, counts the samples it has processed and derives from that count the transport
 * it is told about.
 */
#include "tools/session/plugin_host.h"

#include <stdexcept>

namespace tessary {

// Takes the high byte first, so 0x5451524E reads "TQRN"; a byte outside printable ASCII becomes
// '?', which keeps the result at four characters.
std::string fourCharCode(int32_t id) {
  std::string code;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = static_cast<char>((static_cast<uint32_t>(id) >> shift) & 0xFF);
    code += (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  return code;
}

PluginHost::PluginHost(const std::string& path) {
  if (load(path) != LoadFailure::kNone) throw std::runtime_error(loadError());
  dispatch(vst::kOpen);
  dispatch(vst::kSetProcessPrecision, 0, 0);
}

PluginHost::~PluginHost() {
  suspend();
  close();
}

void PluginHost::process(float** inputs, float** outputs, int32_t frames) {
  processReplacing(inputs, outputs, frames);
  // Advanced after the call, so a plug-in asking for the time during a block gets the position of
  // that block's first frame.
  samplePosition_ += frames;
}

intptr_t PluginHost::answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  switch (opcode) {
    case vst::kHostGetTime:
      // An offline render: a transport that plays at 120 bpm in 4/4 from the file's start.
      time_ = {};
      time_.samplePos = samplePosition_;
      time_.sampleRate = sampleRate();
      time_.tempo = 120.0;
      // 120 bpm is two quarter notes a second: 44100 samples at 44100 Hz give 2.0.
      time_.ppqPos = samplePosition_ / sampleRate() * 2.0;
      time_.timeSigNumerator = 4;
      time_.timeSigDenominator = 4;
      time_.flags = vst::kTransportPlaying | vst::kTempoValid | vst::kPpqPosValid | vst::kTimeSigValid;
      // The plug-in receives a pointer, so the record is a member that outlives this call; the
      // next time request overwrites it.
      return reinterpret_cast<intptr_t>(&time_);
    case vst::kHostGetCurrentProcessLevel:
      askedProcessLevel_ = true;
      return processLevel_;
    default:
      return VstHost::answer(opcode, index, value, ptr, opt);
  }
}

}  // namespace tessary
