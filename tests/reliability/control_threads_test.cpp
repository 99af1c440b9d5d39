// Two host control threads at once beside the audio thread, as hosts do it (an
// autosave thread beside the window's): both restore states, switch programs and
// save states while audio runs, and a third thread suspends and resumes the effect
// in the middle of processing, which hosts must not do but some do. Every state a
// thread saves must be one whole state a thread set, never a mix of two; under
// AddressSanitizer and ThreadSanitizer this also proves the chunk buffers and the
// engine free of races.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "effect/parameter_layout.h"
#include "tests/reliability/chunk_bytes.h"
#include "tests/reliability/reliability.h"

namespace tessary::test {
namespace {

// The values of a state the worker never writes: everything below the wave
// overviews but the four selectors of each slot, which it sets from restored ids.
std::vector<float> hostWrittenValues(const std::vector<std::uint8_t>& bytes) {
  std::vector<float> values;
  const auto image = parseChunk(bytes);
  if (!image) return values;
  for (std::size_t i = 0; i < image->records.size() && i < kFirstWaveParam; ++i) {
    const auto index = static_cast<int32_t>(i);
    const bool selector = index >= kFirstSlotParam && (index - kFirstSlotParam) % kSlotParamCount <= kSlotIr;
    if (!selector) values.push_back(image->records[i].normalised);
  }
  return values;
}

TEST(ControlThreads, TwoThreadsSaveAndRestoreWholeStatesWhileAudioRunsAndTheEffectIsToggled) {
  TestHost host;
  ASSERT_TRUE(host.loaded()) << host.loadError();
  // Real-time: a resume does not wait for the worker, so the toggling is quick.
  host.setProcessLevel(vst::kProcessLevelRealtime);
  host.resume();

  std::vector<std::vector<std::uint8_t>> states;
  std::set<std::vector<float>> wholeStates;
  for (int p = 0; p < host.numPrograms(); ++p) {
    host.setProgram(p);
    states.push_back(host.chunk());
    wholeStates.insert(hostWrittenValues(states.back()));
  }
  ASSERT_EQ(wholeStates.size(), states.size()) << "the programs must differ where the host writes";

  std::atomic<bool> stop{false};
  std::thread audio([&] {
    const StereoBuffer input = noise(512, 5);
    while (!stop.load()) {
      const StereoBuffer output = host.process(input, 128);
      if (!saneOutput(output)) ADD_FAILURE() << saneOutput(output).message();
    }
  });
  std::atomic<int> toggles{0};
  std::thread toggling([&] {
    for (int i = 0; !stop.load(); ++i) {
      host.suspend();
      host.resume();
      toggles.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::microseconds(300 + 100 * (i % 7)));
    }
  });

  // Until the effect was toggled often enough under the two threads, within reason.
  const int rounds = scaled(2000, 200);
  const int wantedToggles = scaled(300, 50);
  const auto deadline = std::chrono::steady_clock::now() + kWorkerTimeout;
  const auto control = [&](unsigned seed, std::string& problem) {
    std::mt19937 random(seed);
    for (int i = 0; (i < rounds || toggles.load() < wantedToggles) && problem.empty() &&
                    std::chrono::steady_clock::now() < deadline;
         ++i) {
      const std::size_t k = random() % states.size();
      if (random() % 3 == 0)
        host.setProgram(static_cast<int32_t>(k));
      else if (!host.setChunk(states[k]))
        problem = "a saved state did not restore";
      const std::vector<std::uint8_t> saved = host.chunk();
      if (wholeStates.count(hostWrittenValues(saved)) == 0) problem = "saved a mix of two states";
    }
  };
  std::string windowProblem;
  std::string autosaveProblem;
  std::thread window(control, 1u, std::ref(windowProblem));
  std::thread autosave(control, 2u, std::ref(autosaveProblem));
  window.join();
  autosave.join();
  stop.store(true);
  toggling.join();
  audio.join();

  EXPECT_GE(toggles.load(), wantedToggles);
  EXPECT_EQ(windowProblem, "");
  EXPECT_EQ(autosaveProblem, "");
  EXPECT_TRUE(valuesInRange(host));
}

}  // namespace
}  // namespace tessary::test
