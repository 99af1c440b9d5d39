#include "engine/real_fft.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace tessary {

namespace {

constexpr double kMinusTwoPi = -6.283185307179586;

int reverseBits(int value, int bits) {
  int reversed = 0;
  for (int i = 0; i < bits; ++i)
    if ((value >> i) & 1) reversed |= 1 << (bits - 1 - i);
  return reversed;
}

}  // namespace

RealFft::RealFft(int size, const simd::Kernels& kernels)
    : size_(size),
      halfSize_(size / 2),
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

  for (int half = 1; half < m; half *= 2) {
    const int stride = m / (2 * half);
    for (int n = 0; n < half; ++n) {
      stageTwiddleRe_[half - 1 + n] = complexCos[n * stride];
      stageTwiddleIm_[half - 1 + n] = complexSin[n * stride];
    }
  }
}

void RealFft::forward(const float* input, float* outRe, float* outIm) {
  const int m = halfSize_;
  float* zRe = workRe_.data();
  float* zIm = workIm_.data();
  for (int j = 0; j < m; ++j) {
    zRe[bitReverse_[j]] = input[2 * j];
    zIm[bitReverse_[j]] = input[2 * j + 1];
  }
  kernels_.forwardStages(zRe, zIm, m, stageTwiddleRe_.data(), stageTwiddleIm_.data());

  outRe[0] = zRe[0] + zIm[0];
  outIm[0] = 0.0f;
  outRe[m] = zRe[0] - zIm[0];
  outIm[m] = 0.0f;
  kernels_.unpack(zRe, zIm, realCos_.data(), realSin_.data(), m, outRe, outIm);
}

void RealFft::inverse(const float* inRe, const float* inIm, float* output) {
  const int m = halfSize_;
  float* zRe = workRe_.data();
  float* zIm = workIm_.data();
  kernels_.pack(inRe, inIm, realCos_.data(), realSin_.data(), bitReverse_.data(), m, zRe, zIm);
  kernels_.inverseStages(zRe, zIm, m, stageTwiddleRe_.data(), stageTwiddleIm_.data());
  for (int n = 0; n < m; ++n) {
    output[2 * n] = zRe[n];
    output[2 * n + 1] = zIm[n];
  }
}

}  // namespace tessary
