#include "tools/plugin_host.h"

#include <dlfcn.h>

#include <cstring>
#include <stdexcept>

namespace tessary {

namespace {

constexpr intptr_t kHostVstVersion = 2400;
// Texts a plug-in writes are limited to 8, 24, 32 or 64 bytes by the interface;
// many plug-ins write more, so every buffer we hand over has room to spare.
constexpr size_t kTextBuffer = 512;

using EntryPoint = vst::AEffect* (*)(vst::HostCallback);

intptr_t hostCallback(vst::AEffect* effect, int32_t opcode, int32_t, intptr_t value, void*,
                      float) {
  if (effect != nullptr && effect->user != nullptr) {
    return static_cast<PluginHost*>(effect->user)->answerHost(opcode, value);
  }
  // VSTPluginMain asks for the host version before the record exists.
  return opcode == vst::kHostVersion ? kHostVstVersion : 0;
}

std::string text(const char* buffer) { return std::string(buffer, strnlen(buffer, kTextBuffer)); }

// A request whose answer is a text written into the buffer handed over.
std::string askText(PluginHost& host, int32_t opcode, int32_t index = 0) {
  char buffer[kTextBuffer] = {};
  host.dispatch(opcode, index, 0, buffer);
  return text(buffer);
}

}  // namespace

std::string fourCharCode(int32_t id) {
  std::string code;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = static_cast<char>((static_cast<uint32_t>(id) >> shift) & 0xFF);
    code += (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  return code;
}

PluginHost::PluginHost(const std::string& path) : path_(path) {
  // RTLD_NODELETE: a plug-in linked with a static C++ runtime keeps memory for its
  // exception handling that unloading would orphan; the tool ends soon anyway.
  library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (library_ == nullptr) {
    const char* why = dlerror();
    throw std::runtime_error("cannot load plug-in " + path + ": " + (why ? why : "unknown error"));
  }
  auto entry = reinterpret_cast<EntryPoint>(dlsym(library_, "VSTPluginMain"));
  if (entry == nullptr) {
    dlclose(library_);
    throw std::runtime_error(path + " is not a VST 2.4 plug-in (no VSTPluginMain)");
  }
  effect_ = entry(&hostCallback);
  if (effect_ == nullptr || effect_->magic != vst::kEffectMagic) {
    dlclose(library_);
    throw std::runtime_error(path + ": VSTPluginMain returned no valid effect record");
  }
  if (effect_->dispatcher == nullptr || effect_->processReplacing == nullptr ||
      effect_->getParameter == nullptr || effect_->setParameter == nullptr) {
    // Without a dispatcher we cannot even close it; leave it to the process exit.
    if (effect_->dispatcher != nullptr) effect_->dispatcher(effect_, vst::kClose, 0, 0, nullptr, 0);
    dlclose(library_);
    throw std::runtime_error(path + ": the effect offers no 32-bit processReplacing");
  }
  effect_->user = this;
  dispatch(vst::kOpen);
  dispatch(vst::kSetProcessPrecision, 0, 0);
}

PluginHost::~PluginHost() {
  dispatch(vst::kMainsChanged, 0, 0);
  dispatch(vst::kClose);  // the plug-in frees the record here
  dlclose(library_);
}

intptr_t PluginHost::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

std::string PluginHost::effectName() {
  return askText(*this, vst::kGetEffectName);
}

std::string PluginHost::vendorName() {
  return askText(*this, vst::kGetVendorString);
}

std::string PluginHost::productName() {
  return askText(*this, vst::kGetProductString);
}

std::string PluginHost::parameterName(int32_t index) {
  return askText(*this, vst::kGetParamName, index);
}

std::string PluginHost::parameterLabel(int32_t index) {
  return askText(*this, vst::kGetParamLabel, index);
}

std::string PluginHost::parameterDisplay(int32_t index) {
  return askText(*this, vst::kGetParamDisplay, index);
}

std::string PluginHost::programName(int32_t index) {
  char buffer[kTextBuffer] = {};
  if (dispatch(vst::kGetProgramNameIndexed, index, 0, buffer) == 0) return {};
  return text(buffer);
}

std::string PluginHost::currentProgramName() {
  return askText(*this, vst::kGetProgramName);
}

int32_t PluginHost::canDo(const char* what) {
  return static_cast<int32_t>(dispatch(vst::kCanDo, 0, 0, const_cast<char*>(what)));
}

bool PluginHost::setParameterText(int32_t index, const std::string& value) {
  std::string copy = value;  // the interface passes a mutable text
  return dispatch(vst::kString2Parameter, index, 0, copy.data()) != 0;
}

std::vector<uint8_t> PluginHost::chunk() {
  void* data = nullptr;
  const intptr_t size = dispatch(vst::kGetChunk, 0, 0, &data);
  if (size <= 0 || data == nullptr) return {};
  const auto* bytes = static_cast<const uint8_t*>(data);
  return std::vector<uint8_t>(bytes, bytes + size);
}

bool PluginHost::setChunk(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> copy = bytes;
  return dispatch(vst::kSetChunk, 0, static_cast<intptr_t>(copy.size()), copy.data()) != 0;
}

void PluginHost::setSampleRate(double rate) {
  sampleRate_ = rate;
  dispatch(vst::kSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
}

void PluginHost::process(float** inputs, float** outputs, int32_t frames) {
  effect_->processReplacing(effect_, inputs, outputs, frames);
  samplePosition_ += frames;
}

intptr_t PluginHost::answerHost(int32_t opcode, intptr_t) {
  switch (opcode) {
    case vst::kHostVersion:
      return kHostVstVersion;
    case vst::kHostGetTime:
      // An offline render: a transport that plays at 120 bpm in 4/4 from the file's start.
      time_ = {};
      time_.samplePos = samplePosition_;
      time_.sampleRate = sampleRate_;
      time_.tempo = 120.0;
      time_.ppqPos = samplePosition_ / sampleRate_ * 2.0;
      time_.timeSigNumerator = 4;
      time_.timeSigDenominator = 4;
      time_.flags = vst::kTransportPlaying | vst::kTempoValid | vst::kPpqPosValid |
                    vst::kTimeSigValid;
      return reinterpret_cast<intptr_t>(&time_);
    case vst::kHostGetCurrentProcessLevel:
      askedProcessLevel_ = true;
      return processLevel_;
    default:
      return 0;
  }
}

}  // namespace tessary
