#include "effect/tessary.h"

#include <cmath>

#include "effect/factory_programs.h"
#include "effect/parameter_layout.h"
#include "effect/parameter_table.h"
#include "engine/engine_constants.h"

namespace tessary {

namespace {

constexpr int32_t kUniqueId = 0x5451524E;  // 'TQRN'
constexpr int32_t kVendorVersion = 1000;
// The longest IR (144000 samples) plus one long-stage frame of 2048.
constexpr int32_t kTailSamples = kReportedTail;
static_assert(kTailSamples == 146048);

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
  // The engine (transforms, buffers, its silent IR) and the pool are built
  // at full size as members, before this body runs.
  // [worker] Start the worker here, last; if it cannot start, the exception
  // ends construction and the members built so far are released.
}

Tessary::~Tessary() {
  stopRequested.store(true);
  // [worker] Join the worker here: nothing may be freed while it runs.
}

void Tessary::prepare(double rate, int32_t) {
  sharedSampleRate.exchange(rate);
  frame.setSampleRate(rate);
}

void Tessary::reset() {
  engine.reset();
  frame.snap(gainTarget(), mixTarget());
}

void Tessary::process(const mpc::ProcessData& data) {
  frame.process(engine, gainTarget(), mixTarget(),
                {data.inputs, data.outputs, data.inputCount, data.outputCount, data.frames});
}

// "Master" in dB as a linear gain.
float Tessary::gainTarget() const { return std::pow(10.0f, 0.05f * plainValueOf(kParamMaster)); }

// "Mix" in percent as the wet proportion.
float Tessary::mixTarget() const { return 0.01f * plainValueOf(kParamMix); }

}  // namespace tessary
