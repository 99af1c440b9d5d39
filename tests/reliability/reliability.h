#pragma once
// Shared pieces of the reliability suite: how heavy a run may be, signals to feed
// the plug-in, what a sane output looks like, and a host settled on its IR.
//
// Heavy cases scale with TESSARY_RELIABILITY_LIGHT: unset (or 0) runs the full
// suite; 1 runs a shortened form for emulated targets and sanitizer builds. The
// suite's CMakeLists sets it for cross and sanitized builds; a person may set it
// by hand.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "effect/parameter_layout.h"
#include "tests/effect/reverb_fixture.h"
#include "tests/host/test_host.h"
#include "tests/support/noise.h"

namespace tessary::test {

// True for the shortened form.
inline bool lightRun() {
  const char* value = std::getenv("TESSARY_RELIABILITY_LIGHT");
  return value != nullptr && value[0] != '\0' && std::string(value) != "0";
}

// `full` in a full run, `light` in the shortened one.
inline int scaled(int full, int light) { return lightRun() ? light : full; }

// Far above anything a reverb of these gains makes from a full-scale input
// (+6 dB master, four slots at +6 dB, unit-norm IRs): a bound for "bounded".
inline constexpr float kOutputBound = 1000.0f;

// Stereo noise in -amplitude..amplitude, reproducible from the seed: the
// channels take the values of one seeded stream in turn.
inline StereoBuffer noise(std::size_t frames, std::uint32_t seed, float amplitude = 0.5f) {
  const std::vector<float> values = testing::noise(2 * frames, seed, amplitude);
  StereoBuffer buffer = silence(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    buffer.left[i] = values[2 * i];
    buffer.right[i] = values[2 * i + 1];
  }
  return buffer;
}

// The first sample that is NaN, infinite or beyond kOutputBound, as a message;
// empty when every sample is sane.
inline std::string insaneSample(const std::vector<float>& samples, const char* channel) {
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const float v = samples[i];
    if (!std::isfinite(v) || std::fabs(v) > kOutputBound)
      return std::string(channel) + "[" + std::to_string(i) + "] = " + std::to_string(v);
  }
  return {};
}

inline ::testing::AssertionResult saneOutput(const StereoBuffer& buffer) {
  std::string problem = insaneSample(buffer.left, "left");
  if (problem.empty()) problem = insaneSample(buffer.right, "right");
  if (problem.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << problem;
}

// Every stored value inside 0..1, as getParameter reports it.
inline ::testing::AssertionResult valuesInRange(TestHost& host) {
  for (int32_t i = 0; i < host.numParams(); ++i) {
    const float v = host.parameter(i);
    if (!(v >= 0.0f && v <= 1.0f))
      return ::testing::AssertionFailure() << "parameter " << i << " holds " << v;
  }
  return ::testing::AssertionSuccess();
}

// Time between two looks at the worker's result: several passes natively,
// far more where the worker runs many times slower.
inline std::chrono::milliseconds settleSpacing() {
  return lightRun() ? std::chrono::milliseconds(600) : kSeveralPasses;
}

// The impulse response as the engine plays it now: three long-stage frames of
// silence first, which take a published IR and finish its crossfade, then an
// impulse followed by enough samples to reach past the longest predelay.
inline StereoBuffer currentResponse(TestHost& host) {
  host.resume();
  host.process(silence(3 * 2048), 2048);
  return host.process(impulse(1 << 16), 4096);
}

// Waits until the worker has shaped every slot that is on (each wrote its wave
// overview) and its IR plays unchanged at two looks a few passes apart, then
// resets the signal: from then on, with no parameter change, the output
// depends on the input alone. `slotMask` names the slots to wait for (bit s
// for slot s); a slot left silent (no IR) never writes a nonzero overview.
inline ::testing::AssertionResult settleOnIr(TestHost& host, unsigned slotMask = 0xF) {
  bool anyOn = false;
  const bool shaped = waitUntil([&] {
    anyOn = false;
    for (int s = 0; s < kSlotCount; ++s) {
      if ((slotMask >> s & 1u) == 0 || host.parameter(slotParam(s, kSlotOn)) < 0.5f) continue;
      anyOn = true;
      if (wavesAllEqual(host, s, 0.0f)) return false;
    }
    return true;
  });
  if (!shaped) return ::testing::AssertionFailure() << "the worker never shaped the slots";
  // With a slot on and some wet signal, the IR must be heard before it counts.
  const bool expectWet = anyOn && host.parameter(kParamMix) >= 0.01f;
  StereoBuffer last;
  const auto deadline = std::chrono::steady_clock::now() + kWorkerTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(settleSpacing());
    StereoBuffer now = currentResponse(host);
    const bool wet = peakOf(std::vector<float>(now.left.begin() + kEngineLatency, now.left.end())) > 0.0f ||
                     peakOf(std::vector<float>(now.right.begin() + kEngineLatency, now.right.end())) > 0.0f;
    if ((wet || !expectWet) && now.left == last.left && now.right == last.right) {
      host.resume();
      return ::testing::AssertionSuccess();
    }
    last = std::move(now);
  }
  return ::testing::AssertionFailure() << "the IR never settled";
}

}  // namespace tessary::test
