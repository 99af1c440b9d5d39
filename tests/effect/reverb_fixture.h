#pragma once
// Shared pieces of the tests that play the reverb through the test host: a
// temporary library folder, WAVE files to put in it, bounded waiting for the
// worker, and ways to look at the wet signal.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "effect/parameter_layout.h"
#include "tests/host/test_host.h"
#include "tests/support/noise.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wav_bytes.h"

namespace tessary::test {

// Generous: the suite also runs under emulation and sanitizers. Waits poll, so
// a fast machine never sleeps this long.
inline constexpr std::chrono::seconds kWorkerTimeout{90};
inline constexpr std::chrono::milliseconds kPollInterval{5};
// A few worker passes: enough for anything the worker would still write.
inline constexpr std::chrono::milliseconds kSeveralPasses{120};
// The engine's block: the wet signal comes out this many samples late.
inline constexpr int kEngineLatency = 128;

// Polls `done` until it holds or the timeout passes; returns its last answer.
inline bool waitUntil(const std::function<bool()>& done,
                      std::chrono::steady_clock::duration timeout = kWorkerTimeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return done();
    std::this_thread::sleep_for(kPollInterval);
  }
  return true;
}

// The reverb tests write their IR files with the shared WAVE images.
using testing::writeFloatWav;

// Normalised value of a slot's Category parameter for category `row`.
inline float categoryValue(int row) { return static_cast<float>(row) / 10.0f; }

inline float peakOf(const std::vector<float>& samples) {
  float peak = 0.0f;
  for (const float v : samples) peak = std::max(peak, std::fabs(v));
  return peak;
}

inline bool hasNaN(const std::vector<float>& samples) {
  return std::any_of(samples.begin(), samples.end(), [](float v) { return std::isnan(v); });
}

// The library "ready" as the host sees it: the IR display no longer says so.
inline bool libraryScanned(TestHost& host) {
  return host.paramDisplay(slotParam(0, kSlotIr)) != "scanning...";
}

// True once every wave parameter of `slot` holds something other than `value`.
inline bool wavesDifferFrom(TestHost& host, int slot, float value) {
  for (int j = 0; j < kWaveSectionCount; ++j)
    if (host.parameter(waveParam(slot, j)) == value) return false;
  return true;
}

// True while every wave parameter of `slot` still holds `value`.
inline bool wavesAllEqual(TestHost& host, int slot, float value) {
  for (int j = 0; j < kWaveSectionCount; ++j)
    if (host.parameter(waveParam(slot, j)) != value) return false;
  return true;
}

// The wet response to an impulse: `frames` samples after it, flushed of what
// came before by the same number of silent samples first.
inline StereoBuffer impulseResponse(TestHost& host, std::size_t frames) {
  host.process(silence(frames));
  return host.process(impulse(frames));
}

// What a slot playing the file `irLeft`/`irRight` alone gives for `input`: the
// file scaled as loading scales it (both channels to a mean energy of 0.25),
// convolved in double precision, one engine block late.
inline std::array<std::vector<double>, 2> loadedIrConvolution(const std::vector<float>& irLeft,
                                                              const std::vector<float>& irRight,
                                                              const StereoBuffer& input) {
  double energy = 0.0;
  for (std::size_t k = 0; k < irLeft.size(); ++k)
    energy += double(irLeft[k]) * irLeft[k] + double(irRight[k]) * irRight[k];
  const double gain = 0.5 / std::sqrt(energy / 2.0);
  const std::size_t frames = input.frames();
  std::array<std::vector<double>, 2> expected{std::vector<double>(frames), std::vector<double>(frames)};
  for (std::size_t t = kEngineLatency; t < frames; ++t) {
    for (std::size_t k = 0; k < irLeft.size() && k <= t - kEngineLatency; ++k) {
      const std::size_t source = t - kEngineLatency - k;
      expected[0][t] += gain * irLeft[k] * input.left[source];
      expected[1][t] += gain * irRight[k] * input.right[source];
    }
  }
  return expected;
}

// The largest difference of `output` from `expected`, over both channels.
inline double largestDifference(const StereoBuffer& output,
                                const std::array<std::vector<double>, 2>& expected) {
  double worst = 0.0;
  for (std::size_t t = 0; t < output.frames(); ++t) {
    worst = std::max(worst, std::fabs(output.left[t] - expected[0][t]));
    worst = std::max(worst, std::fabs(output.right[t] - expected[1][t]));
  }
  return worst;
}

// A host with the dry signal off and the rate set, resumed and ready to play.
inline void playWetOnly(TestHost& host, float rate) {
  host.setParameter(kParamMix, 1.0f);
  host.setSampleRate(rate);
  host.resume();
}

// Two channels of quiet noise that differ: what the faces' render comparisons feed.
inline StereoBuffer faceTestSignal(std::size_t frames) {
  return {testing::noise(frames, 15, 0.5f), testing::noise(frames, 51, 0.5f)};
}

// The first frame at which `a` and `b` differ in any bit, npos when they are equal.
inline std::size_t firstDifference(const StereoBuffer& a, const StereoBuffer& b) {
  for (std::size_t i = 0; i < a.frames() && i < b.frames(); ++i)
    if (std::memcmp(&a.left[i], &b.left[i], sizeof(float)) != 0 ||
        std::memcmp(&a.right[i], &b.right[i], sizeof(float)) != 0)
      return i;
  return a.frames() == b.frames() ? std::string::npos : std::min(a.frames(), b.frames());
}

// 64 host block lengths from 1 to 2000, the same for the same `seed`.
inline std::vector<std::size_t> randomBlockSizes(unsigned seed) {
  std::vector<std::size_t> sizes;
  unsigned state = seed;
  for (int i = 0; i < 64; ++i) {
    state = state * 1103515245u + 12345u;
    sizes.push_back(1 + (state >> 16) % 2000);
  }
  return sizes;
}

// A short stereo IR of noise decaying by e every `length` samples, 100 ms at 48 kHz.
inline StereoBuffer decayingNoise(unsigned seed, float length) {
  StereoBuffer ir{testing::noise(4800, seed), testing::noise(4800, seed + 1)};
  for (std::size_t i = 0; i < ir.frames(); ++i) {
    const float envelope = std::exp(-static_cast<float>(i) / length);
    ir.left[i] *= envelope;
    ir.right[i] *= envelope;
  }
  return ir;
}

}  // namespace tessary::test
