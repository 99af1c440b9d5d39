// The built-in IRs against an independent double-precision rendering of their
// recipes, plus the facts a listener relies on: lengths, stereo, determinism,
// the early reflections of "Lab Room" and the gaps of "Tape Echo".

#include "irprep/builtin_ir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tessary {
namespace {

constexpr double kRate = 48000.0;

// The recipes' time base and constants are single-precision values; the
// reference keeps those values but does all its arithmetic in double, so any
// difference beyond rounding is a fault in the recipe.
double f32(float value) { return static_cast<double>(value); }

// Renders channel c (0 or 1) of recipe g, which must be below 12 because it indexes kSeconds. The
// filter states s and s2 start at zero and carry over from sample to sample, so samples have to be
// computed in order.
std::vector<double> referenceChannel(unsigned g, int c, double rate) {
  const auto fs = static_cast<float>(rate);
  static const float kSeconds[] = {2.4f, 3.2f, 0.7f, 2.0f, 3.0f, 2.6f, 0.06f, 0.05f, 1.6f, 2.2f, 3.2f, 0.45f};
  const int n = g == 3 ? static_cast<int>(fs + fs) : static_cast<int>(fs * kSeconds[g]);
  const double T = f32(static_cast<float>(n) / fs);
  // Unsigned arithmetic wraps modulo 2^32, which the seed relies on. Both g and c enter it, giving
  // the two channels of a recipe different noise.
  std::uint32_t noise = g * 1401181143u + static_cast<std::uint32_t>(c) * 1810039509u - 626614964u;
  double s = 0.0;
  double s2 = 0.0;
  std::vector<double> out(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    // The state advances before it is used and does so once per sample, even in recipes that
    // ignore u, so sample i corresponds to i + 1 steps.
    noise = noise * 1664525u + 1013904223u;
    // Keeps the upper 24 bits and maps them to [-1, 1): 0 gives -1, and 16777215 gives 1 - 2^-23.
    const double u = static_cast<double>(noise >> 8) / 8388608.0 - 1.0;
    const double t = f32(static_cast<float>(i) / fs);
    double x = 0.0;
    switch (g) {
      case 0:
        // The one-pole coefficient slides from 0.85 at t = 0 towards 0.05 at t = T, so the noise
        // gets darker as the tail runs out.
        s += (1.0 - (0.15 + 0.8 * t / T)) * (u - s);
        x = s * std::exp(-2.9 * t);
        break;
      case 1:
        s += 0.35 * (u - s);
        // Uses the s updated on the line above; taking the previous s would add a sample of delay
        // between the two poles.
        s2 += 0.5 * (s - s2);
        x = s2 * (1.0 - std::exp(-18.0 * t)) * std::exp(-2.0 * t) * 1.6;
        break;
      case 2: {
        x = u * std::exp(-11.0 * t) * 0.7;
        const double h = f32(fs * 0.0031f);
        for (int k = 1; k <= 7; ++k) {
          // Truncation picks the tap's sample. At 48 kHz h is about 148.8, so k = 1 lands on 148
          // for channel 0 and, with the factor 1.37, on 203 for channel 1.
          if (i == static_cast<int>((1.0 + 0.37 * c) * h * k)) x += 0.8 / k;
        }
        break;
      }
      case 3: {
        // Time restarts every 61 ms, and with it the phase of the sweep. The phase in cycles is p
        // * (300 + 2600 q^2), whose slope is 300 + 7800 q^2, so each sweep climbs from 300 Hz to
        // about 8100 Hz.
        const double p = std::fmod(t, f32(0.061f));
        const double q = p / f32(0.061f);
        const double y = std::sin(p * (300.0 + 2600.0 * q * q) * 2.0 * M_PI);
        x = (0.45 * u + 0.55 * y) * std::exp(-2.2 * t) * 0.6;
        break;
      }
      case 4: {
        const int period = static_cast<int>(fs * 0.375f);
        const int burst = static_cast<int>(fs * 0.004f);
        const int e = i / period;
        const int k = i % period;
        // Each echo starts at full burst level and ramps down linearly, scaled by 0.62 per echo:
        // the third one (e = 2) starts at about 0.38. Outside the burst v is zero and the filter
        // just decays.
        const double v = k < burst ? (1.0 - static_cast<double>(k) / burst) * u * std::pow(0.62, e) : 0.0;
        // The coefficient shrinks with each echo and stays positive over the three seconds: the
        // last echo, e = 7, still has 0.06.
        s += (0.55 - 0.07 * e) * (v - s);
        x = 2.5 * s;
        break;
      }
      case 5:
        s += 0.4 * (u - s);
        // The level grows towards the end, from about exp(-6.76) = 0.001 at the start, and a
        // linear ramp over the last 20 ms takes it back towards zero.
        x = (t < T - f32(0.02f) ? 1.0 : (T - t) / 0.02) * s * std::exp(-2.6 * (T - t));
        break;
      case 6: {
        const double m = 0.4 * std::sin(2 * M_PI * 1800 * t) + 0.6 * std::sin(2 * M_PI * 110 * t) +
                         0.25 * std::sin(2 * M_PI * 3300 * t);
        // The unit impulse enters only at i = 0, where the sines are all zero, so the first sample
        // is exactly the coefficient, 0.45.
        s += 0.45 * ((i == 0 ? 1.0 : 0.0) + std::exp(-160.0 * t) * m - s);
        x = s;
        break;
      }
      case 7:
        x = 0.5 * std::exp(-500.0 * t) * std::sin(2 * M_PI * 700 * t) +
            std::exp(-300.0 * t) * std::sin(2 * M_PI * 1400 * t);
        break;
      case 8: {
        // The fundamental is 180 Hz on channel 0 and 187 Hz on channel 1, which moves the partials
        // apart as well.
        const double w = 2 * M_PI * (180 + 7 * c);
        const double m = std::sin(w * t) + 0.6 * std::sin(2.76 * w * t) + 0.4 * std::sin(5.4 * w * t);
        x = 0.3 * u * std::exp(-20.0 * t) + 0.5 * std::exp(-3.5 * t) * m;
        break;
      }
      case 9: {
        x = u * std::exp(-2.6 * t) * 0.45;
        const double b = 1.4 * u;
        // The burst edges are decided on the recipe's own single-precision time.
        const float tf = static_cast<float>(i) / fs;
        const float d = 0.01f * static_cast<float>(c);
        const float centres[] = {0.09f, 0.21f, 0.34f, 0.52f};
        const double gains[] = {1.0, 0.5, 1.0 / 3.0, 0.25};
        for (int k = 0; k < 4; ++k) {
          // Each burst spans 1.5 ms either side of its centre, and channel 1 hears it 10 ms later.
          // The first one covers 88.5 to 91.5 ms on channel 0. A double here could move an edge by
          // a sample and cause a full-size error.
          if (std::fabs(tf - centres[k] - d) < 0.0015f) x += gains[k] * b;
        }
        break;
      }
      case 10:
        s += 0.25 * (u - s);
        // Here c is a phase offset of one radian on the 1760 Hz partial alone; the noise part
        // differs through the seed.
        x = (1.0 - std::exp(-4.0 * t)) * std::exp(-1.3 * t) *
            (0.12 * std::sin(2 * M_PI * 1760 * t + c) + 0.8 * s + 0.08 * std::sin(2 * M_PI * 2637 * t));
        break;
      case 11:
        s += 0.5 * (u - s);
        // From 0.38 s on, the filtered noise is cut off quickly: after the remaining 70 ms the
        // factor is about exp(-8.4) = 0.0002.
        x = t < f32(0.38f) ? 0.8 * s : s * std::exp(-120.0 * (t - f32(0.38f)));
        break;
    }
    out[static_cast<std::size_t>(i)] = x;
  }
  return out;
}

struct Rendered {
  std::vector<float> left;
  std::vector<float> right;
};

Rendered render(unsigned generator, double rate = kRate) {
  Rendered ir;
  generateBuiltinIr(generator, ir.left, ir.right, rate);
  return ir;
}

TEST(BuiltinIr, LengthsAt48kHz) {
  // N = (int)(fs * factor) in single precision: 2.6f lies just below 2.6, so
  // "Psychic Swell" is one sample short of 124800.
  const struct {
    // Indices 12 and 1000 lie past the last recipe and must both give one second, 48000 samples.
    unsigned generator;
    std::size_t length;
  } cases[] = {{0, 115200}, {1, 153600}, {2, 33600},  {3, 96000},   {4, 144000}, {5, 124799}, {6, 2880},
               {7, 2400},   {8, 76800},  {9, 105600}, {10, 153600}, {11, 21600}, {12, 48000}, {1000, 48000}};
  for (const auto& c : cases) {
    const Rendered ir = render(c.generator);
    EXPECT_EQ(ir.left.size(), c.length) << "generator " << c.generator;
    EXPECT_EQ(ir.right.size(), c.length) << "generator " << c.generator;
  }
}

TEST(BuiltinIr, UnknownGeneratorIsOneSecondOfSilence) {
  const Rendered ir = render(12, 44100.0);
  ASSERT_EQ(ir.left.size(), 44100u);
  EXPECT_TRUE(std::all_of(ir.left.begin(), ir.left.end(), [](float x) { return x == 0.0f; }));
  EXPECT_TRUE(std::all_of(ir.right.begin(), ir.right.end(), [](float x) { return x == 0.0f; }));
}

TEST(BuiltinIr, EveryGeneratorFollowsItsRecipe) {
  for (double rate : {44100.0, 48000.0}) {
    // Sweeping both rates matters because lengths, tap positions and burst edges are all truncated
    // from products with the rate.
    for (unsigned g = 0; g < static_cast<unsigned>(kBuiltinIrCount); ++g) {
      const Rendered ir = render(g, rate);
      for (int c = 0; c < 2; ++c) {
        const std::vector<float>& got = c == 0 ? ir.left : ir.right;
        const std::vector<double> want = referenceChannel(g, c, rate);
        ASSERT_EQ(got.size(), want.size()) << "generator " << g;
        double peak = 0.0;
        double worst = 0.0;
        std::size_t worstAt = 0;
        for (std::size_t i = 0; i < want.size(); ++i) {
          peak = std::max(peak, std::fabs(want[i]));
          const double error = std::fabs(static_cast<double>(got[i]) - want[i]);
          if (error > worst) {
            worst = error;
            worstAt = i;
          }
        }
        // Guards the comparison itself: a silent reference would make a small error meaningless.
        EXPECT_GT(peak, 0.01) << "generator " << g;
        // The bound scales with the peak only above 1.0; quieter recipes are held to an absolute
        // 1e-4.
        EXPECT_LT(worst, 1e-4 * std::max(peak, 1.0))
            << "generator " << g << " channel " << c << " rate " << rate << " sample " << worstAt;
      }
    }
  }
}

TEST(BuiltinIr, StereoAndDeterministic) {
  for (unsigned g = 0; g < static_cast<unsigned>(kBuiltinIrCount); ++g) {
    const Rendered first = render(g);
    const Rendered second = render(g);
    // "Cab 4x12" and "Telephone" draw no noise and do not depend on the
    // channel: a speaker and a telephone are mono sources.
    if (g == 6 || g == 7) {
      EXPECT_EQ(first.left, first.right) << "generator " << g;
    } else {
      EXPECT_NE(first.left, first.right) << "generator " << g;
    }
    // Exact equality shows that a render leaves nothing behind, such as advanced noise state, that
    // would alter the next one.
    EXPECT_EQ(first.left, second.left) << "generator " << g;
    EXPECT_EQ(first.right, second.right) << "generator " << g;
  }
}

TEST(BuiltinIr, LabRoomTapsLandOnTheirSamples) {
  const Rendered ir = render(2);
  // These are the truncated multiples of 148.8 and 203.856 samples: the seventh taps, 1041.6 and
  // 1426.99, become 1041 and 1426.
  const std::vector<int> taps[2] = {{148, 297, 446, 595, 744, 892, 1041},
                                    {203, 407, 611, 815, 1019, 1223, 1426}};
  for (int c = 0; c < 2; ++c) {
    const std::vector<float>& out = c == 0 ? ir.left : ir.right;
    // Take the noise floor out again; what is left are the taps alone.
    std::uint32_t noise = 2u * 1401181143u + static_cast<std::uint32_t>(c) * 1810039509u - 626614964u;
    std::vector<int> found;
    std::vector<double> heights;
    for (int i = 0; i < 2000; ++i) {
      noise = noise * 1664525u + 1013904223u;
      const double u = static_cast<double>(noise >> 8) / 8388608.0 - 1.0;
      const double floor = u * std::exp(-11.0 * i / kRate) * 0.7;
      const double excess = static_cast<double>(out[static_cast<std::size_t>(i)]) - floor;
      // The threshold sits far above single-precision rounding and far below the smallest tap, 0.8
      // / 7 = 0.114.
      if (std::fabs(excess) > 1e-3) {
        found.push_back(i);
        heights.push_back(excess);
      }
    }
    EXPECT_EQ(found, taps[c]) << "channel " << c;
    for (std::size_t k = 0; k < heights.size(); ++k) {
      EXPECT_NEAR(heights[k], 0.8 / static_cast<double>(k + 1), 1e-5);
    }
  }
}

TEST(BuiltinIr, TapeEchoCarriesOnlyTheFilterTailBetweenBursts) {
  const Rendered ir = render(4);
  // Period and burst are 0.375 s and 4 ms at 48 kHz; eight periods make up the whole 144000
  // samples.
  constexpr int kPeriod = 18000;
  constexpr int kBurst = 192;
  for (const std::vector<float>* channel : {&ir.left, &ir.right}) {
    const std::vector<float>& out = *channel;
    for (int echo = 0; echo < 8; ++echo) {
      const int start = echo * kPeriod;
      // Inside the burst the noise makes the signal change sign.
      int signChanges = 0;
      for (int k = 1; k < kBurst; ++k) {
        if ((out[start + k] > 0.0f) != (out[start + k - 1] > 0.0f)) ++signChanges;
      }
      EXPECT_GT(signChanges, 10) << "echo " << echo;
      // After it, the one-pole state only decays by its own factor.
      const double keep = 1.0 - (0.55 - 0.07 * echo);
      for (int k = kBurst; k < kPeriod; ++k) {
        const double before = out[static_cast<std::size_t>(start + k - 1)];
        const double now = out[static_cast<std::size_t>(start + k)];
        // The relative bound follows the decay, while the 1e-30 keeps the check usable once the
        // fast tails sink into subnormal numbers and zero, where relative precision is lost.
        ASSERT_NEAR(now, before * keep, 1e-6 * std::fabs(before) + 1e-30)
            << "echo " << echo << " sample " << k;
      }
    }
  }
}

}  // namespace
}  // namespace tessary
