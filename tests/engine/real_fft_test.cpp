#include "engine/real_fft.h"

#include <gtest/gtest.h>

#include "tests/support/noise.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace tessary {
namespace {

using testing::noise;

class RealFftSizes : public ::testing::TestWithParam<int> {};

TEST_P(RealFftSizes, ForwardMatchesDoublePrecisionDft) {
  const int n = GetParam();
  const int m = n / 2;
  const std::vector<float> x = noise(n, 7u + static_cast<unsigned>(n));
  std::vector<float> re(static_cast<std::size_t>(m + 1)), im(static_cast<std::size_t>(m + 1));
  RealFft fft(n);
  fft.forward(x.data(), re.data(), im.data());

  // Rounding grows with log2(n) and with the magnitude of a bin (about sqrt(n)).
  const double tolerance = 2e-6 * std::sqrt(static_cast<double>(n)) * std::log2(static_cast<double>(n));
  for (int k = 0; k <= m; ++k) {
    double sumRe = 0.0, sumIm = 0.0;
    for (int t = 0; t < n; ++t) {
      const double angle = -2.0 * std::numbers::pi * static_cast<double>(k) * t / n;
      sumRe += x[t] * std::cos(angle);
      sumIm += x[t] * std::sin(angle);
    }
    ASSERT_NEAR(re[k], sumRe, tolerance) << "bin " << k;
    ASSERT_NEAR(im[k], sumIm, tolerance) << "bin " << k;
  }
  EXPECT_EQ(im[0], 0.0f);
  EXPECT_EQ(im[m], 0.0f);
}

TEST_P(RealFftSizes, InverseOfForwardIsNTimesTheInput) {
  const int n = GetParam();
  const std::vector<float> x = noise(n, 11u + static_cast<unsigned>(n));
  std::vector<float> re(static_cast<std::size_t>(n / 2 + 1)), im(re.size()),
      back(static_cast<std::size_t>(n));
  RealFft fft(n);
  fft.forward(x.data(), re.data(), im.data());
  const std::vector<float> keptRe = re, keptIm = im;
  fft.inverse(re.data(), im.data(), back.data());

  EXPECT_EQ(re, keptRe) << "inverse changed its input";
  EXPECT_EQ(im, keptIm);
  const double tolerance = 4e-6 * n * std::log2(static_cast<double>(n));
  for (int t = 0; t < n; ++t)
    ASSERT_NEAR(back[t], static_cast<double>(n) * x[t], tolerance) << "sample " << t;
}

INSTANTIATE_TEST_SUITE_P(Sizes, RealFftSizes, ::testing::Values(2, 4, 8, 16, 256, 4096));

TEST(RealFft, ImpulseGivesFlatSpectrum) {
  std::vector<float> x(256, 0.0f), re(129), im(129);
  x[0] = 1.0f;
  RealFft fft(256);
  fft.forward(x.data(), re.data(), im.data());
  for (int k = 0; k <= 128; ++k) {
    EXPECT_NEAR(re[k], 1.0f, 1e-6f) << k;
    EXPECT_NEAR(im[k], 0.0f, 1e-6f) << k;
  }
}

}  // namespace
}  // namespace tessary
