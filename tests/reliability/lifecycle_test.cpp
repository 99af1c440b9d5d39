// The lifecycle a host puts Tessary.so through: many opens and closes, many
// instances at once, closes at awkward moments, suspend and resume, rate and
// block-size changes between and during runs.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <limits>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "tests/reliability/reliability.h"

namespace tessary::test {
namespace {

TEST(Lifecycle, OpenAndCloseManyTimesInARow) {
  const int rounds = scaled(100, 20);
  for (int round = 0; round < rounds; ++round) {
    TestHost host;
    ASSERT_TRUE(host.loaded()) << "round " << round << ": " << host.loadError();
    ASSERT_EQ(host.numParams(), kParamCount);
    // Some close at once, while the worker is still starting; some after a
    // little audio; some after a state request.
    switch (round % 3) {
      case 0:
        break;
      case 1:
        host.setSampleRate(48000.0f);
        host.resume();
        ASSERT_TRUE(saneOutput(host.process(noise(1000, static_cast<std::uint32_t>(round)), 250)));
        break;
      case 2:
        ASSERT_FALSE(host.chunk().empty());
        break;
    }
    host.close();
  }
}

TEST(Lifecycle, EightInstancesEachOnItsOwnAudioThread) {
  constexpr int kInstances = 8;
  const int calls = scaled(300, 40);
  std::array<std::unique_ptr<TestHost>, kInstances> hosts;
  for (auto& host : hosts) {
    host = std::make_unique<TestHost>();
    ASSERT_TRUE(host->loaded()) << host->loadError();
  }
  // Instance 0 is dry only, so its output proves it is not disturbed by the others.
  hosts[0]->setParameter(kParamMix, 0.0f);
  for (int i = 1; i < kInstances; ++i) {
    hosts[static_cast<std::size_t>(i)]->setProgram(i % 6);
    hosts[static_cast<std::size_t>(i)]->setParameter(kParamXMorph, static_cast<float>(i) / 8.0f);
  }

  std::array<std::string, kInstances> problems;
  std::vector<std::thread> threads;
  for (int i = 0; i < kInstances; ++i) {
    threads.emplace_back([&, i] {
      TestHost& host = *hosts[static_cast<std::size_t>(i)];
      std::string& problem = problems[static_cast<std::size_t>(i)];
      host.setSampleRate(i % 2 == 0 ? 48000.0f : 44100.0f);
      host.setBlockSize(64 * (i + 1));
      host.resume();
      const std::size_t block = 64 * static_cast<std::size_t>(i + 1);
      for (int call = 0; call < calls && problem.empty(); ++call) {
        const StereoBuffer input = noise(block, static_cast<std::uint32_t>(i * 100000 + call));
        const StereoBuffer output = host.process(input, block);
        if (const auto sane = saneOutput(output); !sane) problem = sane.message();
        if (i == 0 && (output.left != input.left || output.right != input.right))
          problem = "the dry instance changed its input at call " + std::to_string(call);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int i = 0; i < kInstances; ++i) EXPECT_EQ(problems[static_cast<std::size_t>(i)], "") << i;
  // Closed while the others still exist, in an order different from opening.
  for (int i : {3, 0, 7, 1, 6, 2, 5, 4}) hosts[static_cast<std::size_t>(i)].reset();
}

TEST(Lifecycle, ResumeClearsTheTailAndSuspendResumeCyclesStaySane) {
  TestHost host;
  ASSERT_TRUE(host.loaded());
  host.setSampleRate(48000.0f);
  host.setParameter(kParamMix, 1.0f);
  host.resume();
  ASSERT_TRUE(settleOnIr(host));
  const int cycles = scaled(40, 8);
  for (int cycle = 0; cycle < cycles; ++cycle) {
    const StereoBuffer loud = host.process(noise(4096, static_cast<std::uint32_t>(cycle), 1.0f), 512);
    ASSERT_TRUE(saneOutput(loud)) << cycle;
    ASSERT_GT(peakOf(loud.left), 0.0f) << "the reverb is silent";
    host.suspend();
    host.resume();
    // Nothing of the loud block survives a resume: silence in, silence out.
    const StereoBuffer after = host.process(silence(4096), 1000);
    ASSERT_EQ(peakOf(after.left) + peakOf(after.right), 0.0f) << cycle;
  }
  // A second suspend, or a resume without a suspend, is harmless.
  host.suspend();
  host.suspend();
  host.resume();
  host.resume();
  EXPECT_TRUE(saneOutput(host.process(noise(2048, 9), 100)));
}

TEST(Lifecycle, RateAndBlockSizeChangesBetweenAndDuringRuns) {
  TestHost host;
  ASSERT_TRUE(host.loaded());
  host.setParameter(kParamMix, 0.7f);
  const float rates[] = {44100.0f, 8000.0f, 192000.0f, 22050.0f, 96000.0f, 48000.0f, 88200.0f};
  const int32_t blocks[] = {512, 1, 4096, 17, 8192, 128, 1000};
  std::mt19937 random(7);
  const int rounds = scaled(3, 1);
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t k = 0; k < std::size(rates); ++k) {
      // Between runs, as a host does it.
      host.suspend();
      host.setSampleRate(rates[k]);
      host.setBlockSize(blocks[k]);
      host.resume();
      const auto block = static_cast<std::size_t>(blocks[k]);
      ASSERT_TRUE(saneOutput(host.process(noise(std::max<std::size_t>(block, 3000), 11), block))) << rates[k];
      // During a run, as no host should but some do: new values with no suspend.
      host.setSampleRate(rates[(k + 3) % std::size(rates)]);
      host.setBlockSize(static_cast<int32_t>(random() % 5000));
      ASSERT_TRUE(saneOutput(host.processInBlocks(noise(5000, 12), {1, 333, 64, 2047, 7}))) << rates[k];
    }
  }
  // After all that, the reverb still plays at the rate finally set.
  host.suspend();
  host.setSampleRate(48000.0f);
  host.setBlockSize(256);
  host.resume();
  std::this_thread::sleep_for(kSeveralPasses);
  ASSERT_TRUE(settleOnIr(host));
  const StereoBuffer response = impulseResponse(host, 8192);
  EXPECT_TRUE(saneOutput(response));
  EXPECT_GT(peakOf(std::vector<float>(response.left.begin() + kEngineLatency + 1, response.left.end())),
            0.0f);
}

// Odd rates and block sizes a broken host might send: no crash, sane output,
// and a sane rate afterwards still plays.
TEST(Lifecycle, MeaninglessRatesAndBlockSizes) {
  TestHost host;
  ASSERT_TRUE(host.loaded());
  const float rates[] = {
      0.0f, -48000.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1.0f,
      1e9f, 3.0e38f};
  const int32_t blocks[] = {0, -1, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
                            1};
  for (const float rate : rates) {
    for (const int32_t block : blocks) {
      host.setSampleRate(rate);
      host.setBlockSize(block);
      host.resume();
      ASSERT_TRUE(saneOutput(host.process(noise(700, 3), 100))) << rate << " " << block;
    }
  }
  std::this_thread::sleep_for(kSeveralPasses);
  host.setSampleRate(44100.0f);
  host.setBlockSize(512);
  host.resume();
  EXPECT_TRUE(saneOutput(host.process(noise(4096, 4), 512)));
}

// Resident memory of this process in MiB.
long residentMiB() {
  long pages = 0, resident = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(statm);
  return resident * (::sysconf(_SC_PAGESIZE) / 1024) / 1024;
}

// A host that announces a rate of a gigahertz must not make the worker
// synthesise seconds of IR at that rate: that took gigabytes and minutes.
TEST(Lifecycle, AbsurdRatesCostNoMemory) {
  TestHost host;
  ASSERT_TRUE(host.loaded());
  ASSERT_TRUE(waitUntil([&] { return libraryScanned(host); }));
  const long before = residentMiB();
  for (const float rate : {1e9f, 3.0e38f, 2e6f}) {
    host.setSampleRate(rate);
    host.resume();
    ASSERT_TRUE(saneOutput(host.process(noise(4096, 8), 512))) << rate;
    // Long enough for the worker to reload every slot at this rate.
    std::this_thread::sleep_for(kSeveralPasses);
    EXPECT_LT(residentMiB() - before, 256) << rate;
  }
  const auto start = std::chrono::steady_clock::now();
  host.close();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "the worker was busy";
}

}  // namespace
}  // namespace tessary::test
