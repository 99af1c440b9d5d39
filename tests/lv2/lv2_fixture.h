#pragma once
// What the LV2 tests share: starting either format afresh, a test signal, and
// where two renders first differ.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/effect/reverb_fixture.h"
#include "tests/host/test_host.h"
#include "tests/lv2/lv2_host.h"
#include "tests/support/noise.h"

namespace tessary::test {

// A host block of the engine's length.
inline constexpr std::size_t kEngineBlock = 128;

// Starts the effect afresh. Activation may wait, so it returns with the IRs of
// the current state built (a file chosen while running included): the next
// render plays them from its first block, as a VST resume does.
inline void restart(Lv2Host& host) {
  host.deactivate();
  host.activate();
}

inline void restart(TestHost& host) {
  host.suspend();
  host.resume();
}

// Whether the wet signal sounds in the first engine block it can: a render at
// Mix 100 that starts silent there played no IR yet.
inline bool heardFromFirstBlock(const StereoBuffer& output) {
  if (output.frames() < 2 * kEngineBlock) return false;
  const auto first = output.left.begin() + kEngineLatency;
  return peakOf(std::vector<float>(first, first + kEngineLatency)) > 0.0f;
}

// Sends a slot's file and runs engine blocks until the plug-in answers.
inline std::vector<Lv2Host::FileNotice> chooseFile(Lv2Host& host, int slot, const std::string& path) {
  host.takeNotices();
  host.sendFile(slot, path);
  std::vector<Lv2Host::FileNotice> notices;
  waitUntil([&] {
    host.process(silence(kEngineBlock), kEngineBlock);
    for (auto& n : host.takeNotices()) notices.push_back(n);
    return !notices.empty();
  });
  return notices;
}

}  // namespace tessary::test
