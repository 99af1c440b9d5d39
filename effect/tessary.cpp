#include "effect/tessary.h"

#include <algorithm>

#include "effect/factory_programs.h"
#include "effect/parameter_table.h"

namespace tessary {

namespace {

constexpr int32_t kUniqueId = 0x5451524E;  // 'TQRN'
constexpr int32_t kVendorVersion = 1000;
// The longest IR (144000 samples) plus one long-stage frame of 2048.
constexpr int32_t kTailSamples = 146048;

}  // namespace

Tessary::Tessary() {
  effectName = "Tessary";
  vendorName = "BRAVELUND";
  uniqueId = kUniqueId;
  vendorVersion = kVendorVersion;
  isSynth = false;
  numInputs = 2;
  numOutputs = 2;
  receivesMidi = false;
  sendsMidi = false;
  initialDelay = 0;
  tailSize = kTailSamples;

  addTessaryParameters(*this);
  addFactoryPrograms(*this);
}

Tessary::~Tessary() = default;

void Tessary::prepare(double, int32_t) {}

void Tessary::reset() {}

void Tessary::process(const mpc::ProcessData& data) {
  if (data.inputs == nullptr || data.outputs == nullptr) return;
  const int32_t channels = std::min(data.inputCount, data.outputCount);
  for (int32_t c = 0; c < channels; ++c) {
    const float* in = data.inputs[c];
    float* out = data.outputs[c];
    if (in != nullptr && out != nullptr && in != out) std::copy_n(in, data.frames, out);
  }
}

}  // namespace tessary
