#pragma once
// Shared pieces of the tests that play the reverb through the test host: a
// temporary library folder, WAVE files to put in it, bounded waiting for the
// worker, and ways to look at the wet signal.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "effect/parameter_layout.h"
#include "tests/host/test_host.h"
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

// A host with the dry signal off and the rate set, resumed and ready to play.
inline void playWetOnly(TestHost& host, float rate) {
  host.setParameter(kParamMix, 1.0f);
  host.setSampleRate(rate);
  host.resume();
}

}  // namespace tessary::test
