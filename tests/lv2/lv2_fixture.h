#pragma once
// What the LV2 tests share: letting either host's worker build its IRs before
// a render, and rendering the same settings through the VST 2.4 build.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "effect/parameter_layout.h"
#include "tests/effect/reverb_fixture.h"
#include "tests/host/test_host.h"
#include "tests/lv2/lv2_host.h"
#include "tests/support/noise.h"

namespace tessary::test {

inline constexpr std::size_t kSettleBlock = 128;

inline std::string waveSymbol(int slot, int section) {
  char symbol[16];
  std::snprintf(symbol, sizeof symbol, "%c_wave%02d", 'a' + slot, section);
  return symbol;
}

// True once every slot in `slots` shows some wave value above zero.
template <typename Read>
bool wavesShown(const std::vector<int>& slots, Read read) {
  for (const int s : slots) {
    bool any = false;
    for (int j = 0; j < kWaveSectionCount && !any; ++j) any = read(s, j) > 0.0f;
    if (!any) return false;
  }
  return true;
}

// Runs silent blocks until the slots' waves show, lets the worker publish,
// and starts the effect afresh: the next render begins with the IR in place
// (taken at the first frame boundary) in either format alike.
inline bool settleLv2(Lv2Host& host, const std::vector<int>& slots = {0, 1, 2, 3}) {
  const StereoBuffer quiet = silence(kSettleBlock);
  const bool shown = waitUntil([&] {
    host.process(quiet, kSettleBlock);
    return wavesShown(slots, [&](int s, int j) { return host.control(waveSymbol(s, j)); });
  });
  std::this_thread::sleep_for(kSeveralPasses);
  host.deactivate();
  host.activate();
  return shown;
}

inline bool settleVst(TestHost& host, const std::vector<int>& slots = {0, 1, 2, 3}) {
  const StereoBuffer quiet = silence(kSettleBlock);
  const bool shown = waitUntil([&] {
    host.process(quiet, kSettleBlock);
    return wavesShown(slots, [&](int s, int j) { return host.parameter(waveParam(s, j)); });
  });
  std::this_thread::sleep_for(kSeveralPasses);
  host.suspend();
  host.resume();
  return shown;
}

inline StereoBuffer testSignal(std::size_t frames) {
  return {testing::noise(frames, 15, 0.5f), testing::noise(frames, 51, 0.5f)};
}

inline std::size_t firstDifference(const StereoBuffer& a, const StereoBuffer& b) {
  for (std::size_t i = 0; i < a.frames() && i < b.frames(); ++i)
    if (std::memcmp(&a.left[i], &b.left[i], sizeof(float)) != 0 ||
        std::memcmp(&a.right[i], &b.right[i], sizeof(float)) != 0)
      return i;
  return a.frames() == b.frames() ? std::string::npos : std::min(a.frames(), b.frames());
}

}  // namespace tessary::test
