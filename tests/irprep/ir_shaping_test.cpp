/*
 * Tests the shaping of a raw stereo impulse response by a slot's controls into final samples, a
 * length and a row of display levels. Each test builds a snapshot that differs from the defaults
 * only in the controls under study, runs it through one helper and compares the result with a
 * model. Time-domain stages are checked sample by sample, mostly against double-precision
 * formulas, and filters by the frequency response of a shaped impulse. This isolation works
 * because the defaults must return the raw samples bit for bit, which has its own test. A final
 * test turns many stages on together and checks length, bounds and repeatability.
 */
#include "irprep/ir_shaping.h"

#include <gtest/gtest.h>

#include "tests/support/noise.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace tessary {
namespace {

using E = SlotSnapshot;

struct Shaped {
  std::vector<float> left;
  std::vector<float> right;
  WaveValues waves{};
  int length = 0;
};

Shaped shape(const std::vector<float>& rawL, const std::vector<float>& rawR, const SlotSnapshot& snap,
             double fs = 48000.0) {
  Shaped out;
  out.waves.fill(-1.0f);  // every value must be written
  out.length = shapeSlotIr(rawL, rawR, snap, fs, out.left, out.right, out.waves);
  return out;
}

using testing::noise;

// Starts from a default snapshot and applies the changes in order, so a control listed twice keeps
// its last value.
SlotSnapshot with(std::initializer_list<std::pair<E::Element, float>> changes) {
  SlotSnapshot snap;
  for (auto [element, value] : changes) snap[element] = value;
  return snap;
}

double maxAbs(const std::vector<float>& v) {
  double m = 0.0;
  for (float x : v) m = std::max(m, static_cast<double>(std::fabs(x)));
  return m;
}

// Magnitude in dB of the response `h` at frequency f.
double responseDb(const std::vector<float>& h, double f, double fs) {
  std::complex<double> sum = 0.0;
  const double w = 2.0 * std::numbers::pi * f / fs;
  for (std::size_t n = 0; n < h.size(); ++n)
    sum += static_cast<double>(h[n]) * std::polar(1.0, -w * static_cast<double>(n));
  return 20.0 * std::log10(std::abs(sum));
}

TEST(IrShaping, EmptySourceGivesNothing) {
  // The outputs start filled, with different sizes, so the checks below prove that they are
  // cleared and not merely left alone. Only the left source is empty: one missing channel is
  // enough to give length 0.
  std::vector<float> shapedL(5, 1.0f), shapedR(7, 1.0f);
  WaveValues waves;
  waves.fill(0.5f);
  const std::vector<float> some(100, 1.0f), none;
  EXPECT_EQ(shapeSlotIr(none, some, SlotSnapshot{}, 48000.0, shapedL, shapedR, waves), 0);
  EXPECT_TRUE(shapedL.empty());
  EXPECT_TRUE(shapedR.empty());
  for (float v : waves) EXPECT_EQ(v, 0.0f);
}

TEST(IrShaping, UnusableRateGivesASilentSlot) {
  const std::vector<float> raw(100, 0.5f);
  // Covers zero, negative, not-a-number and infinite rates. The 100 Hz high pass is set so that a
  // stage whose coefficients depend on the rate is switched on.
  for (double rate : {0.0, -48000.0, std::nan(""), HUGE_VAL}) {
    SCOPED_TRACE(rate);
    const Shaped s = shape(raw, raw, with({{E::HighPass, 100.0f}}), rate);
    EXPECT_EQ(s.length, 0);
    EXPECT_TRUE(s.left.empty());
    for (float v : s.waves) EXPECT_EQ(v, 0.0f);
  }
}

TEST(IrShaping, DefaultsReturnTheRawIr) {
  struct Case {
    const char* name;
    std::size_t lengthL, lengthR;
    int expected;
  };
  // The length is that of the shorter channel, cut to the maximum and then raised to the minimum:
  // 6000 and 4000 samples give 4000, and 10 give 16.
  const Case cases[] = {
      {"equal channels", 5000, 5000, 5000},
      {"shorter right channel", 6000, 4000, 4000},
      {"longer than the cap", 150000, 150000, kMaxIrLength},
      {"ten samples, padded to sixteen", 10, 10, kMinShapedLength},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto rawL = noise(c.lengthL, 1), rawR = noise(c.lengthR, 2);
    const Shaped s = shape(rawL, rawR, SlotSnapshot{});
    ASSERT_EQ(s.length, c.expected);
    ASSERT_EQ(s.left.size(), static_cast<std::size_t>(c.expected));
    ASSERT_EQ(s.right.size(), static_cast<std::size_t>(c.expected));
    for (int k = 0; k < c.expected; ++k) {
      const auto uk = static_cast<std::size_t>(k);
      // Exact comparison: a default stage that multiplied by almost one would already fail.
      // Positions past the source must hold zeros.
      ASSERT_EQ(s.left[uk], uk < rawL.size() ? rawL[uk] : 0.0f) << k;
      ASSERT_EQ(s.right[uk], uk < rawR.size() ? rawR[uk] : 0.0f) << k;
    }
  }
}

// Catmull-Rom in double precision, written from the textbook form.
double catmullRom(const std::vector<float>& a, double p) {
  const double i = std::floor(p);
  const double d = p - i;
  auto at = [&a](double j) {
    // Neighbours outside the source count as zero, so the curve bends towards silence at both ends
    // instead of repeating the edge sample.
    return (j < 0 || j >= static_cast<double>(a.size())) ? 0.0 : a[static_cast<std::size_t>(j)];
  };
  const double p0 = at(i - 1), p1 = at(i), p2 = at(i + 1), p3 = at(i + 2);
  // At d = 0 only p1 remains, so whole positions return source samples unchanged; an octave up
  // therefore picks every second sample.
  return 0.5 * (2 * p1 + (-p0 + p2) * d + (2 * p0 - 5 * p1 + 4 * p2 - p3) * d * d +
                (-p0 + 3 * p1 - 3 * p2 + p3) * d * d * d);
}

TEST(IrShaping, PitchResamplesByTheSemitoneRatio) {
  struct Case {
    float semitones;
    std::size_t source;
    int expected;
  };
  // The length is the source length divided by the ratio, rounded down: 10001 / 2 = 5000.5 gives
  // 5000, and 9000 / 1.4983 = 6006.8 gives 6006. The 100000-sample case would double to 200000 and
  // so meets the cap.
  const Case cases[] = {
      {12.0f, 10001, 5000},            // every second sample, half the length
      {-12.0f, 3000, 6000},            // twice the length
      {-12.0f, 100000, kMaxIrLength},  // doubled, then capped
      {7.0f, 9000, static_cast<int>(std::floor(9000 / std::exp2(7.0 / 12.0)))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.semitones);
    const auto rawL = noise(c.source, 3), rawR = noise(c.source, 4);
    const Shaped s = shape(rawL, rawR, with({{E::Pitch, c.semitones}}));
    ASSERT_EQ(s.length, c.expected);
    const double t = std::exp2(c.semitones / 12.0);
    for (int k = 0; k < s.length; ++k) {
      // The position is multiplied out afresh for every k; adding t repeatedly would let rounding
      // drift along a long response.
      const double p = t * k;
      ASSERT_NEAR(s.left[static_cast<std::size_t>(k)], catmullRom(rawL, p), 1e-5) << k;
      ASSERT_NEAR(s.right[static_cast<std::size_t>(k)], catmullRom(rawR, p), 1e-5) << k;
    }
  }
}

TEST(IrShaping, LengthAndPredelayShareTheCap) {
  struct Case {
    const char* name;
    std::size_t source;
    float lengthPercent, predelayMs;
    double fs;
    int predelay, shaped;
  };
  // Predelay and shaped part together may fill at most 144000 samples, so 24000 of predelay leave
  // 120000 of a full-length source. Predelay rounds to the nearest sample: 125 ms at 44.1 kHz is
  // 5512.5 and becomes 5513. At 384 kHz, 500 ms would be 192000 samples, so it is cut to leave
  // room for sixteen.
  const Case cases[] = {
      {"half length", 1000, 50.0f, 0.0f, 48000.0, 0, 500},
      {"one percent is raised to sixteen", 1000, 1.0f, 0.0f, 48000.0, 0, 16},
      {"500 ms at 48 kHz", 144000, 100.0f, 500.0f, 48000.0, 24000, 120000},
      {"500 ms of a short IR", 2000, 100.0f, 500.0f, 48000.0, 24000, 2000},
      {"125 ms at 44.1 kHz", 3000, 100.0f, 125.0f, 44100.0, 5513, 3000},
      {"predelay beyond the cap keeps sixteen samples", 5000, 100.0f, 500.0f, 384000.0,
       kMaxIrLength - kMinShapedLength, kMinShapedLength},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto rawL = noise(c.source, 5), rawR = noise(c.source, 6);
    const Shaped s =
        shape(rawL, rawR, with({{E::Length, c.lengthPercent}, {E::Predelay, c.predelayMs}}), c.fs);
    ASSERT_EQ(s.length, c.predelay + c.shaped);
    ASSERT_EQ(s.left.size(), static_cast<std::size_t>(s.length));
    for (int k = 0; k < c.predelay; ++k) {
      ASSERT_EQ(s.left[static_cast<std::size_t>(k)], 0.0f);
      ASSERT_EQ(s.right[static_cast<std::size_t>(k)], 0.0f);
    }
    for (int k = 0; k < c.shaped; ++k) {
      const auto uk = static_cast<std::size_t>(k);
      // When one percent of 1000 samples is raised from 10 to 16, the extra six still come from
      // the source; zeros appear only past the source's own end.
      const float expectL = uk < rawL.size() ? rawL[uk] : 0.0f;
      ASSERT_EQ(s.left[static_cast<std::size_t>(c.predelay + k)], expectL) << k;
      ASSERT_EQ(s.right[static_cast<std::size_t>(c.predelay + k)], uk < rawR.size() ? rawR[uk] : 0.0f);
    }
  }
}

// The envelope's gain at sample k of w, in double precision.
double envelopeGain(int k, int w, double attackPct, double decayPointPct, double decayPct) {
  const long a = std::lround(attackPct * 0.01 * w);
  // The fade-out cannot begin before the attack has ended. With attack 40 % and decay point 10 %
  // of 48000 samples, both a and q are 19200.
  const long q = std::max(a, std::lround(decayPointPct * 0.01 * w));
  // A raised cosine from 0 at k = 0 up to 1 at k = a. With a = 0 the branch is not taken, which
  // also avoids dividing by zero.
  double e = k < a ? 0.5 - 0.5 * std::cos(std::numbers::pi * k / static_cast<double>(a)) : 1.0;
  // For samples inside the response, k > q implies q < w, so the divisor w - q is positive. A
  // decay point of 100 % puts q at w and leaves the fade out.
  if (k > q)
    e *= 0.5 + 0.5 * std::cos(std::numbers::pi * static_cast<double>(k - q) / static_cast<double>(w - q));
  const double m = decayPct * 0.01;
  // The rate is the exponent reached at the end of the response. 50 % gives -6.9 * (2 - 1), about
  // -60 dB; 100 % gives 0 and a flat gain; 400 % gives 1.2 * ln 4, a rise to about 5.28. decayPct
  // must be above zero, since it is divided by here.
  const double rate = m < 1.0 ? -6.9 * (1.0 / m - 1.0) : 1.2 * std::log(m);
  return e * std::min(std::exp(rate * k / w), 8.0);
}

TEST(IrShaping, EnvelopeFollowsAttackDecayPointAndDecay) {
  struct Case {
    const char* name;
    float attack, decayPoint, decay;
    double lastGain;  // the last sample's gain, as the controls promise it
  };
  const int w = 48000;
  const Case cases[] = {
      {"decay 50 % falls by 60 dB", 0.0f, 100.0f, 50.0f, 0.001},
      {"decay 400 % rises to 4^1.2", 0.0f, 100.0f, 400.0f, std::pow(4.0, 1.2)},
      {"decay below its range counts as 25 %", 0.0f, 100.0f, 10.0f, std::exp(-6.9 * 3.0)},
      {"attack 100 % fades in over the whole IR", 100.0f, 100.0f, 100.0f, 1.0},
      {"decay point 0 % fades out over the whole IR", 0.0f, 0.0f, 100.0f, 0.0},
      {"attack 30 %, decay point 60 %, decay 70 %", 30.0f, 60.0f, 70.0f, 0.0},
      {"decay point before attack fades from the attack's end", 40.0f, 10.0f, 100.0f, 0.0},
  };
  // A source of ones makes the output equal to the gain itself, so it can be compared with the
  // model directly.
  const std::vector<float> ones(w, 1.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Shaped s =
        shape(ones, ones, with({{E::Attack, c.attack}, {E::DecayPoint, c.decayPoint}, {E::Decay, c.decay}}));
    ASSERT_EQ(s.length, w);
    // The model does not limit the decay, so the lower bound of 25 % is applied here: a setting of
    // 10 % must behave like 25 %, ending near exp(-20.7).
    const double decay = std::max(25.0, static_cast<double>(c.decay));
    for (int k = 0; k < w; ++k) {
      const double expected = envelopeGain(k, w, c.attack, c.decayPoint, decay);
      ASSERT_NEAR(s.left[static_cast<std::size_t>(k)], expected, 2e-5 * std::max(1.0, expected)) << k;
      ASSERT_EQ(s.left[static_cast<std::size_t>(k)], s.right[static_cast<std::size_t>(k)]);
    }
    // The last sample is at (w - 1) / w, just short of the end the promised gain refers to, hence
    // the wider tolerance.
    EXPECT_NEAR(s.left.back(), c.lastGain, 1e-3 * std::max(1.0, c.lastGain));
    EXPECT_LE(maxAbs(s.left), 8.0);
  }
}

TEST(IrShaping, PreverbBlendsWithTheReverse) {
  const int w = 1001;  // odd: the middle sample stays
  const auto rawL = noise(w, 7), rawR = noise(w, 8);
  for (float preverb : {100.0f, 50.0f, 20.0f}) {
    SCOPED_TRACE(preverb);
    const Shaped s = shape(rawL, rawR, with({{E::Preverb, preverb}}));
    ASSERT_EQ(s.length, w);
    // The percentage becomes an angle from 0 to a quarter turn, so the squares of the two weights
    // add up to 1. At 100 % only the reverse is left; at 50 % both sides weigh 0.707.
    const double theta = preverb * 0.01 * std::numbers::pi * 0.5;
    for (int k = 0; k < w; ++k) {
      const auto uk = static_cast<std::size_t>(k), mirror = static_cast<std::size_t>(w - 1 - k);
      // Sample 500 is its own mirror. Blending it with itself would scale it by cos + sin, 1.414
      // at 50 %, but it is expected unchanged.
      const bool middle = k == w / 2;
      const double expectL = middle ? rawL[uk] : std::cos(theta) * rawL[uk] + std::sin(theta) * rawL[mirror];
      const double expectR = middle ? rawR[uk] : std::cos(theta) * rawR[uk] + std::sin(theta) * rawR[mirror];
      ASSERT_NEAR(s.left[uk], expectL, 1e-6) << k;
      ASSERT_NEAR(s.right[uk], expectR, 1e-6) << k;
    }
  }
  // Below 0.1 % nothing is blended.
  const Shaped s = shape(rawL, rawR, with({{E::Preverb, 0.05f}}));
  EXPECT_EQ(s.left, rawL);
}

TEST(IrShaping, PreverbReversesBeforeThePredelay) {
  const std::vector<float> ramp = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
  // 1 ms at 48 kHz is 48 samples. The silence has to come first and the reversed ramp, 20 down to
  // 1, after it; reversing after the predelay would move the silence to the end.
  const Shaped s = shape(ramp, ramp, with({{E::Preverb, 100.0f}, {E::Predelay, 1.0f}}));
  ASSERT_EQ(s.length, 48 + 20);
  for (int k = 0; k < 48; ++k) EXPECT_EQ(s.left[static_cast<std::size_t>(k)], 0.0f);
  for (int k = 0; k < 20; ++k) EXPECT_NEAR(s.left[static_cast<std::size_t>(48 + k)], 20 - k, 1e-5);
}

TEST(IrShaping, HighPassStartsAbove20Point5Hz) {
  const auto raw = noise(4800, 9);
  // The threshold itself, 20.5 Hz, still counts as off, so the raw samples must come back bit for
  // bit there.
  for (auto [hz, filters] : {std::pair{20.0f, false}, {20.5f, false}, {21.0f, true}}) {
    SCOPED_TRACE(hz);
    const Shaped s = shape(raw, raw, with({{E::HighPass, hz}}));
    EXPECT_EQ(s.left == raw, !filters);
  }
}

// Each filter on its own, measured on the response to a unit impulse, against
// the gain its settings promise at a few frequencies.
TEST(IrShaping, FiltersHaveTheirPromisedResponse) {
  struct Probe {
    double hz, db, tolerance;
  };
  // One-sided bound: deep in the stop band only the minimum attenuation matters, not the exact
  // level.
  struct StopBand {
    double hz, maxDb;
  };
  struct Case {
    const char* name;
    SlotSnapshot snap;
    double fs;
    std::vector<Probe> probes;
    std::vector<StopBand> stopBands = {};
  };
  // One pass has a gain of 1 / 1.4142 at its corner, about -3.01 dB, so the filter run twice
  // reaches about -6.02 dB there.
  const double pass2 = 2.0 * 20.0 * std::log10(1.0 / 1.4142);  // two passes at f0
  // Shelves reach half their gain in dB at the corner, so +12 dB shows 6 dB at 200 Hz. At 16 kHz
  // the limit of 0.49 fs is 7840 Hz: a low pass set to 10 kHz is dropped, whereas a peak set there
  // is moved down to 7840 Hz and keeps its full -12 dB.
  const Case cases[] = {
      {"high pass 21 Hz, twice",
       with({{E::HighPass, 21.0f}}),
       48000.0,
       {{21.0, pass2, 0.05}, {2000.0, 0.0, 0.05}},
       {{5.0, -30.0}}},
      {"high pass 500 Hz, twice",
       with({{E::HighPass, 500.0f}}),
       48000.0,
       {{500.0, pass2, 0.05}, {10000.0, 0.0, 0.05}},
       {{50.0, -75.0}}},
      {"low pass 1 kHz, twice",
       with({{E::LowPass, 1000.0f}}),
       48000.0,
       {{1000.0, pass2, 0.05}, {20.0, 0.0, 0.05}},
       {{10000.0, -75.0}}},
      {"low pass at its maximum is off", with({{E::LowPass, 19900.0f}}), 48000.0, {{10000.0, 0.0, 1e-4}}},
      {"low pass above 0.49 fs is off", with({{E::LowPass, 10000.0f}}), 16000.0, {{7000.0, 0.0, 1e-4}}},
      {"tone +100 tilts by 6 dB",
       with({{E::Tone, 100.0f}}),
       48000.0,
       {{5.0, -6.0, 0.05}, {800.0, 0.0, 0.05}, {23000.0, 6.0, 0.3}}},
      {"lo shelf +12 dB at 200 Hz",
       with({{E::LoShelfGain, 12.0f}}),
       48000.0,
       {{5.0, 12.0, 0.05}, {200.0, 6.0, 0.05}, {15000.0, 0.0, 0.05}}},
      {"hi shelf −9 dB at 6 kHz",
       with({{E::HiShelfGain, -9.0f}}),
       48000.0,
       {{6000.0, -4.5, 0.05}, {20.0, 0.0, 0.05}}},
      {"peak +6 dB at 1 kHz, Q 2",
       with({{E::EqGain, 6.0f}, {E::EqQ, 2.0f}}),
       48000.0,
       {{1000.0, 6.0, 0.01}, {20.0, 0.0, 0.05}, {15000.0, 0.0, 0.05}}},
      {"peak pinned to 0.49 fs",
       with({{E::EqGain, -12.0f}, {E::EqFreq, 10000.0f}}),
       16000.0,
       {{7840.0, -12.0, 0.05}, {20.0, 0.0, 0.05}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The shaped response is no longer than its source, so one second of zeros after the impulse
    // gives the filter tails room to die away before the transform is taken.
    std::vector<float> impulse(static_cast<std::size_t>(c.fs), 0.0f);
    impulse[0] = 1.0f;
    const Shaped s = shape(impulse, impulse, c.snap, c.fs);
    for (const Probe& p : c.probes)
      EXPECT_NEAR(responseDb(s.left, p.hz, c.fs), p.db, p.tolerance) << p.hz << " Hz";
    for (const StopBand& b : c.stopBands) EXPECT_LT(responseDb(s.left, b.hz, c.fs), b.maxDb) << b.hz << " Hz";
    EXPECT_EQ(s.left, s.right);
  }
}

TEST(IrShaping, WaveValuesShowSectionLevels) {
  // 24 sections of 100 samples; section j peaks at −4·j dB, so it shows
  // 1 − 4j/48 down to 0 from section 12 on.
  const int w = 2400;
  std::vector<float> left(w, 0.0f), right(w, 0.0f);
  for (int j = 0; j < kWaveSectionCount; ++j) {
    // The level is 1 + dB / 48 relative to the loudest section: section 6 peaks at -24 dB and
    // shows 0.5. The left peak is half the right one, so measuring the left alone or averaging the
    // channels would misjudge the peak.
    const float peak = std::pow(10.0f, -4.0f * static_cast<float>(j) / 20.0f);
    left[static_cast<std::size_t>(j * 100 + 10)] = 0.5f * peak;
    right[static_cast<std::size_t>(j * 100 + 50)] = -peak;  // the louder channel counts
  }
  const Shaped loud = shape(left, right, SlotSnapshot{});
  for (int j = 0; j < kWaveSectionCount; ++j)
    EXPECT_NEAR(loud.waves[static_cast<std::size_t>(j)], std::max(0.0, 1.0 - 4.0 * j / 48.0), 1e-5) << j;

  // Silence has no loudest section to measure against, so the levels must come out as plain zeros
  // while the length stays as it was.
  const std::vector<float> silent(w, 0.0f);
  const Shaped quiet = shape(silent, silent, SlotSnapshot{});
  EXPECT_EQ(quiet.length, w);
  for (float v : quiet.waves) EXPECT_EQ(v, 0.0f);

  // Sections never come out empty, even for the shortest IR.
  const std::vector<float> tiny(3, 0.25f);
  const Shaped shortest = shape(tiny, tiny, SlotSnapshot{});
  EXPECT_EQ(shortest.length, kMinShapedLength);
  EXPECT_EQ(*std::max_element(shortest.waves.begin(), shortest.waves.end()), 1.0f);
  for (float v : shortest.waves) EXPECT_TRUE(v == 0.0f || v == 1.0f);
}

TEST(IrShaping, EveryStageTogetherStaysFiniteAndBounded) {
  SlotSnapshot snap = with({{E::Pitch, -5.0f},
                            {E::Length, 80.0f},
                            {E::Attack, 10.0f},
                            {E::DecayPoint, 50.0f},
                            {E::Decay, 300.0f},
                            {E::Tone, -60.0f},
                            {E::Predelay, 40.0f},
                            {E::Preverb, 30.0f},
                            {E::HighPass, 120.0f},
                            {E::LowPass, 9000.0f},
                            {E::LoShelfGain, 6.0f},
                            {E::LoShelfFreq, 150.0f},
                            {E::HiShelfGain, -6.0f},
                            {E::HiShelfFreq, 5000.0f},
                            {E::EqGain, 9.0f},
                            {E::EqFreq, 2500.0f},
                            {E::EqQ, 4.0f}});
  // At -5 semitones the full-length source would stretch to about 192000 samples, so the cap
  // applies before the 80 % is taken.
  const auto rawL = noise(kMaxIrLength, 10), rawR = noise(kMaxIrLength, 11);
  const Shaped s = shape(rawL, rawR, snap);
  EXPECT_EQ(s.length, 1920 + 115200);  // 40 ms at 48 kHz, then 80 % of the capped length
  for (float x : s.left) ASSERT_TRUE(std::isfinite(x));
  EXPECT_GT(maxAbs(s.left), 0.01);
  EXPECT_NE(s.left, s.right);
  EXPECT_EQ(*std::max_element(s.waves.begin(), s.waves.end()), 1.0f);
  // The same input shapes to the same samples.
  const Shaped again = shape(rawL, rawR, snap);
  EXPECT_EQ(s.left, again.left);
  EXPECT_EQ(s.right, again.right);
}

}  // namespace
}  // namespace tessary
