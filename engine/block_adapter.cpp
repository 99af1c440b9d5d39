#include "engine/block_adapter.h"

#include <algorithm>
#include <cmath>

#include "engine/silence.h"

namespace tessary {

float smoothingCoefficient(double sampleRate) {
  const float timeConstant = static_cast<float>(sampleRate) * 0.030000001f;  // samples
  // A rate that is not a number gives no smoothing rather than a NaN gain.
  if (!(timeConstant > 1.0f)) return 1.0f;
  return 1.0f - std::exp(-1.0f / timeConstant);
}

void BlockAdapter::setSampleRate(double sampleRate) {
  gain_.coefficient = smoothingCoefficient(sampleRate);
  mix_.coefficient = gain_.coefficient;
}

void BlockAdapter::snap(float gainTarget, float mixTarget) {
  gain_.target = gain_.current = gainTarget;
  mix_.target = mix_.current = mixTarget;
}

void BlockAdapter::process(ConvolutionEngine& engine, float gainTarget, float mixTarget,
                           const HostBuffers& channels) {
  gain_.target = gainTarget;
  mix_.target = mixTarget;
  if (channels.length < 1) return;

  // A mono host feeds and receives channel 0 for both. A missing buffer (a
  // host fault) reads as silence or is not written, rather than crashing.
  const float* in0 = channels.inputs != nullptr && channels.inputCount >= 1 ? channels.inputs[0] : nullptr;
  const float* in1 = channels.inputs != nullptr && channels.inputCount >= 2 ? channels.inputs[1] : in0;
  float* out0 = channels.outputs != nullptr && channels.outputCount >= 1 ? channels.outputs[0] : nullptr;
  float* out1 = channels.outputs != nullptr && channels.outputCount >= 2 ? channels.outputs[1] : out0;

  float* inputBlock = engine.inputBlock();
  const float* outputBlock = engine.outputBlock();
  int position = engine.blockPosition();
  for (int done = 0; done < channels.length;) {
    // Up to the end of the engine's block: store the dry samples, read the
    // wet ones (the engine's output for the block before this one), run the
    // block if it is full, then mix. processBlock leaves the input block as
    // it was, so the dry samples are read back from there.
    const int count = std::min(channels.length - done, kBlockSize - position);
    const int start = position;
    if (silentStretch(engine, in0, in1, done, count)) {
      // Silent dry and wet with settled smoothing mix to zero, as
      // fma(wet − dry, m, dry) × g would give (but for the sign of a zero).
      // Positions not yet written in this block still hold the last block's.
      if (!engine.inputBlockSilent()) {
        std::fill_n(inputBlock + start, count, 0.0f);
        std::fill_n(inputBlock + kBlockSize + start, count, 0.0f);
      }
      if (out0 != nullptr) std::fill_n(out0 + done, count, 0.0f);
      if (out1 != nullptr && out1 != out0) std::fill_n(out1 + done, count, 0.0f);
      position += count;
      if (position == kBlockSize) {
        position = 0;
        engine.processBlock(blockSilentSoFar_);
        blockSilentSoFar_ = true;
      }
      done += count;
      continue;
    }
    float wet[kChannels][kBlockSize];
    for (int i = 0; i < count; ++i) {
      inputBlock[start + i] = in0 != nullptr ? in0[done + i] : 0.0f;
      inputBlock[kBlockSize + start + i] = in1 != nullptr ? in1[done + i] : 0.0f;
      wet[0][i] = outputBlock[start + i];
      wet[1][i] = outputBlock[kBlockSize + start + i];
    }
    blockSilentSoFar_ = false;
    position += count;
    if (position == kBlockSize) {
      position = 0;
      engine.processBlock();
      blockSilentSoFar_ = true;
    }
    kernels_.smoothAndMix(inputBlock + start, inputBlock + kBlockSize + start, wet[0], wet[1],
                          out0 != nullptr ? out0 + done : nullptr, out1 != nullptr ? out1 + done : nullptr,
                          count, mix_, gain_);
    done += count;
  }
  engine.setBlockPosition(position);
}

bool BlockAdapter::silentStretch(const ConvolutionEngine& engine, const float* in0, const float* in1,
                                 int from, int count) const {
  // Settled values stay where they are: each step lands on the target again.
  if (mix_.current != mix_.target || gain_.current != gain_.target) return false;
  if (!engine.outputBlockSilent()) return false;
  return (in0 == nullptr || isSilent(in0 + from, count)) && (in1 == nullptr || isSilent(in1 + from, count));
}

}  // namespace tessary
