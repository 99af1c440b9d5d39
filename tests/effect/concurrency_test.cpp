// Host threads and the audio thread at once, as hosts do it: a control thread
// writes a ramp into one parameter cell while it turns other parameters, asks
// for texts and types values; the audio thread processes, sends MIDI and reads
// the cell back as automation. Every value it reads must be one the writer
// wrote, whole, and never one older than a value it read before. Under
// ThreadSanitizer this also proves the cells and the MIDI queue race-free.
// Programs and chunks under audio are the stress test's.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>

#include "effect/parameter_layout.h"
#include "tests/host/test_host.h"

namespace {

using tessary::test::TestHost;

constexpr int kRampSteps = 2000;
constexpr int32_t kRampParam = tessary::kParamWidth;

// Step k of the ramp, a value no other step shares.
float rampValue(int k) { return static_cast<float>(k) / static_cast<float>(kRampSteps); }

TEST(Concurrency, ParameterCellsArriveWholeAndInOrderWhileAudioRuns) {
  TestHost host;
  ASSERT_TRUE(host.loaded());
  host.setParameter(kRampParam, rampValue(0));
  host.resume();

  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  std::atomic<int> lastRead{0};
  std::string problem;  // the audio thread's alone until it is joined
  std::thread audio([&] {
    tessary::test::StereoBuffer buffer = tessary::test::impulse(256);
    int last = 0;
    while (!stop.load()) {
      host.sendMidi({TestHost::midiEvent(1, 0x90, 60, 100)});
      host.process(buffer, 64);
      const float v = host.parameter(kRampParam);
      const auto k = static_cast<int>(std::lround(v * static_cast<float>(kRampSteps)));
      if (problem.empty() && (k < 0 || k > kRampSteps || rampValue(k) != v)) {
        problem = "read " + std::to_string(v) + ", which was never written";
      } else if (problem.empty() && k < last) {
        problem = "read step " + std::to_string(k) + " after step " + std::to_string(last);
      }
      last = k;
      lastRead.store(k);
      reads.fetch_add(1);
    }
  });
  const auto waitFor = [](const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    return done();
  };
  for (int k = 1; k <= kRampSteps; ++k) {
    // Every hundred steps, until the audio thread has read again: the two interleave.
    if (k % 100 == 0) {
      const int before = reads.load();
      if (!waitFor([&] { return reads.load() > before; })) {
        ADD_FAILURE() << "the audio thread stalled";
        break;
      }
    }
    host.setParameter(kRampParam, rampValue(k));
    // Everything else a control thread does, on other cells.
    int32_t other = (k * 13) % tessary::kParamCount;
    if (other == kRampParam) other = tessary::kParamMix;
    host.setParameter(other, static_cast<float>(k % 11) / 10.0f);
    host.paramDisplay(other);
    host.setParameterText(tessary::kParamMix, "50");
  }
  // The last step reaches the audio thread too.
  EXPECT_TRUE(waitFor([&] { return lastRead.load() == kRampSteps; }))
      << "the audio thread last read step " << lastRead.load();
  stop.store(true);
  audio.join();
  EXPECT_EQ(problem, "");
}

}  // namespace
