// A tiny VST 2.4 effect with an answer known in advance, for testing the host
// against something other than Tessary: a 32-sample latency, then the input
// plus echoes every 4800 samples, each at "Feedback" times the one before.
// It has no chunks and no programs of its own. With ECHO_EFFECT_WAVES set it
// shows a third parameter named like Tessary's wave overview, "A Wave 01", which
// it never writes: a plug-in the host must not wait for forever.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vst/vst_abi.h"

namespace {

constexpr int32_t kLatency = 32;
constexpr size_t kEchoSpacing = 4800;
constexpr int32_t kParamCount = 3;
const char* const kNames[kParamCount] = {"Gain", "Feedback", "A Wave 01"};

// y[n] = gain * x[n - kLatency] + feedback * y[n - kEchoSpacing], per channel.
struct Echo {
  vst::AEffect effect{};
  float values[kParamCount] = {1.0f, 0.5f, 0.0f};
  int32_t paramCount = 2;
  std::vector<float> input[2];   // the last kLatency input samples
  std::vector<float> output[2];  // the last kEchoSpacing output samples
  size_t inputAt = 0;
  size_t outputAt = 0;
};

Echo* self(vst::AEffect* e) { return static_cast<Echo*>(e->object); }

void clear(Echo& echo) {
  for (auto& channel : echo.input) channel.assign(kLatency, 0.0f);
  for (auto& channel : echo.output) channel.assign(kEchoSpacing, 0.0f);
  echo.inputAt = echo.outputAt = 0;
}

intptr_t dispatch(vst::AEffect* e, int32_t opcode, int32_t index, intptr_t value, void* ptr, float) {
  Echo& echo = *self(e);
  const bool validParam = index >= 0 && index < echo.paramCount;
  switch (opcode) {
    case vst::kClose:
      delete &echo;
      return 0;
    case vst::kGetParamName:
      if (validParam && ptr) std::strcpy(static_cast<char*>(ptr), kNames[index]);
      return 0;
    case vst::kGetParamDisplay:
      if (validParam && ptr) std::snprintf(static_cast<char*>(ptr), 9, "%.2f", double(echo.values[index]));
      return 0;
    case vst::kString2Parameter: {
      if (!validParam || !ptr) return 0;
      char* end = nullptr;
      const float typed = std::strtof(static_cast<const char*>(ptr), &end);
      if (end == ptr) return 0;
      echo.values[index] = typed < 0 ? 0 : typed > 1 ? 1 : typed;
      return 1;
    }
    case vst::kMainsChanged:
      if (value != 0) clear(echo);
      return 0;
    case vst::kGetEffectName:
      if (ptr) std::strcpy(static_cast<char*>(ptr), "Echo");
      return 1;
    case vst::kGetVendorString:
      if (ptr) std::strcpy(static_cast<char*>(ptr), "Tests");
      return 1;
    case vst::kGetTailSize:
      return 0;  // "not known": the host decides when it is quiet
    case vst::kGetVstVersion:
      return 2400;
    default:
      return 0;
  }
}

void process(vst::AEffect* e, float** inputs, float** outputs, int32_t frames) {
  Echo& echo = *self(e);
  for (int32_t i = 0; i < frames; ++i) {
    for (int c = 0; c < 2; ++c) {
      const float delayed = echo.input[c][echo.inputAt];
      echo.input[c][echo.inputAt] = inputs[c][i];
      const float y = echo.values[0] * delayed + echo.values[1] * echo.output[c][echo.outputAt];
      echo.output[c][echo.outputAt] = y;
      outputs[c][i] = y;
    }
    echo.inputAt = (echo.inputAt + 1) % size_t(kLatency);
    echo.outputAt = (echo.outputAt + 1) % kEchoSpacing;
  }
}

void setParameter(vst::AEffect* e, int32_t index, float value) {
  if (index >= 0 && index < self(e)->paramCount) self(e)->values[index] = value;
}

float getParameter(vst::AEffect* e, int32_t index) {
  return index >= 0 && index < self(e)->paramCount ? self(e)->values[index] : 0.0f;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) vst::AEffect* VSTPluginMain(vst::HostCallback host) {
  if (host == nullptr || host(nullptr, vst::kHostVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
  auto* echo = new Echo;
  if (std::getenv("ECHO_EFFECT_WAVES") != nullptr) echo->paramCount = kParamCount;
  clear(*echo);
  vst::AEffect& e = echo->effect;
  e.magic = vst::kEffectMagic;
  e.dispatcher = dispatch;
  e.setParameter = setParameter;
  e.getParameter = getParameter;
  e.processReplacing = process;
  e.numPrograms = 1;
  e.numParams = echo->paramCount;
  e.numInputs = 2;
  e.numOutputs = 2;
  e.flags = vst::kFlagCanReplacing;
  e.initialDelay = kLatency;
  e.ioRatio = 1.0f;
  e.object = echo;
  e.uniqueID = 0x4563686F;  // 'Echo'
  e.version = 1;
  return &e;
}
