#pragma once
// The plainest partitioned convolution, as a floor for the engine: the whole IR
// in 128-sample partitions, overlap-save on 256-point frames, every partition
// multiplied every block. Same transform and kernels as the engine, so only
// the partition scheme differs.

#include <vector>

#include "engine/engine_constants.h"
#include "engine/real_fft.h"
#include "engine/simd.h"

namespace tessary::bench {

class UniformConvolver {
 public:
  // `ir` holds `length` samples per channel.
  UniformConvolver(const float* const ir[kChannels], int length);

  // In: 2 × 128 samples (channel 0 then 1). Out: 2 × 128 samples.
  void processBlock(const float* input, float* output);

 private:
  int partitions_;
  RealFft fft_{kShortFftSize};
  const simd::Kernels& kernels_ = simd::fastestKernels();
  std::vector<float> irRe_, irIm_;      // (channel × partitions + k) × 129
  std::vector<float> ringRe_, ringIm_;  // same layout, input spectra
  std::vector<float> frames_;           // per channel: previous and current block
  std::vector<float> sumRe_, sumIm_, scratch_;
  int slot_ = 0;
};

}  // namespace tessary::bench
