// Every thread of an effect at once, for a few seconds: the audio thread
// processing, a host thread automating parameters, switching programs,
// asking for texts and saving and restoring states, and the worker rebuilding
// all the while. Meant to run under ThreadSanitizer as well as without it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "tests/effect/reverb_fixture.h"

namespace tessary::test {
namespace {

constexpr auto kStressTime = std::chrono::seconds(3);
constexpr int32_t kBlockFrames = 256;

TEST(ReverbStress, AudioHostAndWorkerTogether) {
  TestHost host;
  ASSERT_TRUE(host.loaded()) << host.loadError();
  host.setSampleRate(48000.0f);
  host.setBlockSize(kBlockFrames);
  host.resume();

  std::atomic<bool> running{true};
  std::atomic<long> blocks{0};
  std::atomic<bool> sawNaN{false};
  std::thread audio([&] {
    std::vector<float> inL(kBlockFrames), inR(kBlockFrames), outL(kBlockFrames), outR(kBlockFrames);
    std::mt19937 random(1);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    float* inputs[] = {inL.data(), inR.data()};
    float* outputs[] = {outL.data(), outR.data()};
    while (running.load()) {
      for (int32_t k = 0; k < kBlockFrames; ++k) {
        inL[static_cast<std::size_t>(k)] = noise(random);
        inR[static_cast<std::size_t>(k)] = noise(random);
      }
      host.processReplacing(inputs, outputs, kBlockFrames);
      if (hasNaN(outL) || hasNaN(outR)) sawNaN.store(true);
      blocks.fetch_add(1);
    }
  });

  std::mt19937 random(2);
  std::uniform_int_distribution<int32_t> anyParameter(0, kFirstWaveParam - 1);
  std::uniform_real_distribution<float> anyValue(0.0f, 1.0f);
  std::vector<uint8_t> saved = host.chunk();
  const auto end = std::chrono::steady_clock::now() + kStressTime;
  for (int step = 0; std::chrono::steady_clock::now() < end; ++step) {
    const int32_t index = anyParameter(random);
    host.setParameter(index, anyValue(random));
    (void)host.paramDisplay(index);
    (void)host.parameter(waveParam(step % kSlotCount, step % kWaveSectionCount));
    if (step % 50 == 0) host.setProgram(step / 50 % 6);
    if (step % 70 == 0) saved = host.chunk();
    if (step % 90 == 45) {
      EXPECT_TRUE(host.setChunk(saved));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  running.store(false);
  audio.join();
  EXPECT_GT(blocks.load(), 0);
  EXPECT_FALSE(sawNaN.load());
  host.close();
}

}  // namespace
}  // namespace tessary::test
