// The engine's output against a direct double-precision convolution.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>

#include "engine/block_adapter.h"
#include "engine/convolution_engine.h"
#include "engine_fixture.h"

namespace tessary {
namespace {

using testing::StereoIr;

// Direct sum at time t of channel `samples` convolved with `ir` (first `length` taps).
double directSum(const std::vector<float>& input, const std::vector<float>& ir, int length, int t) {
  double sum = 0.0;
  const int taps = std::min(length, t + 1);
  for (int k = 0; k < taps; ++k)
    sum += static_cast<double>(ir[static_cast<std::size_t>(k)]) * input[static_cast<std::size_t>(t - k)];
  return sum;
}

// Direct sums of a full-length IR cost 144000 multiply-adds each; under an
// emulator or a sanitizer set TESSARY_QUICK_TESTS to check fewer of them.
int randomChecks() { return std::getenv("TESSARY_QUICK_TESTS") != nullptr ? 100 : 600; }

struct ConvolutionCase {
  int length;        // IR length handed to prepareIr
  bool everySample;  // check every output sample, else a sample of them
};

class EngineConvolution : public ::testing::TestWithParam<ConvolutionCase> {};

// Fed through the block adapter in host blocks of random length, as hosts
// do: the wet output is the convolution 128 samples late.
TEST_P(EngineConvolution, MatchesDirectConvolutionOnNoise) {
  const ConvolutionCase c = GetParam();
  const StereoIr ir = testing::noiseIr(c.length, 5);
  const int taps = std::min(std::max(c.length, 0), kMaxIrLength);
  PreparedIr record;
  testing::fill(record, ir);
  ConvolutionEngine engine;
  testing::install(engine, record);
  BlockAdapter adapter;
  adapter.snap(1.0f, 1.0f);

  // Noise long enough that the whole IR is in play, plus a few frames beyond.
  const int samples = taps + 3 * kFrameSize + 77;
  const auto inLeft = testing::noise(static_cast<std::size_t>(samples), 21);
  const auto inRight = testing::noise(inLeft.size(), 22);
  std::vector<float> wetLeft(inLeft.size()), wetRight(inLeft.size());
  std::mt19937 sizes(static_cast<unsigned>(c.length));
  std::uniform_int_distribution<int> hostBlock(1, 8192);
  for (int start = 0; start < samples;) {
    const int length = std::min(hostBlock(sizes), samples - start);
    const float* inputs[2] = {inLeft.data() + start, inRight.data() + start};
    float* outputs[2] = {wetLeft.data() + start, wetRight.data() + start};
    adapter.process(engine, 1.0f, 1.0f, {inputs, outputs, 2, 2, length});
    start += length;
  }
  std::vector<float> outLeft(wetLeft.begin() + kBlockSize, wetLeft.end());
  std::vector<float> outRight(wetRight.begin() + kBlockSize, wetRight.end());
  const int checked = samples - kBlockSize;

  std::vector<int> times;
  if (c.everySample) {
    for (int t = 0; t < checked; ++t) times.push_back(t);
  } else {
    // Every sample around the joins of the stages and partitions, and
    // random ones everywhere.
    for (int join : {0, kMiddleStart, kMiddleStart + kMiddlePartitionSize, kLongStart,
                     kLongStart + kLongPartitionSize, taps - 1, checked - 300})
      for (int t = std::max(join - 130, 0); t < std::min(join + 130, checked); ++t) times.push_back(t);
    std::mt19937 random(99);
    std::uniform_int_distribution<int> anywhere(0, checked - 1);
    for (int i = 0; i < randomChecks(); ++i) times.push_back(anywhere(random));
  }

  // Float rounding relative to the output level (the IR's energy).
  double energy = 0.0;
  for (int k = 0; k < taps; ++k)
    energy +=
        static_cast<double>(ir.left[static_cast<std::size_t>(k)]) * ir.left[static_cast<std::size_t>(k)];
  const double tolerance = 2e-6 * std::sqrt(energy) + 1e-9;
  double worst = 0.0;
  for (int t : times) {
    const double left = directSum(inLeft, ir.left, taps, t);
    const double right = directSum(inRight, ir.right, taps, t);
    worst = std::max({worst, std::abs(outLeft[static_cast<std::size_t>(t)] - left),
                      std::abs(outRight[static_cast<std::size_t>(t)] - right)});
    ASSERT_NEAR(outLeft[static_cast<std::size_t>(t)], left, tolerance) << "left, t = " << t;
    ASSERT_NEAR(outRight[static_cast<std::size_t>(t)], right, tolerance) << "right, t = " << t;
  }
  RecordProperty("worst_error", std::to_string(worst));
}

INSTANTIATE_TEST_SUITE_P(IrLengths, EngineConvolution,
                         ::testing::Values(ConvolutionCase{0, true}, ConvolutionCase{1, true},
                                           ConvolutionCase{895, true}, ConvolutionCase{896, true},
                                           ConvolutionCase{897, true}, ConvolutionCase{1409, true},
                                           ConvolutionCase{3967, true}, ConvolutionCase{3968, true},
                                           ConvolutionCase{3969, true}, ConvolutionCase{6017, true},
                                           ConvolutionCase{20000, false}, ConvolutionCase{144000, false},
                                           ConvolutionCase{150000, false}),
                         [](const auto& param) { return "length_" + std::to_string(param.param.length); });

// A unit impulse reproduces the input through whichever stage holds it,
// on both sides of each join.
class EngineImpulse : public ::testing::TestWithParam<int> {};

TEST_P(EngineImpulse, ReproducesTheInputDelayedByItsPosition) {
  const int position = GetParam();
  PreparedIr record;
  testing::fill(record, testing::impulseIr(position));
  ConvolutionEngine engine;
  testing::install(engine, record);

  const int blocks = position / kBlockSize + 40;
  const auto inLeft = testing::noise(blocks * kBlockSize, 3), inRight = testing::noise(inLeft.size(), 4);
  for (int b = 0; b < blocks; ++b) {
    const auto out = testing::runBlock(engine, inLeft, inRight, b);
    for (int i = 0; i < kBlockSize; ++i) {
      const int t = b * kBlockSize + i - position;
      const float left = t >= 0 ? inLeft[static_cast<std::size_t>(t)] : 0.0f;
      const float right = t >= 0 ? inRight[static_cast<std::size_t>(t)] : 0.0f;
      ASSERT_NEAR(out[static_cast<std::size_t>(i)], left, 2e-6f) << "block " << b << " sample " << i;
      ASSERT_NEAR(out[static_cast<std::size_t>(kBlockSize + i)], right, 2e-6f) << "block " << b;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Positions, EngineImpulse,
                         ::testing::Values(0, 1, 127, 128, 895, 896, 897, 1407, 1408, 3967, 3968, 3969, 6016,
                                           8000));

TEST(EngineConvolution, SilentIrGivesSilence) {
  ConvolutionEngine engine;
  const auto in = testing::noise(40 * kBlockSize, 8);
  for (int b = 0; b < 40; ++b)
    for (float sample : testing::runBlock(engine, in, in, b)) ASSERT_EQ(sample, 0.0f) << "block " << b;
  EXPECT_EQ(engine.currentIr(), engine.silentIr());
}

}  // namespace
}  // namespace tessary
