// Parameter values and texts no sane host sends, and automation heavier than
// any host makes: no crash, no NaN in the output, every stored value in 0..1.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/reliability/reliability.h"

namespace tessary::test {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Mixes non-finite values, the float limits, values just past either end, and tiny ones that lie
// inside 0..1. 1.0000001f is the next float above 1, so a clamp with any tolerance would let it
// through; 1e-45f rounds to the smallest subnormal.
const float kOddValues[] = {
    kNaN,
    -kNaN,
    kInf,
    -kInf,
    std::numeric_limits<float>::max(),
    -std::numeric_limits<float>::max(),
    1e30f,
    -1e30f,
    -1.0f,
    -0.5f,
    -0.0f,
    1.0000001f,
    2.0f,
    1e-45f,
    -1e-45f,
    std::numeric_limits<float>::min(),
    std::numeric_limits<float>::signaling_NaN(),
};

// Valid indices run from 0 to kParamCount - 1, so -1 and kParamCount are the nearest misses on
// each side.
const int32_t kBadIndices[] = {
    std::numeric_limits<int32_t>::min(), -1000, -1, kParamCount, kParamCount + 1, 100000,
    std::numeric_limits<int32_t>::max()};

TEST(ParameterAbuse, OddValuesAreStoredInsideTheRange) {
  TestHost host;
  ASSERT_TRUE(host.loaded());
  host.setSampleRate(48000.0f);
  host.resume();
  for (const float value : kOddValues) {
    for (int32_t i = 0; i < kParamCount; ++i) {
      host.setParameter(i, value);
      const float stored = host.parameter(i);
      // Written as two comparisons that must hold: a stored NaN fails both, whereas a test for
      // "below 0 or above 1" would let it pass.
      ASSERT_TRUE(stored >= 0.0f && stored <= 1.0f) << "index " << i << " value " << value;
      // The host's display request works on whatever was stored.
      host.paramDisplay(i);
    }
    // By now every parameter has been sent the same odd value, and four blocks of 256 frames run
    // on that combination.
    ASSERT_TRUE(saneOutput(host.process(noise(1024, 1, 1.0f), 256))) << value;
  }
  std::this_thread::sleep_for(kSeveralPasses);
  EXPECT_TRUE(saneOutput(host.process(noise(8192, 2, 1.0f), 512)));
  EXPECT_TRUE(valuesInRange(host));
}

TEST(ParameterAbuse, OutOfRangeIndicesChangeNothing) {
  TestHost host;
  ASSERT_TRUE(host.loaded());
  // Once the worker has written the wave overviews, nothing else changes values.
  ASSERT_TRUE(settleOnIr(host));
  // The saved state is the witness: a write that strayed into any saved value makes the two chunks
  // differ at the end.
  const std::vector<std::uint8_t> before = host.chunk();
  for (const int32_t index : kBadIndices) {
    host.setParameter(index, 0.7f);
    EXPECT_EQ(host.parameter(index), 0.0f) << index;
    EXPECT_FALSE(host.setParameterText(index, "1")) << index;
    EXPECT_EQ(host.paramName(index), "") << index;
    EXPECT_EQ(host.paramDisplay(index), "") << index;
    EXPECT_EQ(host.dispatch(vst::kCanBeAutomated, index), 0) << index;
  }
  EXPECT_EQ(host.chunk(), before);
}

TEST(ParameterAbuse, OutOfRangeProgramsChangeNothing) {
  TestHost host;
  ASSERT_TRUE(host.loaded());
  // A nonzero program with an edited mix: a fall back to program 0 shows in program(), and a
  // reload of program 3 that resets the mix shows in the chunk.
  host.setProgram(3);
  host.setParameter(kParamMix, 0.123f);
  ASSERT_TRUE(settleOnIr(host));
  const std::vector<std::uint8_t> before = host.chunk();
  // The widest values catch a program number narrowed before its range check: with a 64-bit
  // intptr_t, 1 << 62 cut to 32 bits becomes 0, a valid program.
  const intptr_t programs[] = {-1,
                               6,
                               7,
                               std::numeric_limits<int32_t>::max(),
                               std::numeric_limits<int32_t>::min(),
                               std::numeric_limits<intptr_t>::max(),
                               std::numeric_limits<intptr_t>::min(),
                               intptr_t{1} << (sizeof(intptr_t) * 8 - 2)};
  for (const intptr_t program : programs) {
    host.dispatch(vst::kSetProgram, 0, program);
    EXPECT_EQ(host.program(), 3) << program;
    char name[32];
    std::memset(name, 0x5A, sizeof name);
    // The name request takes a 32-bit index, so some of these values turn valid here (1 << 62
    // gives 0) and are skipped; the largest intptr_t gives -1 and is still checked.
    const auto index = static_cast<int32_t>(program);
    if (index < 0 || index >= 6) {
      EXPECT_EQ(host.dispatch(vst::kGetProgramNameIndexed, index, 0, name), 0) << program;
      EXPECT_EQ(name[0], 0x5A) << "the buffer stays untouched";
    }
  }
  EXPECT_EQ(host.chunk(), before);
}

// Texts a host might pass to effString2Parameter: hostile numbers, and random
// bytes of every value (each text NUL-terminated, as the interface promises).
TEST(ParameterAbuse, StringsToParameters) {
  const char* texts[] = {
      "nan",
      "-nan",
      "NaN(123)",
      "inf",
      "-inf",
      "infinity",
      "1e999",
      "-1e999",
      "1e-999",
      "0x1p99999",
      "0x1.fffffep127",
      "-0",
      "   ",
      "",
      "+",
      "-",
      ".",
      "e5",
      "1e",
      "0x",
      "4.2.1",
      "1,5",
      "\t\n 42",
      "\xff\xfe",
      "Reverb",
      "reverb",
      "Built-in ",
      "Misc\n",
  };
  TestHost host;
  ASSERT_TRUE(host.loaded());
  host.setSampleRate(44100.0f);
  host.resume();
  for (const char* text : texts) {
    // The result is ignored because a text may be taken or refused; only the values left behind
    // matter.
    for (int32_t i = 0; i < kParamCount; ++i) host.setParameterText(i, text);
    ASSERT_TRUE(valuesInRange(host)) << text;
  }
  // A number of ten thousand digits.
  EXPECT_TRUE(host.setParameterText(kParamMix, std::string(10000, '9')));
  // Ten thousand nines lie far past the largest double, about 1.8e308, yet the text must be
  // accepted and end at the top of the range.
  EXPECT_EQ(host.parameter(kParamMix), 1.0f);

  std::mt19937 random(42);
  const int rounds = scaled(20000, 2000);
  for (int round = 0; round < rounds; ++round) {
    std::string text(random() % 64, '\0');
    // 1 + 0..254 gives 1..255, so no NUL cuts the text short.
    for (char& c : text) c = static_cast<char>(1 + random() % 255);
    // Gives -2 to kParamCount + 1, two invalid indices on each side; the cast comes before the
    // subtraction so that it cannot wrap as unsigned.
    const auto index = static_cast<int32_t>(random() % (kParamCount + 4)) - 2;
    host.setParameterText(index, text);
  }
  EXPECT_TRUE(valuesInRange(host));
  std::this_thread::sleep_for(kSeveralPasses);
  EXPECT_TRUE(saneOutput(host.process(noise(8192, 5, 1.0f), 512)));
}

// Several control threads automate every parameter at once, with odd values,
// texts, programs and chunks, while the audio thread plays loud noise.
TEST(ParameterAbuse, HeavyAutomationWhileProcessing) {
  TestHost host;
  ASSERT_TRUE(host.loaded());
  host.setSampleRate(48000.0f);
  host.setBlockSize(256);
  host.resume();
  // Taken before the threads start and only read afterwards, so they can share it without a lock.
  const std::vector<std::uint8_t> chunk = host.chunk();

  std::atomic<bool> stop{false};
  std::vector<std::thread> controls;
  for (int t = 0; t < 3; ++t) {
    // t is copied because the loop changes it; everything else is held by reference, so the
    // threads must be joined before these locals go.
    controls.emplace_back([&, t] {
      std::mt19937 random(static_cast<std::uint32_t>(t));
      // A third of this span lies outside 0..1.
      std::uniform_real_distribution<float> value(-0.25f, 1.25f);
      for (int i = 0; !stop.load(); ++i) {
        const auto index = static_cast<int32_t>(random() % kParamCount);
        if (i % 97 == 0)
          host.setParameter(index, kOddValues[random() % std::size(kOddValues)]);
        else
          host.setParameter(index, value(random));
        if (t == 1 && i % 53 == 0) host.setParameterText(index, std::to_string(value(random) * 100));
        // Yields 0 to 6, where 6 is one past the last program.
        if (t == 2 && i % 211 == 0) host.setProgram(static_cast<int32_t>(random() % 7));
        if (t == 2 && i % 307 == 0) host.setChunk(chunk);
        if (i % 16 == 0) std::this_thread::yield();
      }
    });
  }
  const int calls = scaled(4000, 400);
  // A failure is kept here instead of asserted in the loop: returning early would destroy joinable
  // threads and terminate the process.
  std::string problem;
  for (int call = 0; call < calls && problem.empty(); ++call) {
    const StereoBuffer out = host.process(noise(256, static_cast<std::uint32_t>(call), 1.0f), 256);
    if (const auto sane = saneOutput(out); !sane)
      problem = "call " + std::to_string(call) + ": " + sane.message();
  }
  stop.store(true);
  for (auto& thread : controls) thread.join();
  EXPECT_EQ(problem, "");
  // Read after the join, so no control thread is still writing.
  EXPECT_TRUE(valuesInRange(host));
}

}  // namespace
}  // namespace tessary::test
