/*
 * Synthesizes a short mono phrase of drums and three plucked notes. Each add function mixes one
 * sound into a shared buffer from a given start and stops at the buffer's end, so a short phrase
 * cuts off late sounds. The noise-based sounds draw from one generator, which makes the order of
 * the calls part of the result. The finished mix is scaled to a fixed peak.
 */
#include "tools/audio/demo_input.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace tessary {

namespace {

constexpr double kPeak = 0.5;  // -6 dBFS
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// A small deterministic noise source: the same demo on every machine.
class Noise {
 public:
  double next() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    // The multiplication wraps modulo 2^64 by design. The top 53 bits are used because the low
    // bits of such a generator are the least random, and 53 bits fit a double exactly; the result
    // lies in [-1, 1).
    return double(state_ >> 11) / double(1ull << 53) * 2.0 - 1.0;
  }

 private:
  uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

void addKick(std::vector<float>& out, size_t start, double rate) {
  double phase = 0.0;
  for (size_t i = 0; start + i < out.size() && i < size_t(0.4 * rate); ++i) {
    const double t = double(i) / rate;
    const double frequency = 45.0 + 95.0 * std::exp(-t * 30.0);  // the pitch drops quickly
    // The phase is accumulated because the frequency changes with each sample, from 140 Hz towards
    // 45 Hz; sin(2 pi f t) with a moving f would give the wrong pitch.
    phase += kTwoPi * frequency / rate;
    out[start + i] += float(std::sin(phase) * std::exp(-t * 9.0));
  }
}

void addSnare(std::vector<float>& out, size_t start, double rate, Noise& noise) {
  double low = 0.0;
  for (size_t i = 0; start + i < out.size() && i < size_t(0.25 * rate); ++i) {
    const double t = double(i) / rate;
    const double white = noise.next();
    // A one-pole low-pass follows the noise; half of it is subtracted below, which thins the lows
    // without removing them.
    low += 0.35 * (white - low);  // keep some body, take the hiss off the top
    const double body = std::sin(kTwoPi * 185.0 * t) * std::exp(-t * 25.0);
    out[start + i] += float(0.55 * (white - 0.5 * low) * std::exp(-t * 18.0) + 0.45 * body);
  }
}

void addHat(std::vector<float>& out, size_t start, double rate, Noise& noise) {
  double previous = 0.0;
  for (size_t i = 0; start + i < out.size() && i < size_t(0.08 * rate); ++i) {
    const double t = double(i) / rate;
    const double white = noise.next();
    out[start + i] += float(0.4 * (white - previous) * std::exp(-t * 60.0));  // a first difference: bright
    previous = white;
  }
}

// Karplus-Strong: a noise burst circulating in a delay line of one period, averaged
// on every pass, decays into a plucked string.
void addPluck(std::vector<float>& out, size_t start, double rate, double frequency, Noise& noise) {
  // At 48000 Hz, 220 Hz gives a line of 218 samples. The minimum of 2 keeps the neighbour in the
  // average a different sample.
  const size_t period = std::max<size_t>(2, size_t(std::lround(rate / frequency)));
  std::vector<double> line(period);
  for (double& value : line) value = noise.next();
  const size_t length = size_t(1.6 * rate);
  for (size_t i = 0; start + i < out.size() && i < length; ++i) {
    const size_t at = i % period;
    const double sample = line[at];
    // Averaging neighbours damps high partials faster than low ones, and 0.996 adds a loss at all
    // frequencies.
    line[at] = 0.996 * 0.5 * (sample + line[(at + 1) % period]);
    // The last 50 ms ramp down linearly, so a string still ringing at 1.6 s ends without a click.
    const double fadeOut = i > length - size_t(0.05 * rate) ? double(length - i) / (0.05 * rate) : 1.0;
    out[start + i] += float(0.6 * sample * fadeOut);
  }
}

}  // namespace

Audio makeDemoInput(double sampleRate, double seconds) {
  Audio audio;
  audio.sampleRate = sampleRate;
  std::vector<float> dry(size_t(seconds * sampleRate), 0.0f);
  Noise noise;
  // Start times scale with the length: in a 4 s phrase, 0.125 falls at 0.5 s, in a 1 s phrase at
  // 0.125 s.
  auto at = [&](double fraction) { return size_t(fraction * seconds * sampleRate); };
  // Reordering or adding a noise-based sound changes the noise that every later one receives.
  addKick(dry, at(0.0), sampleRate);
  addHat(dry, at(0.0625), sampleRate, noise);
  addSnare(dry, at(0.125), sampleRate, noise);
  addHat(dry, at(0.1875), sampleRate, noise);
  addKick(dry, at(0.25), sampleRate);
  addSnare(dry, at(0.3125), sampleRate, noise);
  addPluck(dry, at(0.42), sampleRate, 220.0, noise);  // A3
  addPluck(dry, at(0.5), sampleRate, 329.63, noise);  // E4
  addPluck(dry, at(0.58), sampleRate, 440.0, noise);  // A4
  float peak = 0.0f;
  for (float sample : dry) peak = std::max(peak, std::fabs(sample));
  // Overlapping sounds add up to an unknown peak, so the level is set last; a silent or empty
  // buffer is left alone to avoid dividing by zero.
  if (peak > 0.0f) {
    for (float& sample : dry) sample *= float(kPeak / peak);
  }
  audio.channels.push_back(std::move(dry));
  return audio;
}

}  // namespace tessary
