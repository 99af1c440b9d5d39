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

  // The same transforms in passes of similar cost, so that one can be spread
  // over several blocks: passes 0, 1, ... in order, each touching only its
  // arguments. Between passes the transform lives in `work` (M floats each),
  // which the caller owns; the results are bit for bit those of forward and
  // inverse. Owner's thread: no allocation, no locks.
  struct Work {
    float* re;
    float* im;
  };
  int forwardPasses() const { return chunks_ + lateStages_ + 1; }
  int inversePasses() const { return chunks_ + lateStages_ + 2; }
  // The N input samples are `firstHalf` (0 .. M − 1) then `secondHalf`; the
  // last pass writes the M + 1 bins.
  void forwardPass(int pass, const float* firstHalf, const float* secondHalf, Work work, float* outRe,
                   float* outIm) const;
  // The first pass reads the M + 1 bins; the last writes samples
  // `firstSample` (even) .. N − 1 to output[0 ..].
  void inversePass(int pass, const float* inRe, const float* inIm, Work work, float* output,
                   int firstSample) const;
  // What a pass costs, in tenths of one bin of a multiply-accumulate term, for
  // planning how to spread the passes.
  int forwardPassCost(int pass) const;
  int inversePassCost(int pass) const;

 private:
  int chunkCost() const;

  int size_;
  int halfSize_;
  // The first stages run chunk by chunk (a stage of half-span h < chunk
  // touches one chunk only), the later ones a stage at a time.
  int chunk_;
  int chunks_;
  int lateStages_;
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
