// Decay time from the energy decay curve, against responses of known decay.

#include "tools/audio/decay_analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace tessary {
namespace {

constexpr double kRate = 48000.0;

// Noise under an exponential envelope falling 60 dB in `rt60` seconds.
std::vector<float> decayingNoise(double rt60, double seconds, uint32_t seed = 1) {
  std::vector<float> out(size_t(seconds * kRate));
  for (size_t i = 0; i < out.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    const double white = double(seed >> 8) / double(1u << 24) * 2.0 - 1.0;
    out[i] = float(white * std::pow(10.0, -3.0 * double(i) / kRate / rt60));
  }
  return out;
}

TEST(DecayAnalysis, FindsTheDecayTimeOfExponentialDecays) {
  for (double rt60 : {0.3, 1.2, 3.0}) {
    const std::vector<std::vector<float>> channels = {decayingNoise(rt60, rt60 * 1.6, 1),
                                                      decayingNoise(rt60, rt60 * 1.6, 2)};
    const std::vector<double> curve = energyDecayCurve(channels);
    EXPECT_NEAR(curve[0], 0.0, 1e-9);
    for (size_t i = 1; i < curve.size(); ++i) ASSERT_LE(curve[i], curve[i - 1]);
    const DecayTime decay = estimateDecay(curve, kRate);
    ASSERT_TRUE(decay.t20 && decay.t30) << rt60;
    EXPECT_NEAR(decay.t20->rt60Seconds, rt60, rt60 * 0.05);
    EXPECT_NEAR(decay.t30->rt60Seconds, rt60, rt60 * 0.05);
    EXPECT_NEAR(decay.best()->rt60Seconds, decay.t30->rt60Seconds, 1e-12);
    EXPECT_TRUE(decay.exponential()) << rt60;
  }
}

// A line fitted to the top of a curve says nothing about where the curve ends:
// the decay time is given only where the line and the curve tell the same story.
TEST(DecayAnalysis, OnlyACurveCloseToALineIsExponential) {
  const auto cut = [](std::vector<float> samples, double seconds) {
    samples.resize(size_t(seconds * kRate));
    return samples;
  };
  const struct {
    const char* what;
    std::vector<float> response;
    bool exponential;
  } cases[] = {
      // As an IR length envelope leaves a slow room: T30 says 30 s, the curve is 60 dB down before 2.5 s.
      {"slow decay cut at 2.5 s", cut(decayingNoise(30.0, 3.0), 2.5), false},
      // No -60 dB crossing to compare with: the curve bends far off any line.
      {"50 ms of steady noise", cut(decayingNoise(1e9, 0.05), 0.05), false},
      {"1 s decay cut at 1.5 s", cut(decayingNoise(1.0, 1.6), 1.5), true},
  };
  for (const auto& c : cases) {
    const DecayTime decay = estimateDecay(energyDecayCurve({c.response}), kRate);
    ASSERT_TRUE(decay.best()) << c.what;
    EXPECT_EQ(decay.exponential(), c.exponential)
        << c.what << ": line -60 dB at " << decay.best()->sixtyDownSeconds << " s, curve at "
        << decay.sixtyDownSeconds.value_or(-1.0) << " s, residual " << decay.best()->residualDb << " dB";
  }
}

TEST(DecayAnalysis, ShortOrFlatResponsesHaveNoDecayTime) {
  // A single impulse: the curve drops from 0 dB to nothing at once.
  const DecayTime impulse = estimateDecay(energyDecayCurve({{1.0f, 0.0f, 0.0f}}), kRate);
  EXPECT_FALSE(impulse.best());
  EXPECT_TRUE(energyDecayCurve({}).empty());
  const DecayTime silent = estimateDecay(energyDecayCurve({std::vector<float>(1000, 0.0f)}), kRate);
  EXPECT_FALSE(silent.best());
}

}  // namespace
}  // namespace tessary
