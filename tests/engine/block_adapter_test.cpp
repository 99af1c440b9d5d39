/*
 * Checks how the adapter carries host buffers of varying length through an engine that works in
 * blocks of kBlockSize (128) samples, and how it applies gain and mix on the way. A test installs
 * a synthetic IR in a rig, sets the sample rate or snaps the smoothed values where it needs to,
 * runs noise or ones through it and compares the output. Engine and adapter keep their state
 * between calls, so rate and snap come before the first run, and successive runs continue one
 * stream.
 */
#include "engine/block_adapter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine_fixture.h"

namespace tessary {
namespace {

// An engine with a given IR installed and a frame around it.
struct FrameRig {
  // Declared before the engine, so it is destroyed after it and stays valid for the engine's whole
  // life.
  PreparedIr ir;
  ConvolutionEngine engine;
  BlockAdapter adapter;

  explicit FrameRig(const testing::StereoIr& stereo) {
    testing::fill(ir, stereo);
    testing::install(engine, ir);
  }

  // Runs `frames` samples from (left, right) at `offset` into (outLeft, outRight).
  void run(const std::vector<float>& left, const std::vector<float>& right, std::vector<float>& outLeft,
           std::vector<float>& outRight, int offset, int frames, float gain, float mix) {
    // The same offset shifts input and output, so calls with rising offsets act like a host
    // sending one long stream in pieces.
    const float* inputs[2] = {left.data() + offset, right.data() + offset};
    float* outputs[2] = {outLeft.data() + offset, outRight.data() + offset};
    adapter.process(engine, gain, mix, {inputs, outputs, 2, 2, frames});
  }
};

TEST(BlockAdapter, WetSignalLagsTheDryByOneBlock) {
  FrameRig rig(testing::impulseIr(0));
  // Puts gain and mix at their targets at once; otherwise the fade from 0 would spoil the
  // comparison from the first wet sample.
  rig.adapter.snap(1.0f, 1.0f);
  const auto left = testing::noise(5000, 1), right = testing::noise(5000, 2);
  std::vector<float> outLeft(5000), outRight(5000);
  rig.run(left, right, outLeft, outRight, 0, 5000, 1.0f, 1.0f);
  for (int t = 0; t < 5000; ++t) {
    const float l = t >= kBlockSize ? left[static_cast<std::size_t>(t - kBlockSize)] : 0.0f;
    const float r = t >= kBlockSize ? right[static_cast<std::size_t>(t - kBlockSize)] : 0.0f;
    // The wet path goes through the convolution, so it matches only within float rounding.
    ASSERT_NEAR(outLeft[static_cast<std::size_t>(t)], l, 2e-6f) << t;
    ASSERT_NEAR(outRight[static_cast<std::size_t>(t)], r, 2e-6f) << t;
  }
}

// However the host cuts its blocks, the samples are the same, bit for bit,
// with smoothing running (the gain fades in from 0 after construction).
TEST(BlockAdapter, HostBlockSizesGiveTheSameOutput) {
  // 12305 samples is no multiple of 128, 1000 or 4096, so these variants end on a short call, 17
  // frames long for 4096.
  const int total = 3 * 4096 + 17;
  const auto left = testing::noise(total, 3), right = testing::noise(total, 4);
  std::vector<std::vector<float>> results;
  std::mt19937 random(5);
  for (int blockSize : {1, 1000, 4096, 0 /* random sizes */}) {
    FrameRig rig(testing::noiseIr(5000, 6));
    rig.adapter.setSampleRate(48000.0);
    std::vector<float> outLeft(total), outRight(total);
    for (int offset = 0; offset < total;) {
      const int wanted = blockSize > 0 ? blockSize : std::uniform_int_distribution<int>(1, 700)(random);
      const int frames = std::min(wanted, total - offset);
      rig.run(left, right, outLeft, outRight, offset, frames, 0.7f, 0.4f);
      offset += frames;
    }
    outLeft.insert(outLeft.end(), outRight.begin(), outRight.end());
    results.push_back(outLeft);
  }
  // The reference is the host that sends one sample per call.
  for (std::size_t i = 1; i < results.size(); ++i)
    EXPECT_EQ(results[i], results[0]) << "host block variant " << i;
}

TEST(BlockAdapter, InPlaceBuffersGiveTheSameOutput) {
  const int total = 3000;
  const auto left = testing::noise(total, 7), right = testing::noise(total, 8);
  // Two rigs with the same IR seed, because a run changes the state of its engine and adapter.
  FrameRig separate(testing::noiseIr(3000, 9)), inPlace(testing::noiseIr(3000, 9));
  std::vector<float> outLeft(total), outRight(total);
  separate.run(left, right, outLeft, outRight, 0, total, 0.9f, 0.5f);

  std::vector<float> bufferLeft = left, bufferRight = right;
  float* buffers[2] = {bufferLeft.data(), bufferRight.data()};
  // Input and output are the same memory, so an input sample must be read before its output
  // overwrites it.
  inPlace.adapter.process(inPlace.engine, 0.9f, 0.5f, {buffers, buffers, 2, 2, total});
  EXPECT_EQ(bufferLeft, outLeft);
  EXPECT_EQ(bufferRight, outRight);
}

TEST(BlockAdapter, BlockRingRunsTheEngineOncePerFullBlock) {
  FrameRig rig(testing::impulseIr(0));
  const auto in = testing::noise(1000, 10);
  std::vector<float> out(1000), out2(1000);
  rig.run(in, in, out, out2, 0, 1000, 1.0f, 1.0f);
  // 1000 = 7 * 128 + 104: seven full blocks have run and 104 samples wait in the eighth.
  EXPECT_EQ(rig.engine.blockPosition(), 104);
  EXPECT_EQ(rig.engine.blockCount(), 7);

  rig.adapter.process(rig.engine, 1.0f, 1.0f, {nullptr, nullptr, 2, 2, 0});
  EXPECT_EQ(rig.engine.blockPosition(), 104) << "no frames, nothing touched";
}

TEST(BlockAdapter, DryOnlyIsTheInputTimesTheGainExactly) {
  FrameRig rig(testing::noiseIr(3000, 11));
  rig.adapter.setSampleRate(44100.0);
  rig.adapter.snap(0.5f, 0.0f);
  const auto left = testing::noise(2000, 12), right = testing::noise(2000, 13);
  std::vector<float> outLeft(2000), outRight(2000);
  rig.run(left, right, outLeft, outRight, 0, 2000, 0.5f, 0.0f);
  for (std::size_t t = 0; t < 2000; ++t) {
    // The snapped values equal the targets, so no smoothing step alters the gain, and the dry path
    // has no delay.
    ASSERT_EQ(outLeft[t], left[t] * 0.5f) << t;
    ASSERT_EQ(outRight[t], right[t] * 0.5f) << t;
  }
}

TEST(BlockAdapter, GainGlidesToItsTargetAndLandsOnIt) {
  FrameRig rig(testing::impulseIr(0));
  rig.adapter.setSampleRate(48000.0);
  rig.adapter.snap(1.0f, 0.0f);
  const float coefficient = 1.0f - std::exp(-1.0f / (48000.0f * 0.030000001f));
  EXPECT_EQ(rig.adapter.gain().coefficient, coefficient);

  const float target = std::pow(10.0f, 0.05f * -6.0f);
  // With an input of ones and mix 0, each output sample is the smoothed gain itself.
  const std::vector<float> ones(20000, 1.0f);
  std::vector<float> outLeft(20000), outRight(20000);
  rig.run(ones, ones, outLeft, outRight, 0, 20000, target, 0.0f);
  float expected = 1.0f;
  bool landed = false;
  for (std::size_t t = 0; t < 20000; ++t) {
    // Near 0.5 a float moves in steps of about 6e-8, and the coefficient is about 0.0007, so the
    // glide stalls some 4e-5 short of the target. That is outside the 1e-6 window, so the stall
    // check is what makes it land.
    const float next = std::fma(coefficient, target - expected, expected);
    // Settled, or stalled by rounding (the step no longer moves it).
    expected = std::fabs(target - next) < 1e-6f || next == expected ? target : next;
    ASSERT_EQ(outLeft[t], expected) << t;
    landed = landed || outLeft[t] == target;
  }
  EXPECT_TRUE(landed);
  EXPECT_EQ(rig.adapter.gain().current, target);
}

TEST(BlockAdapter, VeryLowRatesTurnSmoothingOff) {
  // The 0.03 s time constant spans 0.99 samples at 33 Hz and 1.02 at 34 Hz. The exponential alone
  // would give about 0.64 at 33 Hz, so the exact 1 is a case of its own.
  EXPECT_EQ(smoothingCoefficient(33.0), 1.0f);
  EXPECT_LT(smoothingCoefficient(34.0), 1.0f);

  FrameRig rig(testing::impulseIr(0));
  rig.adapter.setSampleRate(20.0);
  const std::vector<float> ones(10, 1.0f);
  std::vector<float> outLeft(10), outRight(10);
  rig.run(ones, ones, outLeft, outRight, 0, 10, 0.25f, 0.0f);
  EXPECT_EQ(outLeft[0], 0.25f) << "the target applies from the first sample";
}

TEST(BlockAdapter, OneChannelHostsShareChannelZero) {
  FrameRig rig(testing::impulseIr(0));
  rig.adapter.snap(1.0f, 0.0f);
  const auto in = testing::noise(300, 14);
  std::vector<float> out(300);
  const float* inputs[1] = {in.data()};
  float* outputs[1] = {out.data()};
  // No sample rate was set, so the gain is expected to jump from the snapped 1 to 2 on the first
  // sample.
  rig.adapter.process(rig.engine, 2.0f, 0.0f, {inputs, outputs, 1, 1, 300});
  // Channel 1 reads input 0 and is written last into the one buffer.
  for (std::size_t t = 0; t < 300; ++t) ASSERT_EQ(out[t], in[t] * 2.0f) << t;
  // 300 = 2 * 128 + 44, so the newest sample, 299, sits at index 43 of the block being filled;
  // channel 1 starts at kBlockSize. The engine is fed even when only the dry signal is heard.
  EXPECT_EQ(rig.engine.inputBlock()[kBlockSize + 43], in[256 + 43]);
}

TEST(BlockAdapter, MissingHostBuffersDoNotCrash) {
  FrameRig rig(testing::impulseIr(0));
  // Time still advances without buffers: 500 frames complete three blocks and leave the position
  // at 116.
  rig.adapter.process(rig.engine, 1.0f, 1.0f, {nullptr, nullptr, 2, 2, 500});
  EXPECT_EQ(rig.engine.blockPosition(), 500 % kBlockSize);
}

}  // namespace
}  // namespace tessary
