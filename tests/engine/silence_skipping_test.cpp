// Skipping the work on silence: the output equals full processing bit for bit
// (a zero may differ in sign, which == ignores), on every kernel set, through
// IR switches, resets and sound that stops and starts anywhere; and the work
// really falls on silence.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/block_adapter.h"
#include "engine/convolution_engine.h"
#include "engine/simd.h"
#include "engine_fixture.h"

namespace tessary {
namespace {

using testing::StereoIr;

constexpr int kTailBlocks = (kMaxIrLength + 2 * kFrameSize) / kBlockSize + 2 * kBlocksPerFrame;

// The sample of channel `ch` at input time t.
using Signal = std::function<float(int t, int ch)>;

float noiseAt(int t, int ch) {
  // A cheap reproducible noise in -0.5..0.5, different per channel.
  std::uint32_t x = static_cast<std::uint32_t>(t) * 2654435761u + static_cast<std::uint32_t>(ch) * 97u + 1u;
  x ^= x >> 13;
  x *= 0x5bd1e995u;
  x ^= x >> 15;
  return static_cast<float>(x & 0xffffu) / 65536.0f - 0.5f;
}

// Sound in [start, end) of each period, silence elsewhere.
Signal bursts(int period, int start, int end) {
  return [=](int t, int ch) {
    const int phase = t % period;
    return phase >= start && phase < end ? noiseAt(t, ch) : 0.0f;
  };
}

struct Scenario {
  std::string name;
  int irLength;
  Signal input;
  int blocks;
  int switchIrLength = 0;  // > 0: publish an IR of this length at block publishAt
  int publishAt = -1;
  int resetAt = -1;
};

std::vector<Scenario> scenarios() {
  const int frame = kFrameSize;
  return {
      // Past the longest IR, the stages and the frame; then sound again in
      // the middle of a block.
      {"TailEndsThenSoundMidBlock", kMaxIrLength,
       [](int t, int ch) {
         return t < 3000 || t == (kTailBlocks + 5) * kBlockSize + 77 ? noiseAt(t, ch) : 0.0f;
       },
       kTailBlocks + 20},
      // Gaps that end exactly at a frame boundary, and gaps shorter than a
      // short frame or a long frame.
      {"GapsEndAtFrameBoundaries", 9000, bursts(8 * frame, 0, 3 * frame), 200},
      {"GapsShorterThanAFrame", 9000, bursts(3 * kBlockSize + 50, 0, 100), 150},
      {"OneChannelSilent", 30000, [](int t, int ch) { return ch == 0 && t < 5000 ? noiseAt(t, 0) : 0.0f; },
       120},
      {"MonoInput", 30000, [](int t, int) { return t % 20000 < 7000 ? noiseAt(t, 0) : 0.0f; }, 200},
      // A signed zero is silence; the smallest denormal is not.
      {"SignedZerosAndADenormal", 5000,
       [](int t, int) { return t == 4000 ? 1.4e-45f : (t % 3 == 0 ? -0.0f : 0.0f); }, 80},
      {"ShortIrOnly", 1000, bursts(10 * kBlockSize, 0, kBlockSize), 60},
      {"NoIr", 0, bursts(frame, 0, 300), 40},
      // IR switches whose take, warm-up or crossfade meets silence, or sound
      // that comes back during them.
      {"SwitchStartsInSilence", 12000, [](int t, int ch) { return t < 2000 ? noiseAt(t, ch) : 0.0f; }, 160,
       40000, 40},
      {"SoundReturnsDuringCrossfade", 12000,
       [](int t, int ch) { return t < 1000 || t > 38 * kBlockSize + 5 ? noiseAt(t, ch) : 0.0f; }, 120, 40000,
       10},
      {"CrossfadeEndsInSilence", 40000,
       [](int t, int ch) { return t < 45 * kBlockSize ? noiseAt(t, ch) : 0.0f; }, 200, 3000, 8},
      {"SwitchToNoIr", 20000, bursts(4 * frame, 0, frame), 150, 0, 20},
      // The long stage comes in or goes with the switch.
      // (the sound stops so that the short stage is silent in the frame after
      // the crossfade, when the long stage is not)
      {"SwitchFromShortIrOnly", 1000,
       [](int t, int ch) { return t < 31 * kBlockSize ? noiseAt(t, ch) : 0.0f; }, 100, 40000, 5},
      {"SwitchToShortIrOnly", 40000, bursts(6 * frame, 0, 2 * frame), 150, 1000, 5},
      // Every stage asleep after the tail: a switch taken then, and sound back
      // in the middle of a block while the new IR warms up.
      {"SwitchWhileAsleepThenSound", 20000,
       [](int t, int ch) {
         return t < 3000 || t > (kTailBlocks + 20) * kBlockSize + 33 ? noiseAt(t, ch) : 0.0f;
       },
       kTailBlocks + 80, 9000, kTailBlocks + 7},
      // A reset while the engine skips, then sound right after it.
      {"ResetDuringSilence", 20000,
       [](int t, int ch) { return t < 900 || t > 70 * kBlockSize ? noiseAt(t, ch) : 0.0f; }, 110, 0, -1, 69},
      {"ResetDuringSwitch", 20000, bursts(2 * frame, 0, 500), 120, 50000, 3, 30},
  };
}

// Two records of the same IR, one for each engine of a comparison.
struct IrPair {
  PreparedIr skipping, full;
  explicit IrPair(int length) {
    const StereoIr ir = testing::noiseIr(length, static_cast<unsigned>(length) + 7);
    testing::fill(skipping, ir);
    testing::fill(full, ir);
  }
};

void publish(ConvolutionEngine& engine, PreparedIr& record) {
  record.state.store(PreparedIrState::Published);
  engine.pendingIr().store(&record);
}

void feed(ConvolutionEngine& engine, const Signal& input, int block) {
  float* in = engine.inputBlock();
  for (int ch = 0; ch < kChannels; ++ch)
    for (int i = 0; i < kBlockSize; ++i) in[ch * kBlockSize + i] = input(block * kBlockSize + i, ch);
}

class SilenceSkipping : public ::testing::TestWithParam<const simd::Kernels*> {};

TEST_P(SilenceSkipping, EqualsFullProcessing) {
  const simd::Kernels& kernels = *GetParam();
  for (const Scenario& s : scenarios()) {
    SCOPED_TRACE(s.name);
    IrPair first(s.irLength);
    IrPair second(s.switchIrLength);
    ConvolutionEngine skipping(kernels), full(kernels);
    full.setSilenceSkipping(false);
    testing::install(skipping, first.skipping);
    testing::install(full, first.full);
    for (int b = 0; b < s.blocks; ++b) {
      if (b == s.publishAt) {
        publish(skipping, second.skipping);
        publish(full, second.full);
      }
      if (b == s.resetAt) {
        skipping.reset();
        full.reset();
      }
      feed(skipping, s.input, b);
      feed(full, s.input, b);
      // The promise of a caller that wrote only zeros, where it holds.
      skipping.processBlock(std::all_of(skipping.inputBlock(), skipping.inputBlock() + kChannels * kBlockSize,
                                        [](float x) { return x == 0.0f; }));
      full.processBlock();
      ASSERT_EQ(skipping.phase(), full.phase()) << "block " << b;
      ASSERT_EQ(skipping.blockCount(), full.blockCount()) << "block " << b;
      const std::vector<float> got(skipping.outputBlock(), skipping.outputBlock() + kChannels * kBlockSize);
      const std::vector<float> want(full.outputBlock(), full.outputBlock() + kChannels * kBlockSize);
      ASSERT_EQ(got, want) << "block " << b;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(KernelSets, SilenceSkipping, ::testing::ValuesIn(simd::availableKernels()),
                         [](const auto& kernelSet) {
                           return std::string(kernelSet.param->name).substr(0, 4);
                         });

// Spectral work per block: under sound, in a tail, and after it.
std::uint64_t workOver(ConvolutionEngine& engine, const Signal& input, int fromBlock, int blocks) {
  const std::uint64_t before = engine.spectralWork();
  for (int b = fromBlock; b < fromBlock + blocks; ++b) {
    feed(engine, input, b);
    engine.processBlock();
  }
  return engine.spectralWork() - before;
}

TEST(SilenceSkippingWork, FallsToNothingOnceTheTailHasPassed) {
  PreparedIr ir;
  testing::fill(ir, testing::noiseIr(kMaxIrLength, 5));
  ConvolutionEngine engine;
  testing::install(engine, ir);
  const Signal soundThenSilence = [](int t, int ch) { return t < kFrameSize ? noiseAt(t, ch) : 0.0f; };
  const std::uint64_t sound = workOver(engine, soundThenSilence, 0, kBlocksPerFrame);
  // In the tail the short stage is idle and only the frames that held sound
  // still meet long partitions.
  const std::uint64_t tail = workOver(engine, soundThenSilence, kBlocksPerFrame, 4 * kBlocksPerFrame);
  EXPECT_LT(tail, sound);
  workOver(engine, soundThenSilence, 5 * kBlocksPerFrame, kTailBlocks);
  EXPECT_EQ(workOver(engine, soundThenSilence, 5 * kBlocksPerFrame + kTailBlocks, 4 * kBlocksPerFrame), 0u);

  ConvolutionEngine full;
  full.setSilenceSkipping(false);
  PreparedIr same;
  testing::fill(same, testing::noiseIr(kMaxIrLength, 5));
  testing::install(full, same);
  EXPECT_GT(workOver(full, soundThenSilence, 0, 4 * kBlocksPerFrame), 3 * sound)
      << "full processing never rests";
}

// The block adapter around a skipping engine, at host blocks that do and do
// not line up with the engine's: mix and gain glide on while the input is
// silent, sound starts again inside a host block and at a frame boundary, a
// reset lands in silence inside an engine block, and a mono host.
struct FrameScenario {
  std::string name;
  int hostBlock;
  int channels;
  Signal input;
  int resetAtCall = -1;
};

TEST(SilenceSkippingFrame, EqualsFullProcessing) {
  const Signal bursty = bursts(30000, 0, 2000);
  // Sound again exactly at a frame boundary, long after the tail has gone.
  const int boundary = (kTailBlocks / kBlocksPerFrame + 2) * kFrameSize;
  const Signal atBoundary = [=](int t, int ch) { return t < 1500 || t >= boundary ? noiseAt(t, ch) : 0.0f; };
  const std::vector<FrameScenario> table = {
      {"HostBlocksOf300", 300, 2, bursty},
      {"HostBlocksOf128", kBlockSize, 2, atBoundary},
      {"HostBlocksOf37", 37, 2, bursty},
      {"ResetInsideAnEngineBlock", 300, 2, bursty, 131},
      {"Mono", 77, 1, bursty},
  };
  for (const FrameScenario& s : table) {
    SCOPED_TRACE(s.name);
    PreparedIr a, b;
    testing::fill(a, testing::noiseIr(20000, 9));
    testing::fill(b, testing::noiseIr(20000, 9));
    ConvolutionEngine skipping, full;
    full.setSilenceSkipping(false);
    testing::install(skipping, a);
    testing::install(full, b);
    BlockAdapter frameSkipping, frameFull;
    frameSkipping.setSampleRate(48000.0);
    frameFull.setSampleRate(48000.0);
    const int calls = (boundary + 3 * kFrameSize) / s.hostBlock;
    std::vector<float> in0(s.hostBlock), in1(s.hostBlock), out[2][2];
    for (auto& pair : out)
      for (auto& channel : pair) channel.resize(s.hostBlock);
    for (int call = 0; call < calls; ++call) {
      for (int i = 0; i < s.hostBlock; ++i) {
        in0[i] = s.input(call * s.hostBlock + i, 0);
        in1[i] = s.input(call * s.hostBlock + i, 1);
      }
      if (call == s.resetAtCall) {
        skipping.reset();
        full.reset();
      }
      // Mix and master move while the input is silent.
      const float gain = call * s.hostBlock < 15000 ? 1.0f : 0.25f;
      const float mix = call * s.hostBlock < 36000 ? 1.0f : 0.4f;
      const float* inputs[2] = {in0.data(), in1.data()};
      float* outSkipping[2] = {out[0][0].data(), out[0][1].data()};
      float* outFull[2] = {out[1][0].data(), out[1][1].data()};
      frameSkipping.process(skipping, gain, mix, {inputs, outSkipping, s.channels, s.channels, s.hostBlock});
      frameFull.process(full, gain, mix, {inputs, outFull, s.channels, s.channels, s.hostBlock});
      ASSERT_EQ(out[0][0], out[1][0]) << "call " << call;
      ASSERT_EQ(out[0][1], out[1][1]) << "call " << call;
    }
    EXPECT_EQ(frameSkipping.gain().current, frameFull.gain().current);
    EXPECT_EQ(frameSkipping.mix().current, frameFull.mix().current);
  }
}

}  // namespace
}  // namespace tessary
