#include "irprep/builtin_ir.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>

namespace tessary {
namespace {

// 2π rounded to single precision; every recipe works in single precision.
constexpr float kTwoPi = static_cast<float>(2.0 * std::numbers::pi);

// The angular frequency of `hz`, multiplied out in single precision like the
// rest of a recipe (so 1800 Hz is 11309.733 rad/s).
constexpr float radiansPerSecond(float hz) { return kTwoPi * hz; }

// Linear congruential noise, seeded per generator and channel so that every
// built-in IR is stereo and always the same.
class NoiseSource {
 public:
  NoiseSource(unsigned generator, unsigned channel)
      : state_(static_cast<std::uint32_t>(generator) * 1401181143u + channel * 1810039509u - 626614964u) {}

  // Next value in -1 <= u < 1.
  float next() {
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<float>(state_ >> 8) * 0x1p-23f - 1.0f;
  }

 private:
  std::uint32_t state_;
};

// One step of a one-pole low-pass: s <- s + k (v - s).
float onePole(float& s, float k, float v) {
  s = std::fma(k, v - s, s);
  return s;
}

// (int)(value) for a sample count, 0 where the conversion would not be defined.
int sampleCount(float value) {
  return (value >= 0.0f && value < 2147483520.0f) ? static_cast<int>(value) : 0;
}

// The channel a generator is writing.
struct Channel {
  unsigned generator = 0;
  int index = 0;          // 0 left, 1 right
  float rate = 0.0f;      // fs, Hz
  float duration = 0.0f;  // T = N / fs, seconds
};

// Fills `out` with recipe(i, t, u) for sample i at time t with noise value u.
template <typename Recipe>
void renderSamples(const Channel& channel, std::span<float> out, Recipe recipe) {
  // Every recipe draws once per sample, so each channel's noise stream is the
  // same whatever the recipe does with it.
  NoiseSource noise(channel.generator, static_cast<unsigned>(channel.index));
  const int length = static_cast<int>(out.size());
  for (int i = 0; i < length; ++i) {
    const float u = noise.next();
    const float t = static_cast<float>(i) / channel.rate;
    out[static_cast<std::size_t>(i)] = recipe(i, t, u);
  }
}

// Noise through a low-pass that closes over the whole IR.
void tessaryPlate(const Channel& channel, std::span<float> out) {
  const float T = channel.duration;
  float s = 0.0f;
  renderSamples(channel, out, [&](int, float t, float u) {
    const float k = 1.0f - (0.15f + 0.8f * t / T);
    return onePole(s, k, u) * std::exp(-2.9f * t);
  });
}

// Twice-filtered noise with a soft onset.
void neoHall(const Channel& channel, std::span<float> out) {
  float s = 0.0f;
  float s2 = 0.0f;
  renderSamples(channel, out, [&](int, float t, float u) {
    onePole(s, 0.35f, u);
    onePole(s2, 0.5f, s);
    return (s2 * ((1.0f - std::exp(-18.0f * t)) * std::exp(-2.0f * t))) * 1.6f;
  });
}

// A short noise decay with seven early reflections, spread 37 % wider on the
// right.
void labRoom(const Channel& channel, std::span<float> out) {
  constexpr int kTapCount = 7;
  constexpr float kTapSpacingSeconds = 0.0031f;
  // Reflection k (1..7) adds 0.8 / k.
  constexpr std::array<float, kTapCount> kTapGains = [] {
    std::array<float, kTapCount> gains{};
    for (int k = 1; k <= kTapCount; ++k) gains[k - 1] = 0.8f / static_cast<float>(k);
    return gains;
  }();
  const auto c = static_cast<float>(channel.index);
  const float spacing = channel.rate * kTapSpacingSeconds;
  std::array<int, kTapCount> taps{};
  for (int k = 1; k <= kTapCount; ++k) {
    taps[k - 1] = sampleCount((1.0f + 0.37f * c) * (spacing * static_cast<float>(k)));
  }
  renderSamples(channel, out, [&](int i, float t, float u) {
    float x = u * std::exp(-11.0f * t) * 0.7f;
    for (int k = 0; k < kTapCount; ++k) {
      if (i == taps[k]) x = x + kTapGains[k];
    }
    return x;
  });
}

// A chirp from 300 Hz upwards that restarts every 61 ms, over noise.
void springCoil(const Channel& channel, std::span<float> out) {
  constexpr float kChirpSeconds = 0.061f;
  renderSamples(channel, out, [&](int, float t, float u) {
    const float p = std::fmod(t, kChirpSeconds);
    const float q = p / kChirpSeconds;
    const float y = std::sin(p * radiansPerSecond(300.0f + (2600.0f * q) * q));
    return (u * 0.45f + y * 0.55f) * std::exp(-2.2f * t) * 0.6f;
  });
}

// A 4 ms noise burst every 375 ms, each echo weaker and duller.
void tapeEcho(const Channel& channel, std::span<float> out) {
  constexpr float kEchoSeconds = 0.375f;
  constexpr float kBurstSeconds = 0.004f;
  constexpr float kEchoLevel = 0.62f;  // of the echo before
  // A period below one sample only happens at absurd rates; keep the division defined.
  const int period = std::max(sampleCount(channel.rate * kEchoSeconds), 1);
  const int burstLength = sampleCount(channel.rate * kBurstSeconds);
  float s = 0.0f;
  renderSamples(channel, out, [&](int i, float, float u) {
    const int echo = i / period;
    const int k = i - echo * period;
    const auto e = static_cast<float>(echo);
    const float v = k < burstLength ? (1.0f - static_cast<float>(k) / static_cast<float>(burstLength)) *
                                          (u * std::pow(kEchoLevel, e))
                                    : 0.0f;
    return 2.5f * onePole(s, 0.55f - 0.07f * e, v);
  });
}

// A swell that rises to the end of the IR, with a 20 ms fade-out.
void psychicSwell(const Channel& channel, std::span<float> out) {
  constexpr float kFadeSeconds = 0.02f;
  const float T = channel.duration;
  float s = 0.0f;
  renderSamples(channel, out, [&](int, float t, float u) {
    onePole(s, 0.4f, u);
    const float a = std::exp(-2.6f * (T - t));
    const float f = t < T - kFadeSeconds ? 1.0f : (T - t) / kFadeSeconds;
    return f * (s * a);
  });
}

// A speaker cabinet: an impulse and three quickly damped partials, low-passed.
// It draws no noise and is the same on both channels.
void cabinet4x12(const Channel& channel, std::span<float> out) {
  float s = 0.0f;
  renderSamples(channel, out, [&](int i, float t, float) {
    const float m = 0.4f * std::sin(radiansPerSecond(1800.0f) * t) +
                    0.6f * std::sin(radiansPerSecond(110.0f) * t) +
                    0.25f * std::sin(radiansPerSecond(3300.0f) * t);
    const float v = (i == 0 ? 1.0f : 0.0f) + std::exp(-160.0f * t) * m;
    return onePole(s, 0.45f, v);
  });
}

// Two damped resonances of a telephone earpiece; no noise, the same on both
// channels.
void telephone(const Channel& channel, std::span<float> out) {
  renderSamples(channel, out, [&](int, float t, float) {
    return 0.5f * std::exp(-500.0f * t) * std::sin(radiansPerSecond(700.0f) * t) +
           std::exp(-300.0f * t) * std::sin(radiansPerSecond(1400.0f) * t);
  });
}

// A ringing pipe: a fundamental of 180 Hz (187 Hz on the right) with two
// inharmonic overtones, over a short noise hit.
void metalPipe(const Channel& channel, std::span<float> out) {
  const float omega = radiansPerSecond(static_cast<float>(channel.index * 7 + 180));
  const float overtone1 = 2.76f * omega;
  const float overtone2 = 5.4f * omega;
  renderSamples(channel, out, [&](int, float t, float u) {
    const float m = std::sin(omega * t) + 0.6f * std::sin(overtone1 * t) + 0.4f * std::sin(overtone2 * t);
    return 0.3f * u * std::exp(-20.0f * t) + 0.5f * std::exp(-3.5f * t) * m;
  });
}

// Noise with four 3 ms slaps off the stands, slap n at 1/n of the first
// level, 10 ms later on the right.
void stadiumSlap(const Channel& channel, std::span<float> out) {
  constexpr std::array<float, 4> kSlapSeconds = {0.09f, 0.21f, 0.34f, 0.52f};
  constexpr float kHalfSlapSeconds = 0.0015f;
  const float d = 0.01f * static_cast<float>(channel.index);
  renderSamples(channel, out, [&](int, float t, float u) {
    float x = u * std::exp(-2.6f * t) * 0.45f;
    const float b = 1.4f * u;
    for (std::size_t n = 0; n < kSlapSeconds.size(); ++n) {
      if (std::fabs(t - kSlapSeconds[n] - d) < kHalfSlapSeconds) {
        x = x + b / static_cast<float>(n + 1);
      }
    }
    return x;
  });
}

// Filtered noise with a 1760 Hz partial (phase c radians on channel c) and a
// 2637 Hz partial, rising in before it decays.
void shimmerCloud(const Channel& channel, std::span<float> out) {
  const auto c = static_cast<float>(channel.index);
  float s = 0.0f;
  renderSamples(channel, out, [&](int, float t, float u) {
    onePole(s, 0.25f, u);
    const float v = 0.12f * std::sin(radiansPerSecond(1760.0f) * t + c) + 0.8f * s +
                    0.08f * std::sin(radiansPerSecond(2637.0f) * t);
    return ((1.0f - std::exp(-4.0f * t)) * std::exp(-1.3f * t)) * v;
  });
}

// Steady noise gated at 380 ms.
void satelliteGate(const Channel& channel, std::span<float> out) {
  constexpr float kGateSeconds = 0.38f;
  float s = 0.0f;
  renderSamples(channel, out, [&](int, float t, float u) {
    onePole(s, 0.5f, u);
    return t < kGateSeconds ? 0.8f * s : s * std::exp(-120.0f * (t - kGateSeconds));
  });
}

struct Generator {
  float lengthSeconds;  // N = (int)(fs * lengthSeconds)
  void (*render)(const Channel& channel, std::span<float> out);
};

// In generator-number order, the order of kBuiltinIrNames.
constexpr std::array<Generator, kBuiltinIrCount> kGenerators = {{
    {2.4f, tessaryPlate},
    {3.2f, neoHall},
    {0.7f, labRoom},
    {2.0f, springCoil},  // fs * 2 is exact, the same as fs + fs
    {3.0f, tapeEcho},
    {2.6f, psychicSwell},
    {0.06f, cabinet4x12},
    {0.05f, telephone},
    {1.6f, metalPipe},
    {2.2f, stadiumSlap},
    {3.2f, shimmerCloud},
    {0.45f, satelliteGate},
}};

}  // namespace

void generateBuiltinIr(unsigned generator, std::vector<float>& left, std::vector<float>& right, double rate) {
  const auto fs = static_cast<float>(rate);
  const bool known = generator < kGenerators.size();
  const int length = sampleCount(known ? fs * kGenerators[generator].lengthSeconds : fs);
  const float duration = static_cast<float>(length) / fs;

  std::array<std::vector<float>*, 2> outputs = {&left, &right};
  for (int index = 0; index < 2; ++index) {
    std::vector<float>& out = *outputs[index];
    out.assign(static_cast<std::size_t>(length), 0.0f);
    if (!known) continue;
    const Channel channel{.generator = generator, .index = index, .rate = fs, .duration = duration};
    kGenerators[generator].render(channel, out);
  }
}

}  // namespace tessary
