// IR switching at frame boundaries: take, warm up, crossfade, give back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <tuple>

#include "engine/convolution_engine.h"
#include "engine_fixture.h"

namespace tessary {
namespace {

using testing::runBlock;

class SwitchSchedule : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::fill(irA, testing::noiseIr(6000, 1));
    testing::fill(irB, testing::noiseIr(9000, 2));
    testing::fill(irC, testing::noiseIr(3000, 3));
    irA2.shortPartitionCount = irA.shortPartitionCount;
    irA2.middlePartitionCount = irA.middlePartitionCount;
    irA2.longPartitionCount = irA.longPartitionCount;
    irA2.shortSpectraRe = irA.shortSpectraRe;
    irA2.shortSpectraIm = irA.shortSpectraIm;
    irA2.middleSpectraRe = irA.middleSpectraRe;
    irA2.middleSpectraIm = irA.middleSpectraIm;
    irA2.longSpectraRe = irA.longSpectraRe;
    irA2.longSpectraIm = irA.longSpectraIm;
    testing::install(engine, irA);
  }

  static void publish(ConvolutionEngine& target, PreparedIr& record) {
    record.state.store(PreparedIrState::Published);
    PreparedIr* displaced = target.pendingIr().exchange(&record);
    ASSERT_EQ(displaced, nullptr);
  }

  std::vector<float> block(ConvolutionEngine& target, int b) { return runBlock(target, inLeft, inRight, b); }

  PreparedIr irA, irA2, irB, irC;
  ConvolutionEngine engine;
  // Long enough for the long stage's ring of input spectra to wrap.
  std::vector<float> inLeft = testing::noise(1200 * kBlockSize, 30);
  std::vector<float> inRight = testing::noise(1200 * kBlockSize, 31);
};

// Published before block `publishAt`: taken in the next block that ends a
// frame, whatever the phase of the spread stages' periods then; the old IR
// alone for two more frames, a crossfade over the next, then the new IR alone.
// In the crossfade the new IR's long stage has added its terms in another
// order than an engine that always had it (all but partition 0's a frame early), so it
// agrees to rounding there and bit for bit from the next frame on.
// The new IR's length decides how its long-stage terms spread over the warm-up:
// from 9 partitions on, the first ones fall in blocks where the old IR's short
// plan is still transforming the spectrum partition 1 pairs with.
class SwitchAtEveryPhase : public SwitchSchedule,
                           public ::testing::WithParamInterface<std::tuple<int, int>> {};

TEST_P(SwitchAtEveryPhase, TakesAtFrameEndThenWarmsThenCrossfades) {
  const auto [publishAt, newLength] = GetParam();
  const int take = publishAt / kBlocksPerFrame * kBlocksPerFrame + kBlocksPerFrame - 1;
  const int fade = take + 2 * kBlocksPerFrame;
  testing::fill(irB, testing::noiseIr(newLength, 2));
  ConvolutionEngine onlyA, onlyB;
  testing::install(onlyA, irA2);  // same spectra as A, record of its own
  PreparedIr irB2;
  testing::fill(irB2, testing::noiseIr(newLength, 2));
  testing::install(onlyB, irB2);
  float peak = 0.0f;  // rounding grows with the sums, so the crossfade's bound does too

  for (int b = 0; b < fade + 2 * kBlocksPerFrame; ++b) {
    if (b == publishAt) publish(engine, irB);
    const auto out = block(engine, b);
    const auto a = block(onlyA, b);
    const auto expectB = block(onlyB, b);

    if (b < take) {
      EXPECT_EQ(engine.phase(), SwitchPhase::Idle) << b;
    }
    if (b == take) {
      EXPECT_EQ(engine.phase(), SwitchPhase::Warming);
      EXPECT_EQ(engine.nextIr(), &irB);
      EXPECT_EQ(irB.state.load(), PreparedIrState::InUse);
    }
    for (std::size_t at = 0; at < out.size(); ++at)
      peak = std::max({peak, std::abs(a[at]), std::abs(expectB[at])});
    if (b < fade) {
      ASSERT_EQ(out, a) << "the old IR alone until the second frame after the take, block " << b;
    } else if (b < fade + kBlocksPerFrame) {
      EXPECT_EQ(engine.phase(), SwitchPhase::Crossfading) << b;
      const int c = b - fade;
      for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < kBlockSize; ++i) {
          const std::size_t at = static_cast<std::size_t>(ch * kBlockSize + i);
          const float weight = static_cast<float>(128 * c + i + 1) / 2048.0f;
          ASSERT_NEAR(out[at], std::fma(weight, expectB[at] - a[at], a[at]), 2e-6f * peak) << "block " << b;
        }
      if (b == fade) {
        EXPECT_NE(out, a);
      }
    } else {
      ASSERT_EQ(out, expectB) << "the new IR alone, block " << b;
      EXPECT_EQ(engine.phase(), SwitchPhase::Idle);
      EXPECT_EQ(engine.currentIr(), &irB);
      EXPECT_EQ(irA.state.load(), PreparedIrState::Free) << "old record given back";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    PublishBlocks, SwitchAtEveryPhase,
    ::testing::Combine(::testing::Values(0, 1, 2, 3, 4, 5, 11, 12, 13, 14, 15, 16, 19, 30, 1080, 1096),
                       ::testing::Values(9000, 3968 + 9 * kLongPartitionSize, kMaxIrLength)));

TEST_F(SwitchSchedule, RecordPublishedDuringASwitchWaitsForTheNextIdleBoundary) {
  // B is taken in block 15 and is the current IR from block 63 on.
  for (int b = 0; b < 80; ++b) {
    if (b == 5) publish(engine, irB);
    if (b == 20) publish(engine, irC);  // while Warming
    block(engine, b);
    if (b >= 20 && b < 79) {
      EXPECT_EQ(engine.pendingIr().load(), &irC) << b;
      EXPECT_EQ(irC.state.load(), PreparedIrState::Published) << b;
    }
    if (b == 63) {
      EXPECT_EQ(engine.currentIr(), &irB);
    }
  }
  EXPECT_EQ(engine.nextIr(), &irC);
  EXPECT_EQ(engine.phase(), SwitchPhase::Warming);
}

TEST_F(SwitchSchedule, IdenticalIrsCrossfadeWithoutAChange) {
  ConvolutionEngine reference;
  PreparedIr irA3;
  testing::fill(irA3, testing::noiseIr(6000, 1));
  testing::install(reference, irA3);
  for (int b = 0; b < 64; ++b) {
    if (b == 3) publish(engine, irA2);
    ASSERT_EQ(block(engine, b), block(reference, b)) << "block " << b;
  }
  EXPECT_EQ(engine.currentIr(), &irA2);
}

class ResetDuringSwitch : public SwitchSchedule, public ::testing::WithParamInterface<int> {};

TEST_P(ResetDuringSwitch, CompletesTheSwitchAtOnce) {
  const int blocks = GetParam();  // after the publish at block 0
  publish(engine, irB);
  for (int b = 0; b < blocks; ++b) block(engine, b);
  const SwitchPhase before = engine.phase();
  EXPECT_NE(before, SwitchPhase::Idle);
  engine.reset();
  EXPECT_EQ(engine.phase(), SwitchPhase::Idle);
  EXPECT_EQ(engine.currentIr(), &irB);
  EXPECT_EQ(engine.nextIr(), nullptr);
  EXPECT_EQ(irA.state.load(), PreparedIrState::Free);
  EXPECT_EQ(irB.state.load(), PreparedIrState::InUse);
  EXPECT_EQ(engine.blockCount(), 0);
  EXPECT_EQ(engine.blockPosition(), 0);

  // Empty history: the output is B's response to the new input only.
  ConvolutionEngine onlyB;
  PreparedIr irB2;
  testing::fill(irB2, testing::noiseIr(9000, 2));
  testing::install(onlyB, irB2);
  for (int b = 0; b < 40; ++b) ASSERT_EQ(block(engine, b), block(onlyB, b)) << "block " << b;
}

INSTANTIATE_TEST_SUITE_P(Phases, ResetDuringSwitch, ::testing::Values(16, 18, 20, 23, 29, 32, 35, 40, 46));

// After some blocks, or none since the last reset (whose zeros a reset need not
// store again), and with the adapter halfway through filling an input block.
class ResetWithAPublishedRecord : public SwitchSchedule, public ::testing::WithParamInterface<int> {};

TEST_P(ResetWithAPublishedRecord, StartsOnItAtOnce) {
  for (int b = 0; b < GetParam(); ++b) block(engine, b);
  std::fill_n(engine.inputBlock(), 60, 0.5f);
  std::fill_n(engine.inputBlock() + kBlockSize, 60, 0.5f);
  engine.setBlockPosition(60);
  publish(engine, irB);
  engine.reset();
  EXPECT_EQ(engine.blockPosition(), 0);
  // The adapter writes no zeros where the engine says they are already.
  ASSERT_TRUE(engine.inputBlockSilent());
  EXPECT_TRUE(std::all_of(engine.inputBlock(), engine.inputBlock() + 2 * kBlockSize,
                          [](float v) { return v == 0.0f; }));
  EXPECT_EQ(engine.phase(), SwitchPhase::Idle);
  EXPECT_EQ(engine.currentIr(), &irB);
  EXPECT_EQ(engine.nextIr(), nullptr);
  EXPECT_EQ(engine.pendingIr().load(), nullptr);
  EXPECT_EQ(irA.state.load(), PreparedIrState::Free);
  EXPECT_EQ(irB.state.load(), PreparedIrState::InUse);

  // No crossfade from A: B is heard from the first block, as if it had always been there.
  ConvolutionEngine onlyB;
  PreparedIr irB2;
  testing::fill(irB2, testing::noiseIr(9000, 2));
  testing::install(onlyB, irB2);
  for (int b = 0; b < 40; ++b) ASSERT_EQ(block(engine, b), block(onlyB, b)) << "block " << b;
}

INSTANTIATE_TEST_SUITE_P(BlocksBefore, ResetWithAPublishedRecord, ::testing::Values(0, 5));

// An IR whose last partition of a spread stage holds one sample, its first:
// the stage's timing alone puts it in the right place.
class SingleSpreadPartition : public ::testing::TestWithParam<int> {};

TEST_P(SingleSpreadPartition, IsHeardAtItsIrSample) {
  const int start = GetParam();
  testing::StereoIr ir{std::vector<float>(static_cast<std::size_t>(start + 1)),
                       std::vector<float>(static_cast<std::size_t>(start + 1))};
  ir.left[static_cast<std::size_t>(start)] = 0.5f;
  ir.right[static_cast<std::size_t>(start)] = -1.0f;
  PreparedIr record;
  testing::fill(record, ir);
  ConvolutionEngine engine;
  testing::install(engine, record);
  const int blocks = (start + 3 * kFrameSize) / kBlockSize;
  const auto in = testing::noise(static_cast<std::size_t>(blocks * kBlockSize), 9);
  for (int b = 0; b < blocks; ++b) {
    const auto out = runBlock(engine, in, in, b);
    for (int i = 0; i < kBlockSize; ++i) {
      const int t = b * kBlockSize + i - start;
      const float x = t >= 0 ? in[static_cast<std::size_t>(t)] : 0.0f;
      ASSERT_NEAR(out[static_cast<std::size_t>(i)], 0.5f * x, 2e-6f) << b;
      ASSERT_NEAR(out[static_cast<std::size_t>(kBlockSize + i)], -x, 2e-6f) << b;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(StageStarts, SingleSpreadPartition, ::testing::Values(kMiddleStart, kLongStart));

// A worker publishing as fast as it can while the audio thread runs: the
// engine only ever holds records InUse whose spectra are complete. Each fill
// is a scaled impulse, so a record seen half written would show two gains.
TEST(ConvolutionEngineHandOver, ConcurrentPublishingNeverExposesAFillingRecord) {
  PreparedIrPool pool;
  ConvolutionEngine engine;
  std::atomic<bool> stop{false};
  std::atomic<int> published{0};
  std::thread worker([&] {
    PartitionPreparer preparer;
    PreparedIr* lastPublished = nullptr;
    testing::StereoIr ir{std::vector<float>(7000), std::vector<float>(7000)};
    float gain = 1.0f;
    while (!stop.load()) {
      PreparedIr* target = claimPreparedIr(pool, engine.pendingIr(), lastPublished);
      if (target == nullptr) {
        std::this_thread::yield();
        continue;
      }
      gain = gain >= 8.0f ? 1.0f : gain + 1.0f;
      ir.left[0] = ir.right[0] = gain;
      ir.left[6048] = ir.right[6048] = gain;  // long partition 1
      prepareIr(preparer, *target, {ir.left.data(), ir.right.data()}, 7000);
      publishPreparedIr(*target, engine.pendingIr(), lastPublished);
      published.fetch_add(1);
    }
  });

  // At least 120 frames, and on to a few publishes however slowly the worker runs.
  for (int b = 0; b < 16 * 120 || published.load() < 3; ++b) {
    engine.processBlock();
    for (const PreparedIr* held : {engine.currentIr(), engine.nextIr()}) {
      if (held == nullptr || held == engine.silentIr()) continue;
      ASSERT_EQ(held->state.load(), PreparedIrState::InUse);
      // Impulses at 0 and 6048 with the same gain: short DC == 2 × long DC (scales 1/256, 1/4096).
      const float shortDc = held->shortSpectraRe[0] * 256.0f;
      const float longDc = held->longSpectraRe[static_cast<std::size_t>(kLongBins)] * 4096.0f;
      ASSERT_EQ(shortDc, longDc) << "block " << b;
    }
  }
  stop.store(true);
  worker.join();
  int inUse = 0;
  for (const PreparedIr& record : pool) inUse += record.state.load() == PreparedIrState::InUse;
  EXPECT_LE(inUse, 2);
}

}  // namespace
}  // namespace tessary
