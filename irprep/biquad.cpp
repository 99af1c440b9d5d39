/*
 * Designs second-order filters from a frequency and gain, then runs them over sample buffers in
 * place. Each design works in double, divides by its a0 and flips the sign of the feedback terms,
 * so the loops can add all five products. A Section carries one filter's history through a buffer;
 * it is built anew for each stage and channel, so nothing leaks between calls. The public run
 * functions choose between two compiled copies of the same loop by asking useFmaCopy.
 */
#include "irprep/biquad.h"

#include <cassert>
#include <cmath>
#include <numbers>

namespace tessary {

namespace {

// Q of the high and low pass, written as the filters were always voiced.
constexpr double kPassQDivisor = 1.4142;
// Shelf slope 1 folds into β = 2·√A·(sin ω · 0.5 · √2).
constexpr double kShelfSqrt2 = 1.4142135623730951;

// Narrowing happens once, after all the design arithmetic, so intermediate steps keep double
// precision. The argument order must match the field order of BiquadCoefficients.
BiquadCoefficients rounded(double b0, double b1, double b2, double c1, double c2) {
  return {static_cast<float>(b0), static_cast<float>(b1), static_cast<float>(b2), static_cast<float>(c1),
          static_cast<float>(c2)};
}

// One filter's coefficients and history, held in locals by the loops below so
// that stores into the sample arrays cannot force them to be reloaded.
struct Section {
  explicit Section(const BiquadCoefficients& c) : k(c) {}

  float step(float x) {
    // The first product is rounded by itself and the four fused steps follow in a fixed order;
    // regrouping them would change the low bits of the output.
    float acc = k.b1 * x1;
    acc = std::fma(k.b0, x, acc);
    acc = std::fma(k.b2, x2, acc);
    acc = std::fma(k.c1, y1, acc);
    acc = std::fma(k.c2, y2, acc);
    // The older value must be moved before the newer one is overwritten, or both delays would hold
    // the same sample.
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = acc;
    return acc;
  }

  BiquadCoefficients k;
  float x1 = 0.0f;
  float x2 = 0.0f;
  float y1 = 0.0f;
  float y2 = 0.0f;
};

// One pass, inlined into a plain and an fma-enabled copy.
[[gnu::always_inline]] inline void pass(const BiquadCoefficients& c, std::span<float> samples) {
  Section section(c);
  for (float& sample : samples) sample = section.step(sample);
}

void passPlain(const BiquadCoefficients& c, std::span<float> samples) { pass(c, samples); }

#if defined(__x86_64__) || defined(__i386__)
// May be entered only after useFmaCopy returned true, since a CPU without the instruction would
// fault here.
[[gnu::target("fma")]] void passFma(const BiquadCoefficients& c, std::span<float> samples) {
  pass(c, samples);
}
#endif

// The cascade's loops, inlined into a plain and an fma-enabled copy.
[[gnu::always_inline]] inline void cascade(std::span<const BiquadCoefficients> stages, float* l, float* r,
                                           std::size_t n) {
  std::size_t s = 0;
  // Two stages of both channels per sweep: four independent recursions keep
  // the fma units busy where one recursion would wait on its own latency.
  for (; s + 1 < stages.size(); s += 2) {
    Section firstL(stages[s]), secondL(stages[s + 1]);
    Section firstR(stages[s]), secondR(stages[s + 1]);
    for (std::size_t k = 0; k < n; ++k) {
      // The second stage needs just the first one's current and past outputs, so chaining them per
      // sample equals two full passes.
      l[k] = secondL.step(firstL.step(l[k]));
      r[k] = secondR.step(firstR.step(r[k]));
    }
  }
  if (s < stages.size()) {
    Section lastL(stages[s]), lastR(stages[s]);
    for (std::size_t k = 0; k < n; ++k) {
      l[k] = lastL.step(l[k]);
      r[k] = lastR.step(r[k]);
    }
  }
}

void cascadePlain(std::span<const BiquadCoefficients> stages, float* l, float* r, std::size_t n) {
  cascade(stages, l, r, n);
}

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("fma")]] void cascadeFma(std::span<const BiquadCoefficients> stages, float* l, float* r,
                                       std::size_t n) {
  cascade(stages, l, r, n);
}
#endif

}  // namespace

bool useFmaCopy() {
#if (defined(__x86_64__) || defined(__i386__)) && !defined(__FMA__)
  // The CPU is queried on the first call and the answer kept; initialisation of a local static is
  // thread-safe.
  static const bool supported = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("fma") != 0;
  }();
  return supported;
#else
  // With __FMA__ defined the plain copy already contains the instruction, so no second copy is
  // needed.
  return false;
#endif
}

double angularFrequency(double f0, double fs) { return 2.0 * std::numbers::pi * f0 / fs; }

BiquadCoefficients highPassCoefficients(double omega) {
  const double cosw = std::cos(omega);
  const double alpha = std::sin(omega) / kPassQDivisor;
  const double a0 = 1.0 + alpha;
  const double b0 = (1.0 + cosw) / 2.0 / a0;
  return rounded(b0, -(1.0 + cosw) / a0, b0, 2.0 * cosw / a0, -(1.0 - alpha) / a0);
}

// Here the b terms sum to 1 - c1 - c2, which gives a gain of 1 at 0 Hz.
BiquadCoefficients lowPassCoefficients(double omega) {
  const double cosw = std::cos(omega);
  const double alpha = std::sin(omega) / kPassQDivisor;
  const double a0 = 1.0 + alpha;
  const double b0 = (1.0 - cosw) / 2.0 / a0;
  return rounded(b0, (1.0 - cosw) / a0, b0, 2.0 * cosw / a0, -(1.0 - alpha) / a0);
}

BiquadCoefficients lowShelfCoefficients(double gainDb, double omega) {
  // Dividing by 40 makes a the square root of the linear gain; the shelf reaches a² at 0 Hz and 1
  // at half the sample rate. For 12 dB, a is 1.995 and a² is 3.98.
  const double a = std::pow(10.0, gainDb / 40.0);
  const double cosw = std::cos(omega);
  const double beta = 2.0 * std::sqrt(a) * (std::sin(omega) * 0.5 * kShelfSqrt2);
  const double a0 = (a + 1.0) + (a - 1.0) * cosw + beta;
  return rounded(a * ((a + 1.0) - (a - 1.0) * cosw + beta) / a0,
                 2.0 * a * ((a - 1.0) - (a + 1.0) * cosw) / a0,
                 a * ((a + 1.0) - (a - 1.0) * cosw - beta) / a0, 2.0 * ((a - 1.0) + (a + 1.0) * cosw) / a0,
                 -((a + 1.0) + (a - 1.0) * cosw - beta) / a0);
}

// Mirrors the low shelf by flipping the sign of each cosine term, so the gain is 1 at 0 Hz and a²
// at half the sample rate.
BiquadCoefficients highShelfCoefficients(double gainDb, double omega) {
  const double a = std::pow(10.0, gainDb / 40.0);
  const double cosw = std::cos(omega);
  const double beta = 2.0 * std::sqrt(a) * (std::sin(omega) * 0.5 * kShelfSqrt2);
  const double a0 = (a + 1.0) - (a - 1.0) * cosw + beta;
  return rounded(a * ((a + 1.0) + (a - 1.0) * cosw + beta) / a0,
                 -2.0 * a * ((a - 1.0) + (a + 1.0) * cosw) / a0,
                 a * ((a + 1.0) + (a - 1.0) * cosw - beta) / a0, -2.0 * ((a - 1.0) - (a + 1.0) * cosw) / a0,
                 -((a + 1.0) - (a - 1.0) * cosw - beta) / a0);
}

// Gain is a² at ω and 1 at both ends of the spectrum. q must not be zero because alpha divides by
// it; a larger q narrows the peak.
BiquadCoefficients peakCoefficients(double gainDb, double omega, double q) {
  const double a = std::pow(10.0, gainDb / 40.0);
  const double cosw = std::cos(omega);
  const double alpha = std::sin(omega) / (2.0 * q);
  const double a0 = 1.0 + alpha / a;
  return rounded((1.0 + alpha * a) / a0, -2.0 * cosw / a0, (1.0 - alpha * a) / a0, 2.0 * cosw / a0,
                 -(1.0 - alpha / a) / a0);
}

void runBiquad(const BiquadCoefficients& c, std::span<float> samples) {
#if defined(__x86_64__) || defined(__i386__)
  if (useFmaCopy()) return passFma(c, samples);
#endif
  passPlain(c, samples);
}

void runBiquadCascade(std::span<const BiquadCoefficients> stages, std::span<float> left,
                      std::span<float> right) {
  assert(left.size() == right.size());
  // Where assert is compiled out, unequal channels are filtered up to the shorter length and the
  // longer one's tail stays unchanged.
  const std::size_t n = left.size() < right.size() ? left.size() : right.size();
#if defined(__x86_64__) || defined(__i386__)
  if (useFmaCopy()) return cascadeFma(stages, left.data(), right.data(), n);
#endif
  cascadePlain(stages, left.data(), right.data(), n);
}

}  // namespace tessary
