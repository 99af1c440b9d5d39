/*
 * Transforms real blocks of a power-of-two size N by treating the samples as N/2 complex pairs,
 * and cuts both directions into passes that a caller can run one at a time. The constructor builds
 * the tables that the passes only read. A pass keeps its intermediate values in the caller's Work,
 * so passes run in ascending order on the same Work, while forward and inverse run them all at
 * once on the object's own buffers and so must not overlap on one object. The cost methods give
 * each pass a relative weight.
 */
#include "engine/real_fft.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace tessary {

namespace {

constexpr double kMinusTwoPi = -6.283185307179586;

// Mirrors the lowest `bits` bits: 3 in 4 bits, 0011, becomes 1100, which is 12. With no bits the
// result is 0.
int reverseBits(int value, int bits) {
  int reversed = 0;
  for (int i = 0; i < bits; ++i)
    if ((value >> i) & 1) reversed |= 1 << (bits - 1 - i);
  return reversed;
}

}  // namespace

// The initialisers build on one another, so the members must be declared in an order that sets
// halfSize_ before chunk_, and both before chunks_. Size 4096 gives halfSize_ 2048, chunk_ 256,
// chunks_ 8 and lateStages_ 3; size 256 gives a single chunk of 128 and no late stages.
RealFft::RealFft(int size, const simd::Kernels& kernels)
    : size_(size),
      halfSize_(size / 2),
      chunk_(std::min(halfSize_, 256)),
      chunks_(halfSize_ / chunk_),
      lateStages_(0),
      bitReverse_(static_cast<std::size_t>(halfSize_)),
      realCos_(static_cast<std::size_t>(halfSize_ + 1)),
      realSin_(realCos_.size()),
      workRe_(static_cast<std::size_t>(halfSize_)),
      workIm_(workRe_.size()),
      stageTwiddleRe_(static_cast<std::size_t>(std::max(halfSize_ - 1, 1))),
      stageTwiddleIm_(stageTwiddleRe_.size()),
      kernels_(kernels) {
  assert(size >= 2 && (size & (size - 1)) == 0);
  const int m = halfSize_;

  int bits = 0;
  while ((1 << bits) < m) ++bits;
  while ((chunk_ << lateStages_) < m) ++lateStages_;
  for (int j = 0; j < m; ++j) bitReverse_[j] = reverseBits(j, bits);

  // The complex table is needed only to lay out the stage twiddles.
  std::vector<float> complexCos(static_cast<std::size_t>(std::max(m / 2, 1)));
  std::vector<float> complexSin(complexCos.size());
  for (int k = 0; k < m / 2; ++k) {
    const double angle = k * kMinusTwoPi / m;
    complexCos[k] = static_cast<float>(std::cos(angle));
    complexSin[k] = static_cast<float>(std::sin(angle));
  }
  for (int k = 0; k <= m; ++k) {
    const double angle = k * kMinusTwoPi / size;
    realCos_[k] = static_cast<float>(std::cos(angle));
    realSin_[k] = static_cast<float>(std::sin(angle));
  }

  // The stage joining runs of `half` values keeps its twiddles at offset half − 1, so the stages
  // pack without gaps into m − 1 entries. For m = 8 and half = 2 the stride is 2, and table
  // entries 0 and 2 land at positions 1 and 2.
  for (int half = 1; half < m; half *= 2) {
    const int stride = m / (2 * half);
    for (int n = 0; n < half; ++n) {
      stageTwiddleRe_[half - 1 + n] = complexCos[n * stride];
      stageTwiddleIm_[half - 1 + n] = complexSin[n * stride];
    }
  }
}

void RealFft::forward(const float* input, float* outRe, float* outIm) {
  const Work work{workRe_.data(), workIm_.data()};
  for (int pass = 0; pass < forwardPasses(); ++pass)
    forwardPass(pass, input, input + halfSize_, work, outRe, outIm);
}

void RealFft::inverse(const float* inRe, const float* inIm, float* output) {
  const Work work{workRe_.data(), workIm_.data()};
  for (int pass = 0; pass < inversePasses(); ++pass) inversePass(pass, inRe, inIm, work, output, 0);
}

// The input is read only in the chunk passes and the spectrum written only in the last, so the
// input must stay unchanged until every chunk is gathered.
void RealFft::forwardPass(int pass, const float* firstHalf, const float* secondHalf, Work work, float* outRe,
                          float* outIm) const {
  const int m = halfSize_;
  float* zRe = work.re;
  float* zIm = work.im;
  if (pass < chunks_) {
    // Bit reversal is its own inverse: position q takes sample pair
    // bitReverse[q]. An even q reverses to the first half; q + 1 to the pair
    // M/2 later, the same place in the second half.
    const int begin = pass * chunk_;
    if (m == 1) {
      zRe[0] = firstHalf[0];
      zIm[0] = secondHalf[0];
    }
    for (int q = begin; q + 1 < begin + chunk_; q += 2) {
      const int j = 2 * bitReverse_[q];
      zRe[q] = firstHalf[j];
      zIm[q] = firstHalf[j + 1];
      zRe[q + 1] = secondHalf[j];
      zIm[q + 1] = secondHalf[j + 1];
    }
    kernels_.forwardStages(zRe + begin, zIm + begin, chunk_, stageTwiddleRe_.data(), stageTwiddleIm_.data());
  } else if (pass < chunks_ + lateStages_) {
    kernels_.forwardStage(zRe, zIm, m, chunk_ << (pass - chunks_), stageTwiddleRe_.data(),
                          stageTwiddleIm_.data());
  } else {
    // Bins 0 and m are purely real: the sum and the difference of the even-sample and odd-sample
    // totals.
    outRe[0] = zRe[0] + zIm[0];
    outIm[0] = 0.0f;
    outRe[m] = zRe[0] - zIm[0];
    outIm[m] = 0.0f;
    kernels_.unpack(zRe, zIm, realCos_.data(), realSin_.data(), m, outRe, outIm);
  }
}

void RealFft::inversePass(int pass, const float* inRe, const float* inIm, Work work, float* output,
                          int firstSample) const {
  const int m = halfSize_;
  float* zRe = work.re;
  float* zIm = work.im;
  if (pass == 0) {
    kernels_.pack(inRe, inIm, realCos_.data(), realSin_.data(), bitReverse_.data(), m, zRe, zIm);
  } else if (pass <= chunks_) {
    const int begin = (pass - 1) * chunk_;
    kernels_.inverseStages(zRe + begin, zIm + begin, chunk_, stageTwiddleRe_.data(), stageTwiddleIm_.data());
  } else if (pass <= chunks_ + lateStages_) {
    kernels_.inverseStage(zRe, zIm, m, chunk_ << (pass - 1 - chunks_), stageTwiddleRe_.data(),
                          stageTwiddleIm_.data());
  } else {
    // Drops the samples before firstSample and writes the rest from output[0]. firstSample must be
    // even, since an odd one would make the first index −1.
    for (int n = firstSample / 2; n < m; ++n) {
      output[2 * n - firstSample] = zRe[n];
      output[2 * n + 1 - firstSample] = zIm[n];
    }
  }
}

// Costs in tenths of one bin of a multiply-accumulate term, as the counts of
// the vector kernels put them: the gather and the pack move single floats.
int RealFft::chunkCost() const {
  int stages = 0;
  while ((1 << stages) < chunk_) ++stages;
  // Half a chunk of butterflies per stage: for 256, 128 × 8 × 24 = 24576.
  return chunk_ / 2 * stages * 24;
}

int RealFft::forwardPassCost(int pass) const {
  if (pass < chunks_) return chunk_ * 30 + chunkCost();  // the gather, then the stages
  if (pass < chunks_ + lateStages_) return halfSize_ / 2 * 19;
  return halfSize_ * 27;  // the unpack
}

int RealFft::inversePassCost(int pass) const {
  if (pass == 0) return halfSize_ * 40;  // the pack
  if (pass <= chunks_) return chunkCost();
  if (pass <= chunks_ + lateStages_) return halfSize_ / 2 * 19;
  return halfSize_ * 10;  // the copy out
}

}  // namespace tessary
