#include "irprep/builtin_ir.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace tessary {
namespace {

constexpr float kTwoPi = 6.2831855f;

// Seconds of IR per generator; generator 3 is doubled as fs + fs instead.
constexpr std::array<float, kBuiltinIrCount> kLengthSeconds = {
    2.4f, 3.2f, 0.7f, 2.0f, 3.0f, 2.6f, 0.06f, 0.05f, 1.6f, 2.2f, 3.2f, 0.45f};

// Generator 2's early reflections: tap k (1..7) adds 0.8 / k.
constexpr std::array<float, 7> kTapGains = {0.8f,  0.4f,        0.26666668f, 0.2f,
                                            0.16f, 0.13333334f, 0.114285715f};

// Linear congruential noise, seeded per generator and channel so that every
// built-in IR is stereo and always the same.
class NoiseSource {
 public:
  NoiseSource(unsigned generator, unsigned channel)
      : state_(static_cast<std::uint32_t>(generator) * 1401181143u + channel * 1810039509u -
               626614964u) {}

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

// What a recipe needs besides time and noise; fixed for one channel.
struct ChannelSetup {
  int channel = 0;
  float duration = 0.0f;             // T
  std::array<int, 7> taps{};         // generator 2
  int echoPeriod = 1;                // generator 4: P
  int burstLength = 0;               // generator 4: B
  float omega = 0.0f;                // generator 8
  float omega276 = 0.0f;
  float omega54 = 0.0f;
};

ChannelSetup setupChannel(unsigned generator, int channel, float fs, float duration) {
  ChannelSetup setup;
  setup.channel = channel;
  setup.duration = duration;
  const auto c = static_cast<float>(channel);
  if (generator == 2) {
    const float spacing = fs * 0.0031f;
    for (int k = 1; k <= 7; ++k) {
      setup.taps[k - 1] = sampleCount((1.0f + 0.37f * c) * (spacing * static_cast<float>(k)));
    }
  } else if (generator == 4) {
    // A period below one sample only happens at absurd rates; keep the division defined.
    setup.echoPeriod = std::max(sampleCount(fs * 0.375f), 1);
    setup.burstLength = sampleCount(fs * 0.004f);
  } else if (generator == 8) {
    setup.omega = static_cast<float>(channel * 7 + 180) * kTwoPi;
    setup.omega276 = 2.76f * setup.omega;
    setup.omega54 = 5.4f * setup.omega;
  }
  return setup;
}

struct FilterState {
  float s = 0.0f;
  float s2 = 0.0f;
};

// Sample i of generator `generator` at time t with noise value u.
float recipe(unsigned generator, const ChannelSetup& setup, FilterState& state, int i, float t,
             float u) {
  const float T = setup.duration;
  const auto c = static_cast<float>(setup.channel);
  switch (generator) {
    case 0: {
      const float k = 1.0f - (0.15f + 0.8f * t / T);
      return onePole(state.s, k, u) * std::exp(-2.9f * t);
    }
    case 1: {
      onePole(state.s, 0.35f, u);
      onePole(state.s2, 0.5f, state.s);
      return (state.s2 * ((1.0f - std::exp(-18.0f * t)) * std::exp(-2.0f * t))) * 1.6f;
    }
    case 2: {
      float x = u * std::exp(-11.0f * t) * 0.7f;
      for (int k = 0; k < 7; ++k) {
        if (i == setup.taps[k]) x = x + kTapGains[k];
      }
      return x;
    }
    case 3: {
      const float p = std::fmod(t, 0.061f);
      const float q = p / 0.061f;
      const float y = std::sin(p * ((300.0f + (2600.0f * q) * q) * kTwoPi));
      return (u * 0.45f + y * 0.55f) * std::exp(-2.2f * t) * 0.6f;
    }
    case 4: {
      const int period = setup.echoPeriod;
      const int echo = i / period;
      const int k = i - echo * period;
      const auto e = static_cast<float>(echo);
      const float v = k < setup.burstLength
                          ? (1.0f - static_cast<float>(k) / static_cast<float>(setup.burstLength)) *
                                (u * std::pow(0.62f, e))
                          : 0.0f;
      return 2.5f * onePole(state.s, 0.55f - 0.07f * e, v);
    }
    case 5: {
      onePole(state.s, 0.4f, u);
      const float a = std::exp(-2.6f * (T - t));
      const float f = t < T - 0.02f ? 1.0f : (T - t) / 0.02f;
      return f * (state.s * a);
    }
    case 6: {
      const float m = 0.4f * std::sin(11309.733f * t) + 0.6f * std::sin(691.1504f * t) +
                      0.25f * std::sin(20734.512f * t);
      const float v = (i == 0 ? 1.0f : 0.0f) + std::exp(-160.0f * t) * m;
      return onePole(state.s, 0.45f, v);
    }
    case 7:
      return 0.5f * std::exp(-500.0f * t) * std::sin(4398.23f * t) +
             std::exp(-300.0f * t) * std::sin(8796.46f * t);
    case 8: {
      const float m = std::sin(setup.omega * t) + 0.6f * std::sin(setup.omega276 * t) +
                      0.4f * std::sin(setup.omega54 * t);
      return 0.3f * u * std::exp(-20.0f * t) + 0.5f * std::exp(-3.5f * t) * m;
    }
    case 9: {
      float x = u * std::exp(-2.6f * t) * 0.45f;
      const float b = 1.4f * u;
      const float d = 0.01f * c;
      if (std::fabs(t - 0.09f - d) < 0.0015f) x = x + b;
      if (std::fabs(t - 0.21f - d) < 0.0015f) x = x + 0.5f * b;
      if (std::fabs(t - 0.34f - d) < 0.0015f) x = x + b / 3.0f;
      if (std::fabs(t - 0.52f - d) < 0.0015f) x = x + 0.25f * b;
      return x;
    }
    case 10: {
      onePole(state.s, 0.25f, u);
      const float v = 0.12f * std::sin(11058.406f * t + c) + 0.8f * state.s +
                      0.08f * std::sin(16568.76f * t);
      return ((1.0f - std::exp(-4.0f * t)) * std::exp(-1.3f * t)) * v;
    }
    case 11: {
      onePole(state.s, 0.5f, u);
      return t < 0.38f ? 0.8f * state.s : state.s * std::exp(-120.0f * (t - 0.38f));
    }
    default:
      return 0.0f;
  }
}

}  // namespace

void generateBuiltinIr(unsigned generator, std::vector<float>& left, std::vector<float>& right,
                       double rate) {
  const auto fs = static_cast<float>(rate);
  int length = 0;
  if (generator >= static_cast<unsigned>(kBuiltinIrCount)) {
    length = sampleCount(fs);
  } else if (generator == 3) {
    length = sampleCount(fs + fs);
  } else {
    length = sampleCount(fs * kLengthSeconds[generator]);
  }
  const float duration = static_cast<float>(length) / fs;

  std::array<std::vector<float>*, 2> outputs = {&left, &right};
  for (int channel = 0; channel < 2; ++channel) {
    std::vector<float>& out = *outputs[channel];
    out.assign(static_cast<std::size_t>(length), 0.0f);
    if (generator >= static_cast<unsigned>(kBuiltinIrCount)) continue;
    NoiseSource noise(generator, static_cast<unsigned>(channel));
    const ChannelSetup setup = setupChannel(generator, channel, fs, duration);
    FilterState state;
    for (int i = 0; i < length; ++i) {
      // Every recipe draws once per sample, so each channel's noise stream
      // is the same whatever the recipe does with it.
      const float u = noise.next();
      const float t = static_cast<float>(i) / fs;
      out[static_cast<std::size_t>(i)] = recipe(generator, setup, state, i, t, u);
    }
  }
}

}  // namespace tessary
