// Audio through Tessary.so at every rate a host may run and in every block
// length it may send: output finite and bounded, the same in place as with
// separate buffers, and the same whatever the host's block length.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/reliability/reliability.h"

namespace tessary::test {
namespace {

const float kRates[] = {8000.0f, 22050.0f, 44100.0f, 48000.0f, 88200.0f, 96000.0f, 192000.0f};
const std::size_t kBlocks[] = {1, 2, 17, 64, 128, 512, 1000, 4096, 8192};

// A signal with a loud start, a quiet middle and silence at the end, so that
// attack, steady state and tail all pass through the convolution.
StereoBuffer testSignal(std::size_t frames) {
  StereoBuffer signal = noise(frames, 1234, 1.0f);
  for (std::size_t i = frames / 3; i < 2 * frames / 3; ++i) {
    signal.left[i] *= 0.01f;
    signal.right[i] *= 0.01f;
  }
  for (std::size_t i = 2 * frames / 3; i < frames; ++i) signal.left[i] = signal.right[i] = 0.0f;
  return signal;
}

// Host blocks of random lengths, 1 to 3000, one per call.
std::vector<std::size_t> randomBlocks(std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::size_t> sizes;
  for (int i = 0; i < 64; ++i) sizes.push_back(1 + random() % 3000);
  return sizes;
}

::testing::AssertionResult sameOutput(const StereoBuffer& expected, const StereoBuffer& actual) {
  for (std::size_t i = 0; i < expected.frames(); ++i) {
    if (expected.left[i] != actual.left[i] || expected.right[i] != actual.right[i])
      return ::testing::AssertionFailure()
             << "frame " << i << ": " << actual.left[i] << "/" << actual.right[i] << " instead of "
             << expected.left[i] << "/" << expected.right[i];
  }
  return ::testing::AssertionSuccess();
}

class EveryRate : public ::testing::TestWithParam<float> {};

TEST_P(EveryRate, SaneAndIndependentOfTheHostBlock) {
  const float rate = GetParam();
  TestHost host;
  ASSERT_TRUE(host.loaded()) << host.loadError();
  host.setSampleRate(rate);
  host.setBlockSize(8192);
  host.setParameter(kParamMix, 0.6f);
  host.setParameter(kParamMaster, 1.0f);  // +6 dB: the loudest the host can ask for
  host.resume();
  ASSERT_TRUE(settleOnIr(host));

  const StereoBuffer input = testSignal(static_cast<std::size_t>(scaled(3 * 8192, 8192 + 1000)));
  // The reference: the engine's own block length, after a reset.
  const StereoBuffer reference = host.process(input, 128);
  ASSERT_TRUE(saneOutput(reference));
  ASSERT_GT(peakOf(reference.left), 0.0f);

  std::vector<std::size_t> blocks(std::begin(kBlocks), std::end(kBlocks));
  if (lightRun()) blocks = {1, 17, 1000, 8192};
  for (const std::size_t block : blocks) {
    host.resume();
    const StereoBuffer output = host.process(input, block);
    EXPECT_TRUE(sameOutput(reference, output)) << "host block " << block;
  }
  host.resume();
  EXPECT_TRUE(sameOutput(reference, host.processInBlocks(input, randomBlocks(17)))) << "random blocks";

  // In place: the outputs are the inputs, one call per host block.
  host.resume();
  StereoBuffer inPlace = input;
  const std::size_t block = 1000;
  for (std::size_t start = 0; start < inPlace.frames(); start += block) {
    const auto frames = static_cast<int32_t>(std::min(block, inPlace.frames() - start));
    float* channels[2] = {inPlace.left.data() + start, inPlace.right.data() + start};
    host.processReplacing(channels, channels, frames);
  }
  EXPECT_TRUE(sameOutput(reference, inPlace)) << "in place";
}

INSTANTIATE_TEST_SUITE_P(Rates, EveryRate, ::testing::ValuesIn(kRates),
                         [](const ::testing::TestParamInfo<float>& param) {
                           return std::to_string(static_cast<int>(param.param)) + "Hz";
                         });

// Every factory program, including the loudest, at full-scale noise stays
// finite and bounded and leaves no NaN in the tail.
TEST(Processing, EveryProgramAtFullScale) {
  TestHost host;
  ASSERT_TRUE(host.loaded());
  host.setSampleRate(48000.0f);
  host.resume();
  for (int program = 0; program < 6; ++program) {
    host.setProgram(program);
    host.setParameter(kParamMaster, 1.0f);
    ASSERT_TRUE(settleOnIr(host)) << program;
    const StereoBuffer loud = host.process(
        noise(static_cast<std::size_t>(scaled(48000, 12000)), static_cast<std::uint32_t>(program), 1.0f),
        512);
    ASSERT_TRUE(saneOutput(loud)) << program;
    const StereoBuffer tail = host.process(silence(static_cast<std::size_t>(scaled(48000, 12000))), 512);
    ASSERT_TRUE(saneOutput(tail)) << program;
  }
}

// Hosts pass channel pointers in odd ways: one buffer for both outputs, or the
// output pair crossed over the inputs.
TEST(Processing, SharedAndCrossedChannelBuffers) {
  TestHost host;
  ASSERT_TRUE(host.loaded());
  host.setSampleRate(44100.0f);
  host.resume();
  ASSERT_TRUE(settleOnIr(host));
  const StereoBuffer input = noise(4096, 5);
  StereoBuffer work = input;
  std::vector<float> shared(work.frames());
  float* inputs[2] = {work.left.data(), work.right.data()};
  float* oneOutput[2] = {shared.data(), shared.data()};
  host.processReplacing(inputs, oneOutput, static_cast<int32_t>(work.frames()));
  EXPECT_TRUE(saneOutput({shared, shared}));
  float* crossed[2] = {work.right.data(), work.left.data()};
  host.processReplacing(inputs, crossed, static_cast<int32_t>(work.frames()));
  EXPECT_TRUE(saneOutput(work));
}

}  // namespace
}  // namespace tessary::test
