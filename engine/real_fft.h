#pragma once

#include <vector>

#include "engine/simd.h"

namespace tessary {

// Unscaled real FFT of N points (N a power of two) through a complex FFT of
// M = N/2 points: even samples as real parts, odd samples as imaginary parts,
// radix-2 decimation in time, then the split into the real spectrum. Spectra
// are M + 1 bins (DC .. Nyquist) in separate real and imaginary arrays.
// inverse(forward(x)) = N·x.
//
// The object is stateful (its work vectors): one thread at a time. The engine
// owns one pair for the audio thread, the worker's PartitionPreparer another.
class RealFft {
 public:
  // Any non-real-time thread: fills the tables (allocates).
  explicit RealFft(int size, const simd::Kernels& kernels = simd::fastestKernels());

  // Owner's thread (audio thread for the engine's pair): no allocation, no locks.
  // `input` is N floats; `outRe`/`outIm` are M + 1 floats each. The input is not changed.
  void forward(const float* input, float* outRe, float* outIm);

  // Owner's thread: no allocation, no locks. `inRe`/`inIm` are M + 1 floats
  // each and are not changed; `output` is N floats.
  void inverse(const float* inRe, const float* inIm, float* output);

  int size() const { return size_; }

 private:
  int size_;
  int halfSize_;
  std::vector<int> bitReverse_;  // M entries
  std::vector<float> realCos_;   // M + 1: cos(−2πk/N)
  std::vector<float> realSin_;   // sin(−2πk/N)
  std::vector<float> workRe_;    // M
  std::vector<float> workIm_;    // M
  // The complex twiddles cos(−2πk/M), sin(−2πk/M) for k < M/2, stage by stage
  // (half-span h at entry h − 1, twiddle n of that stage = twiddle n·M/(2h)),
  // so that the butterflies of a stage read them contiguously.
  std::vector<float> stageTwiddleRe_;  // M − 1 (at least 1)
  std::vector<float> stageTwiddleIm_;
  const simd::Kernels& kernels_;
};

}  // namespace tessary
