// The resampler against a double-precision running mean and Catmull-Rom
// evaluation written out here, plus its lengths and the properties that make
// it sound right: constants and ramps survive, averaging is centred.

#include "irprep/resampler.h"

#include <gtest/gtest.h>

#include "tests/support/noise.h"

#include <cmath>
#include <vector>

namespace tessary {
namespace {

using testing::noise;

double catmullRom(const std::vector<double>& a, double p) {
  const auto i = static_cast<long>(std::floor(p));
  const double d = p - static_cast<double>(i);
  auto at = [&a](long j) { return j < 0 || j >= static_cast<long>(a.size()) ? 0.0 : a[j]; };
  const double l = at(i - 1), h = at(i), g = at(i + 1), f = at(i + 2);
  return h + 0.5 * d * ((g - l) + d * ((2 * l - 5 * h + 4 * g - f) + d * (3 * (h - g) + f - l)));
}

std::vector<double> referenceResample(const std::vector<float>& source, std::size_t length, double sourceRate,
                                      double destinationRate) {
  const double r = sourceRate / destinationRate;
  std::vector<double> filtered(source.begin(), source.end());
  double offset = 0.0;
  if (r > 1.0) {
    const long width = static_cast<long>(std::ceil(r));
    for (long j = 0; j < static_cast<long>(source.size()); ++j) {
      double sum = 0.0;
      long terms = 0;
      for (long k = std::max(0L, j - width + 1); k <= j; ++k, ++terms) sum += source[k];
      filtered[j] = sum / static_cast<double>(terms);
    }
    offset = static_cast<double>(width - 1) * 0.5;
  }
  std::vector<double> out(length);
  for (std::size_t k = 0; k < length; ++k) out[k] = catmullRom(filtered, static_cast<double>(k) * r + offset);
  return out;
}

TEST(Resampler, OutputLengths) {
  const struct {
    std::size_t sourceLength;
    double sourceRate, destinationRate;
    int maxLength;
    std::size_t expected;
  } cases[] = {
      {1000, 44100, 48000, 1 << 20, 1088},  // floor(1000 / 0.91875)
      {1000, 96000, 48000, 1 << 20, 500},
      {1000, 48000, 44100, 1 << 20, 918},
      {1000, 48000, 48000, 300, 300},
      {1000, 48000, 48000, 5000, 1000},
      {264604, 44100, 48000, 288000, 288000},  // six seconds and four samples, cut
      {0, 44100, 48000, 1 << 20, 1},           // an empty source still gives one zero
      {3, 192000, 8000, 1 << 20, 1},
      {1000, 44100, 48000, 0, 1},
      {1000, 0, 48000, 100, 100},  // no meaningful rate: silence
      {1000, 44100, 0, 100, 1},
  };
  for (const auto& c : cases) {
    std::vector<float> out{9.0f, 9.0f};
    resampleChannel(std::vector<float>(c.sourceLength, 0.25f), c.maxLength, out, c.sourceRate,
                    c.destinationRate);
    EXPECT_EQ(out.size(), c.expected) << c.sourceLength << " samples " << c.sourceRate << " -> "
                                      << c.destinationRate << " max " << c.maxLength;
    if (c.sourceRate == 0 || c.destinationRate == 0) {
      EXPECT_EQ(out, std::vector<float>(out.size(), 0.0f));
    }
  }
}

TEST(Resampler, EqualRatesCopy) {
  const std::vector<float> source = noise(777, 1);
  std::vector<float> out;
  resampleChannel(source, 10000, out, 48000.0, 48000.0);
  EXPECT_EQ(out, source);
  resampleChannel(source, 100, out, 44100.0, 44100.0);
  EXPECT_EQ(out, std::vector<float>(source.begin(), source.begin() + 100));
}

TEST(Resampler, MatchesDoublePrecisionReference) {
  const std::vector<float> source = noise(5000, 7);
  const struct {
    double sourceRate, destinationRate;
  } cases[] = {{44100, 48000},  {22050, 96000}, {96000, 48000}, {48000, 44100},
               {192000, 44100}, {88200, 48000}, {8000, 48000}};
  for (const auto& c : cases) {
    std::vector<float> out;
    resampleChannel(source, 1 << 20, out, c.sourceRate, c.destinationRate);
    const std::vector<double> want = referenceResample(source, out.size(), c.sourceRate, c.destinationRate);
    double worst = 0.0;
    for (std::size_t k = 0; k < out.size(); ++k) {
      worst = std::max(worst, std::fabs(out[k] - want[k]));
    }
    EXPECT_LT(worst, 2e-6) << c.sourceRate << " -> " << c.destinationRate;
  }
}

TEST(Resampler, HalvingAveragesPairsCentred) {
  // 96 kHz to 48 kHz: W = 2, means of pairs read at 2k + 0.5. On a ramp the
  // mean of j-1 and j is j - 0.5, so the centred read lands back on the ramp.
  std::vector<float> ramp(400);
  for (std::size_t j = 0; j < ramp.size(); ++j) ramp[j] = static_cast<float>(j) * 0.001f;
  std::vector<float> out;
  resampleChannel(ramp, 1 << 20, out, 96000.0, 48000.0);
  ASSERT_EQ(out.size(), 200u);
  for (std::size_t k = 1; k + 2 < out.size(); ++k) {
    EXPECT_NEAR(out[k], ramp[2 * k], 1e-6) << k;
  }
  // Alternating samples cancel in every pair: the Nyquist tone of the old rate is gone.
  std::vector<float> alternating(400);
  for (std::size_t j = 0; j < alternating.size(); ++j) alternating[j] = j % 2 ? 1.0f : -1.0f;
  resampleChannel(alternating, 1 << 20, out, 96000.0, 48000.0);
  for (std::size_t k = 1; k + 2 < out.size(); ++k) EXPECT_NEAR(out[k], 0.0f, 1e-6) << k;
}

TEST(Resampler, RaisingKeepsConstants) {
  const std::vector<float> ones(1000, 1.0f);
  std::vector<float> out;
  resampleChannel(ones, 1 << 20, out, 44100.0, 48000.0);
  ASSERT_EQ(out.size(), 1088u);
  // Away from the ends, where the zeros outside the source take part, a
  // constant stays exactly that constant.
  for (std::size_t k = 2; k < 1085; ++k) ASSERT_NEAR(out[k], 1.0f, 1e-6) << k;
  EXPECT_NE(out.back(), 1.0f);
}

}  // namespace
}  // namespace tessary
