#include "engine/process_frame.h"

#include <cmath>

namespace tessary {

namespace {

// Settles on the target once less than this remains.
constexpr float kSettled = 1e-6f;

float advance(SmoothedValue& value) {
  float next = std::fma(value.coefficient, value.target - value.current, value.current);
  // Near 1.0 a 30 ms step rounds away long before the remaining difference
  // is below kSettled (at 48 kHz the glide stalls about 4e-5 short of the
  // target); a step that no longer moves lands on the target as well.
  if (std::fabs(value.target - next) < kSettled || next == value.current) next = value.target;
  value.current = next;
  return next;
}

}  // namespace

float smoothingCoefficient(double sampleRate) {
  const float timeConstant = static_cast<float>(sampleRate) * 0.030000001f;  // samples
  // A rate that is not a number gives no smoothing rather than a NaN gain.
  if (!(timeConstant > 1.0f)) return 1.0f;
  return 1.0f - std::exp(-1.0f / timeConstant);
}

void ProcessFrame::setSampleRate(double sampleRate) {
  gain_.coefficient = smoothingCoefficient(sampleRate);
  mix_.coefficient = gain_.coefficient;
}

void ProcessFrame::snap(float gainTarget, float mixTarget) {
  gain_.target = gain_.current = gainTarget;
  mix_.target = mix_.current = mixTarget;
}

void ProcessFrame::process(ConvolutionEngine& engine, float gainTarget, float mixTarget,
                           const ProcessChannels& channels) {
  gain_.target = gainTarget;
  mix_.target = mixTarget;
  if (channels.frames < 1) return;

  // A mono host feeds and receives channel 0 for both. A missing buffer (a
  // host fault) reads as silence or is not written, rather than crashing.
  const float* in0 = channels.inputs != nullptr && channels.inputCount >= 1 ? channels.inputs[0] : nullptr;
  const float* in1 = channels.inputs != nullptr && channels.inputCount >= 2 ? channels.inputs[1] : in0;
  float* out0 = channels.outputs != nullptr && channels.outputCount >= 1 ? channels.outputs[0] : nullptr;
  float* out1 = channels.outputs != nullptr && channels.outputCount >= 2 ? channels.outputs[1] : out0;

  float* inputBlock = engine.inputBlock();
  const float* outputBlock = engine.outputBlock();
  int position = engine.blockPosition();
  for (int i = 0; i < channels.frames; ++i) {
    const float dry0 = in0 != nullptr ? in0[i] : 0.0f;
    const float dry1 = in1 != nullptr ? in1[i] : 0.0f;
    inputBlock[position] = dry0;
    inputBlock[kBlockSize + position] = dry1;
    // The engine's output for the block before this one.
    const float wet0 = outputBlock[position];
    const float wet1 = outputBlock[kBlockSize + position];
    if (++position == kBlockSize) {
      position = 0;
      engine.setBlockPosition(0);
      engine.processBlock();
    }
    const float m = advance(mix_);
    const float g = advance(gain_);
    // Channel 0 first: when both outputs are one buffer, channel 1 remains.
    if (out0 != nullptr) out0[i] = std::fma(wet0 - dry0, m, dry0) * g;
    if (out1 != nullptr) out1[i] = std::fma(wet1 - dry1, m, dry1) * g;
  }
  engine.setBlockPosition(position);
}

}  // namespace tessary
