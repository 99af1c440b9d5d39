#pragma once
// The one Catmull-Rom interpolation of the system: the resampler and the pitch
// step of IR shaping both read between samples with it, so their results agree.

#include <cmath>

namespace tessary {

// Value of `a` (length `m`, zero outside 0..m-1) at fractional position `p`.
// Called from the worker thread; pure.
inline float cubicInterpolate(const float* a, int m, double p) {
  const double base = std::floor(p);
  const auto i = static_cast<long>(base);
  const auto d = static_cast<float>(p - base);
  auto at = [a, m](long j) { return (j < 0 || j >= m) ? 0.0f : a[j]; };
  const float l = at(i - 1);
  const float h = at(i);
  const float g = at(i + 1);
  const float f = at(i + 2);
  const float c3 = 3.0f * (h - g) + f - l;
  const float c2 = 2.0f * l - 5.0f * h + 4.0f * g - f;
  const float c1 = g - l;
  return std::fma(0.5f * d, std::fma(d, std::fma(d, c3, c2), c1), h);
}

}  // namespace tessary
