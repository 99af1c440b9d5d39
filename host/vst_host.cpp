#include "host/vst_host.h"

#include <dlfcn.h>

#include <cstring>
#include <utility>

namespace tessary {

namespace {

using EntryPoint = vst::AEffect* (*)(vst::HostCallback);

// Texts a plug-in writes are limited to 8, 24, 32 or 64 bytes by the interface;
// many plug-ins write more, so every buffer we hand over has room to spare.
constexpr std::size_t kTextBuffer = 512;

// VSTPluginMain calls back before the record exists; this names the host asking.
thread_local VstHost* loadingHost = nullptr;

}  // namespace

VstHost::~VstHost() {
  close();
  if (library_ != nullptr) dlclose(library_);
}

LoadFailure VstHost::load(const std::string& path, bool withCallback) {
  path_ = path;
  // RTLD_NODELETE: the plug-in's own C++ runtime sets up process-wide state (its
  // exception pool) that an unload would orphan, and sanitizer reports need the code
  // still mapped to name their frames.
  library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (library_ == nullptr) {
    const char* why = dlerror();
    fail(LoadFailure::kLibrary,
         "cannot load plug-in " + path + ": " + (why != nullptr ? why : "unknown error"));
    return loadFailure_;
  }
  auto entry = reinterpret_cast<EntryPoint>(dlsym(library_, "VSTPluginMain"));
  if (entry == nullptr) {
    fail(LoadFailure::kNoEntryPoint, path + " is not a VST 2.4 plug-in (no VSTPluginMain)");
    return loadFailure_;
  }
  loadingHost = this;
  vst::AEffect* effect = entry(withCallback ? &VstHost::callback : nullptr);
  loadingHost = nullptr;
  if (effect == nullptr || effect->magic != vst::kEffectMagic) {
    fail(LoadFailure::kNoRecord, path + ": VSTPluginMain returned no valid effect record");
    return loadFailure_;
  }
  if (effect->dispatcher == nullptr || effect->processReplacing == nullptr ||
      effect->getParameter == nullptr || effect->setParameter == nullptr) {
    // Without a dispatcher we cannot even close it; leave it to the process exit.
    if (effect->dispatcher != nullptr) effect->dispatcher(effect, vst::kClose, 0, 0, nullptr, 0.0f);
    fail(LoadFailure::kIncompleteRecord, path + ": the effect offers no 32-bit processReplacing");
    return loadFailure_;
  }
  effect->user = this;
  effect_ = effect;
  return LoadFailure::kNone;
}

void VstHost::fail(LoadFailure failure, std::string message) {
  loadFailure_ = failure;
  loadError_ = std::move(message);
  if (library_ != nullptr) dlclose(library_);
  library_ = nullptr;
}

void VstHost::close() {
  if (effect_ == nullptr) return;
  vst::AEffect* effect = effect_;
  effect_ = nullptr;
  effect->dispatcher(effect, vst::kClose, 0, 0, nullptr, 0.0f);  // the plug-in frees the record
}

intptr_t VstHost::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  if (effect_ == nullptr) return 0;
  if (opcode == vst::kClose) {
    close();
    return 0;
  }
  return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

std::string VstHost::text(int32_t opcode, int32_t index, intptr_t value) {
  char buffer[kTextBuffer] = {};
  dispatch(opcode, index, value, buffer);
  return std::string(buffer, strnlen(buffer, sizeof buffer));
}

int32_t VstHost::canDo(const char* what) {
  return static_cast<int32_t>(dispatch(vst::kCanDo, 0, 0, const_cast<char*>(what)));
}

float VstHost::parameter(int32_t index) {
  return effect_ == nullptr ? 0.0f : effect_->getParameter(effect_, index);
}

void VstHost::setParameter(int32_t index, float normalised) {
  if (effect_ != nullptr) effect_->setParameter(effect_, index, normalised);
}

bool VstHost::setParameterText(int32_t index, const std::string& value) {
  std::string copy = value;  // the interface passes a mutable text
  return dispatch(vst::kString2Parameter, index, 0, copy.data()) != 0;
}

std::string VstHost::programNameIndexed(int32_t index) {
  char buffer[kTextBuffer] = {};
  if (dispatch(vst::kGetProgramNameIndexed, index, 0, buffer) == 0) return {};
  return std::string(buffer, strnlen(buffer, sizeof buffer));
}

std::vector<uint8_t> VstHost::chunk() {
  void* data = nullptr;
  const intptr_t size = dispatch(vst::kGetChunk, 0, 0, &data);
  if (size <= 0 || data == nullptr) return {};
  const auto* bytes = static_cast<const uint8_t*>(data);
  return std::vector<uint8_t>(bytes, bytes + size);
}

bool VstHost::setChunk(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> copy = bytes;  // the plug-in must not rely on our buffer living on
  return dispatch(vst::kSetChunk, 0, static_cast<intptr_t>(copy.size()),
                  copy.empty() ? nullptr : copy.data()) != 0;
}

void VstHost::setSampleRate(double rate) {
  sampleRate_ = rate;
  dispatch(vst::kSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
}

void VstHost::processReplacing(float** inputs, float** outputs, int32_t frames) {
  if (effect_ != nullptr) effect_->processReplacing(effect_, inputs, outputs, frames);
}

intptr_t VstHost::answer(int32_t opcode, int32_t, intptr_t, void*, float) {
  return opcode == vst::kHostVersion ? kHostVstVersion : 0;
}

intptr_t VstHost::callback(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                           float opt) {
  VstHost* host =
      effect != nullptr && effect->user != nullptr ? static_cast<VstHost*>(effect->user) : loadingHost;
  return host == nullptr ? 0 : host->answer(opcode, index, value, ptr, opt);
}

}  // namespace tessary
