#pragma once
// The block adapter around the engine: the effect's audio callback, which turns host
// blocks of any length into the engine's fixed 128-sample blocks and mixes the wet
// signal with the dry one.

#include "engine/convolution_engine.h"
#include "engine/simd.h"
#include "engine/smoothed_value.h"

namespace tessary {

// The host's audio buffers for one call, as the host gave them.
struct HostBuffers {
  const float* const* inputs = nullptr;
  float* const* outputs = nullptr;
  int inputCount = 0;
  int outputCount = 0;
  int length = 0;  // samples per channel in this call
};

// Collects host samples of any block length into the engine's 128-sample input block, runs processBlock on
// each full block, and mixes the wet signal (128 samples late) with the dry input by the smoothed mix, scaled
// by the smoothed master gain. The caller owns the engine and hands in plain targets (linear gain, wet
// proportion 0..1).
class BlockAdapter {
 public:
  // Any non-real-time thread: smoothing off, every value 0.
  explicit BlockAdapter(const simd::Kernels& kernels = simd::fastestKernels()) : kernels_(kernels) {}

  // Audio thread, or the dispatcher thread on resume (never during process):
  // both coefficients from the rate, a 30 ms time constant.
  void setSampleRate(double sampleRate);

  // Same threads as setSampleRate: jump to the targets without smoothing.
  void snap(float gainTarget, float mixTarget);

  // Audio thread only: no allocation, no locks, no system calls.
  void process(ConvolutionEngine& engine, float gainTarget, float mixTarget, const HostBuffers& channels);

  const SmoothedValue& gain() const { return gain_; }
  const SmoothedValue& mix() const { return mix_; }

 private:
  // True when `count` samples from `from` of both inputs are silent, the
  // engine's wet block is silent and both smoothed values have settled.
  bool silentStretch(const ConvolutionEngine& engine, const float* in0, const float* in1, int from,
                     int count) const;

  SmoothedValue gain_;
  SmoothedValue mix_;
  // Every sample the engine's current block got so far came from a silent
  // stretch (a reset, which zeroes the block, keeps it true).
  bool blockSilentSoFar_ = true;
  const simd::Kernels& kernels_;
};

// Any thread, no allocation: the one-pole coefficient for a 30 ms time
// constant at `sampleRate`; 1.0 (no smoothing) when the constant is one
// sample or less.
float smoothingCoefficient(double sampleRate);

}  // namespace tessary
