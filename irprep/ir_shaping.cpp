#include "irprep/ir_shaping.h"

#include <algorithm>
#include <cmath>

#include "irprep/biquad.h"
#include "irprep/cubic_interpolation.h"

namespace tessary {

namespace {

constexpr float kPiF = 3.1415927f;
// Filters above this share of the sample rate are pinned to it or skipped.
constexpr double kNyquistShare = 0.49;
// High pass at or below this (its minimum is 20 Hz) is left out.
constexpr double kHighPassThreshold = 20.5;
// Low pass at or above this (its maximum is 20 kHz) is left out.
constexpr double kLowPassThreshold = 19900.0;
// Gains of the shelves and the peak at or below this many dB are left out.
constexpr double kGainThresholdDb = 0.05;
// The tone tilt pivots on 800 Hz: its low shelf uses ω = 2π·800/fs unpinned.
constexpr double kToneFrequency = 800.0;
constexpr double kToneOmegaTimesRate = 5026.548245743669;
constexpr double kToneDbPerUnit = 0.06;
// High pass, low pass (each twice), tone (two shelves), shelves and peak.
constexpr std::size_t kMaxFilterStages = 9;
// The envelope's exponential gain never rises above this.
constexpr double kMaxEnvelopeGain = 8.0;
// Overview: sections 48 dB below the loudest show 0; silence is −100 dB.
constexpr float kOverviewRangeDb = 48.0f;
constexpr float kSilenceDb = -100.0f;
constexpr float kSilenceThreshold = 1e-9f;

float clampf(float v, float lo, float hi) { return std::clamp(v, lo, hi); }

// The filter stages the snapshot switches on, in the order they run.
struct FilterChain {
  std::array<BiquadCoefficients, kMaxFilterStages> stages;
  std::size_t count = 0;

  void add(const BiquadCoefficients& c) { stages[count++] = c; }
  std::span<const BiquadCoefficients> active() const { return {stages.data(), count}; }
};

FilterChain designFilters(const SlotSnapshot& snap, double fs) {
  using E = SlotSnapshot;
  const double nyq = kNyquistShare * fs;
  FilterChain chain;

  const double highPass = snap[E::HighPass];
  if (highPass > kHighPassThreshold) {
    const auto c = highPassCoefficients(angularFrequency(std::min(nyq, highPass), fs));
    chain.add(c);
    chain.add(c);
  }
  const double lowPass = snap[E::LowPass];
  if (lowPass < kLowPassThreshold && nyq > lowPass) {
    const auto c = lowPassCoefficients(angularFrequency(lowPass, fs));
    chain.add(c);
    chain.add(c);
  }
  const double tone = snap[E::Tone];
  if (std::fabs(tone) > 0.5) {
    const double g = tone * kToneDbPerUnit;
    chain.add(lowShelfCoefficients(-g, kToneOmegaTimesRate / fs));
    chain.add(highShelfCoefficients(g, angularFrequency(std::min(nyq, kToneFrequency), fs)));
  }
  const double loShelfGain = snap[E::LoShelfGain];
  if (std::fabs(loShelfGain) > kGainThresholdDb) {
    const double f0 = std::min(nyq, static_cast<double>(snap[E::LoShelfFreq]));
    chain.add(lowShelfCoefficients(loShelfGain, angularFrequency(f0, fs)));
  }
  const double hiShelfGain = snap[E::HiShelfGain];
  if (std::fabs(hiShelfGain) > kGainThresholdDb) {
    const double f0 = std::min(nyq, static_cast<double>(snap[E::HiShelfFreq]));
    chain.add(highShelfCoefficients(hiShelfGain, angularFrequency(f0, fs)));
  }
  const double eqGain = snap[E::EqGain];
  if (std::fabs(eqGain) > kGainThresholdDb) {
    const double f0 = std::min(nyq, static_cast<double>(snap[E::EqFreq]));
    const double q = std::max(static_cast<double>(snap[E::EqQ]), 0.1);
    chain.add(peakCoefficients(eqGain, angularFrequency(f0, fs), q));
  }
  return chain;
}

// The pitch loop, inlined into a plain and an fma-enabled copy.
[[gnu::always_inline]] inline void interpolate(const float* source, int m, double t, std::span<float> out) {
  for (std::size_t k = 0; k < out.size(); ++k)
    out[k] = cubicInterpolate(source, m, t * static_cast<double>(k));
}

void interpolatePlain(const float* source, int m, double t, std::span<float> out) {
  interpolate(source, m, t, out);
}

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("fma")]] void interpolateFma(const float* source, int m, double t, std::span<float> out) {
  interpolate(source, m, t, out);
}
#endif

// Reads the source at steps of t samples with the shared cubic interpolation;
// at t = 1 it copies. Samples past the source's end read as 0.
void pitchInto(std::span<const float> source, double t, std::span<float> out) {
  if (std::fabs(t - 1.0) < 1e-6) {
    const std::size_t n = std::min(source.size(), out.size());
    std::copy_n(source.begin(), n, out.begin());
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(n), out.end(), 0.0f);
    return;
  }
  const auto m = static_cast<int>(source.size());
#if defined(__x86_64__) || defined(__i386__)
  if (useFmaCopy()) return interpolateFma(source.data(), m, t, out);
#endif
  interpolatePlain(source.data(), m, t, out);
}

// Raised-cosine fade-in over `attack` samples, raised-cosine fade-out from
// sample `hold` to the end, and an exponential fall or rise by `decay`.
void applyEnvelope(const SlotSnapshot& snap, double fs, std::span<float> left, std::span<float> right) {
  using E = SlotSnapshot;
  const int w = static_cast<int>(left.size());
  const float wf = static_cast<float>(w);
  const long attack = std::lroundf(clampf(snap[E::Attack], 0.0f, 100.0f) * 0.01f * wf);
  const long decayPoint = std::lroundf(clampf(snap[E::DecayPoint], 0.0f, 100.0f) * 0.01f * wf);
  const long hold = std::max(attack, decayPoint);

  const float decay = snap[E::Decay];
  const double amount = decay < 25.0f ? 0.25 : std::min(static_cast<double>(decay), 400.0) * 0.01;
  // Below 100 % the level falls by 6.9·(1/M − 1) nepers (−60 dB at 50 %);
  // above it rises to M^1.2.
  const double exponent = amount < 1.0 ? (1.0 / amount - 1.0) * -6.9 : 1.2 * std::log(amount);
  const double perSecond = exponent * fs / w;

  const float attackF = static_cast<float>(attack);
  const float fadeF = static_cast<float>(w - hold);
  for (int k = 0; k < w; ++k) {
    float e = k < attack ? 0.5f - 0.5f * std::cos(kPiF * static_cast<float>(k) / attackF) : 1.0f;
    if (k > hold) e *= 0.5f + 0.5f * std::cos(kPiF * static_cast<float>(k - hold) / fadeF);
    const double x = std::min(std::exp(perSecond * k / fs), kMaxEnvelopeGain);
    const auto gain = static_cast<float>(e * x);
    left[k] *= gain;
    right[k] *= gain;
  }
}

// Equal-power blend of the IR with its own reverse; 100 % reverses it.
void applyPreverb(float preverb, std::span<float> samples) {
  const float v = clampf(preverb, 0.0f, 100.0f) * 0.01f;
  if (!(v > 0.001)) return;
  const float theta = v * kPiF * 0.5f;
  const float c = std::cos(theta);
  const float s = std::sin(theta);
  const std::size_t w = samples.size();
  for (std::size_t j = 0; j < w / 2; ++j) {
    const float x = samples[j];
    const float y = samples[w - 1 - j];
    samples[j] = c * x + s * y;
    samples[w - 1 - j] = c * y + s * x;
  }
}

// Peak of each of the 24 equal sections in dB below the loudest, mapped so
// that the loudest shows 1 and 48 dB below it 0.
void measureSections(std::span<const float> left, std::span<const float> right, WaveValues& values) {
  const int w = static_cast<int>(left.size());
  WaveValues peaks{};
  for (int j = 0; j < kWaveSectionCount; ++j) {
    const int start = w * j / kWaveSectionCount;
    const int end = std::min(std::max(w * (j + 1) / kWaveSectionCount, start + 1), w);
    float peak = 0.0f;
    for (int k = start; k < end; ++k)
      peak = std::max(peak, std::max(std::fabs(left[k]), std::fabs(right[k])));
    peaks[j] = peak;
  }
  const float ref = std::max(*std::max_element(peaks.begin(), peaks.end()), kSilenceThreshold);
  for (int j = 0; j < kWaveSectionCount; ++j) {
    const float db = peaks[j] > kSilenceThreshold ? 20.0f * std::log10(peaks[j] / ref) : kSilenceDb;
    values[j] = clampf(1.0f + db / kOverviewRangeDb, 0.0f, 1.0f);
  }
}

}  // namespace

int shapeSlotIr(std::span<const float> rawL, std::span<const float> rawR, const SlotSnapshot& snapshot,
                double rate, std::vector<float>& shapedL, std::vector<float>& shapedR,
                WaveValues& waveValues) {
  using E = SlotSnapshot;
  waveValues.fill(0.0f);
  const std::size_t sourceLength = std::min(rawL.size(), rawR.size());
  // A host may announce a rate of 0 (or worse) before it knows the real one;
  // every filter and the envelope would then turn the IR into NaNs that the
  // convolution spreads through the output. Such a rate gives a silent slot.
  const bool usableRate = rate > 0.0 && std::isfinite(rate);
  if (sourceLength == 0 || !usableRate) {
    shapedL.clear();
    shapedR.clear();
    return 0;
  }
  const double fs = rate;

  const double t = std::exp2(static_cast<double>(snapshot[E::Pitch]) / 12.0);
  // Pitched length, limited before it becomes an integer so that no ratio can
  // overflow the conversion.
  const double pitched = std::floor(static_cast<double>(sourceLength) / t);
  const int available = pitched < kMaxIrLength ? static_cast<int>(pitched) : kMaxIrLength;

  const float lengthPercent = clampf(snapshot[E::Length], 1.0f, 100.0f);
  const long u = std::max(std::lroundf(lengthPercent * static_cast<float>(available) * 0.01f),
                          static_cast<long>(kMinShapedLength));
  const long predelay = std::clamp(std::lround(fs * (snapshot[E::Predelay] * 0.001)), 0L,
                                   static_cast<long>(kMaxIrLength - kMinShapedLength));
  const auto w = static_cast<int>(u + predelay <= kMaxIrLength ? u : kMaxIrLength - predelay);
  const auto p = static_cast<int>(predelay);

  // The predelay's zeros lead; the shaping works in place on what follows.
  shapedL.assign(static_cast<std::size_t>(p + w), 0.0f);
  shapedR.assign(static_cast<std::size_t>(p + w), 0.0f);
  const std::span<float> left(shapedL.data() + p, static_cast<std::size_t>(w));
  const std::span<float> right(shapedR.data() + p, static_cast<std::size_t>(w));

  pitchInto(rawL, t, left);
  pitchInto(rawR, t, right);
  runBiquadCascade(designFilters(snapshot, fs).active(), left, right);
  applyEnvelope(snapshot, fs, left, right);
  applyPreverb(snapshot[E::Preverb], left);
  applyPreverb(snapshot[E::Preverb], right);
  measureSections(left, right, waveValues);
  return p + w;
}

}  // namespace tessary
