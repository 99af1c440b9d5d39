/*
 * Checks the biquad runner and its stereo cascade against independently written recursions. One
 * test allows a small error against a double-precision pass; the others demand identical bits,
 * first against a fused float recursion spelled out here, then between the cascade and separate
 * passes. The filters work in place, so each test copies its noise before running them. Noise
 * comes from fixed arguments, and left and right get different ones, so a mix-up of channels would
 * show.
 */
#include "irprep/biquad.h"

#include <gtest/gtest.h>

#include "tests/support/noise.h"

#include <cmath>
#include <vector>

namespace tessary {
namespace {

using testing::noise;

// A direct-form-I pass in double precision, the textbook recursion.
std::vector<double> referencePass(const BiquadCoefficients& c, const std::vector<double>& x) {
  std::vector<double> y(x.size());
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (std::size_t n = 0; n < x.size(); ++n) {
    // The feedback products are added, so c1 and c2 must already carry the sign that a textbook
    // denominator would subtract.
    y[n] = c.b0 * x[n] + c.b1 * x1 + c.b2 * x2 + c.c1 * y1 + c.c2 * y2;
    // The older value moves first; swapping these two lines would put x[n] into both delays. The y
    // pair follows the same order.
    x2 = x1;
    x1 = x[n];
    y2 = y1;
    y1 = y[n];
  }
  return y;
}

TEST(Biquad, SinglePassMatchesTheDoubleRecursion) {
  const double w = angularFrequency(1000.0, 48000.0);
  const BiquadCoefficients filters[] = {highPassCoefficients(w), lowPassCoefficients(w),
                                        lowShelfCoefficients(9.0, w), highShelfCoefficients(-9.0, w),
                                        peakCoefficients(12.0, w, 3.0)};
  const auto input = noise(4000, 1);
  for (const auto& c : filters) {
    std::vector<float> y = input;
    runBiquad(c, y);
    const auto expected = referencePass(c, std::vector<double>(input.begin(), input.end()));
    for (std::size_t n = 0; n < y.size(); ++n) ASSERT_NEAR(y[n], expected[n], 1e-4) << n;
  }
}

// The recursion exactly as documented: ((((b1·x1) + b0·x0) + b2·x2) + c1·y1) + c2·y2,
// each addition fused with its product. Whatever copy of the loop the CPU
// runs must give these very bits.
TEST(Biquad, PassFollowsTheDocumentedFmaGrouping) {
  const BiquadCoefficients c = peakCoefficients(-7.0, angularFrequency(250.0, 48000.0), 0.8);
  const auto input = noise(5000, 4);
  std::vector<float> expected(input.size());
  float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (std::size_t n = 0; n < input.size(); ++n) {
    // Only this first product is rounded by itself; every later step rounds once for product and
    // sum together. Starting from b0 instead could change the last bit and fail the exact
    // comparison below.
    float y = c.b1 * x1;
    y = std::fma(c.b0, input[n], y);
    y = std::fma(c.b2, x2, y);
    y = std::fma(c.c1, y1, y);
    y = std::fma(c.c2, y2, y);
    expected[n] = y;
    x2 = x1;
    x1 = input[n];
    y2 = y1;
    y1 = y;
  }
  std::vector<float> y = input;
  runBiquad(c, y);
  EXPECT_EQ(y, expected);
}

// The cascade only reorders independent work: it must give the very samples
// of one runBiquad pass per stage and channel.
TEST(Biquad, CascadeIsBitIdenticalToSeparatePasses) {
  const double fs = 44100.0;
  const std::vector<BiquadCoefficients> all = {highPassCoefficients(angularFrequency(80.0, fs)),
                                               highPassCoefficients(angularFrequency(80.0, fs)),
                                               lowPassCoefficients(angularFrequency(7000.0, fs)),
                                               lowPassCoefficients(angularFrequency(7000.0, fs)),
                                               lowShelfCoefficients(-3.0, angularFrequency(800.0, fs)),
                                               highShelfCoefficients(3.0, angularFrequency(800.0, fs)),
                                               lowShelfCoefficients(7.0, angularFrequency(120.0, fs)),
                                               highShelfCoefficients(-5.0, angularFrequency(9000.0, fs)),
                                               peakCoefficients(4.0, angularFrequency(3000.0, fs), 0.7)};
  // With 0 stages the expected channels stay plain noise, so the cascade must leave its input
  // untouched. The largest count, 9, equals all.size(); a larger one would make the span run past
  // the vector.
  for (std::size_t count : {0u, 1u, 2u, 3u, 8u, 9u}) {
    SCOPED_TRACE(count);
    const std::span<const BiquadCoefficients> stages(all.data(), count);
    std::vector<float> left = noise(3001, 2), right = noise(3001, 3);
    std::vector<float> expectL = left, expectR = right;
    for (const auto& c : stages) {
      runBiquad(c, expectL);
      runBiquad(c, expectR);
    }
    runBiquadCascade(stages, left, right);
    EXPECT_EQ(left, expectL);
    EXPECT_EQ(right, expectR);
  }
}

}  // namespace
}  // namespace tessary
