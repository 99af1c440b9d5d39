#include "engine/prepared_ir.h"

#include <gtest/gtest.h>

#include <atomic>

#include "engine_fixture.h"

namespace tessary {
namespace {

struct CountCase {
  int length;
  int shortCount;
  int middleCount;
  int longCount;
};

class PrepareIrCounts : public ::testing::TestWithParam<CountCase> {};

TEST_P(PrepareIrCounts, FollowTheLength) {
  const CountCase c = GetParam();
  const testing::StereoIr ir = testing::noiseIr(std::min(std::max(c.length, 0), kMaxIrLength), 1);
  PreparedIr record;
  record.shortPartitionCount = 99;  // stale values from an earlier fill
  record.middlePartitionCount = 99;
  record.longPartitionCount = 99;
  testing::fill(record, ir, c.length);
  EXPECT_EQ(record.shortPartitionCount, c.shortCount);
  EXPECT_EQ(record.middlePartitionCount, c.middleCount);
  EXPECT_EQ(record.longPartitionCount, c.longCount);
  EXPECT_EQ(record.shortSpectraRe.size(), 1806u);
  EXPECT_EQ(record.middleSpectraRe.size(), 6156u);
  EXPECT_EQ(record.longSpectraIm.size(), 282762u);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, PrepareIrCounts,
    ::testing::Values(CountCase{-5, 0, 0, 0}, CountCase{0, 0, 0, 0}, CountCase{1, 1, 0, 0},
                      CountCase{128, 1, 0, 0}, CountCase{129, 2, 0, 0}, CountCase{896, 7, 0, 0},
                      CountCase{897, 7, 1, 0}, CountCase{1408, 7, 1, 0}, CountCase{1409, 7, 2, 0},
                      CountCase{3968, 7, 6, 0}, CountCase{3969, 7, 6, 1}, CountCase{6016, 7, 6, 1},
                      CountCase{6017, 7, 6, 2}, CountCase{144000, 7, 6, 69}, CountCase{200000, 7, 6, 69}));

// The last long partition of a full-length IR holds 144000 − 3968 − 68 × 2048
// = 768 samples: a constant IR shows it as 768 × 1/4096 at DC.
TEST(PrepareIr, LastLongPartitionHoldsTheRemainder) {
  testing::StereoIr ir{std::vector<float>(kMaxIrLength, 1.0f), std::vector<float>(kMaxIrLength, 1.0f)};
  PreparedIr record;
  testing::fill(record, ir, kMaxIrLength + 500);
  const std::size_t last = static_cast<std::size_t>(68) * kLongBins;
  EXPECT_FLOAT_EQ(record.longSpectraRe[last], 768.0f / 4096.0f);
  EXPECT_FLOAT_EQ(record.longSpectraRe[0], 2048.0f / 4096.0f);
  EXPECT_FLOAT_EQ(record.middleSpectraRe[0], 512.0f / 1024.0f);
  EXPECT_FLOAT_EQ(record.shortSpectraRe[0], 128.0f / 256.0f);
}

class HandOver : public ::testing::Test {
 protected:
  PreparedIrPool pool;
  std::atomic<PreparedIr*> pending{nullptr};
  PreparedIr* lastPublished = nullptr;

  PreparedIrState state(int i) const { return pool[static_cast<std::size_t>(i)].state.load(); }
};

TEST_F(HandOver, ClaimTakesTheFirstFreeRecord) {
  pool[0].state.store(PreparedIrState::InUse);
  PreparedIr* claimed = claimPreparedIr(pool, pending, lastPublished);
  EXPECT_EQ(claimed, &pool[1]);
  EXPECT_EQ(state(1), PreparedIrState::Filling);
}

TEST_F(HandOver, SecondPublishBeforeTakeFreesTheFirst) {
  PreparedIr* first = claimPreparedIr(pool, pending, lastPublished);
  publishPreparedIr(*first, pending, lastPublished);
  PreparedIr* second = claimPreparedIr(pool, pending, lastPublished);
  publishPreparedIr(*second, pending, lastPublished);
  EXPECT_EQ(first->state.load(), PreparedIrState::Free);
  EXPECT_EQ(second->state.load(), PreparedIrState::Published);
  EXPECT_EQ(pending.load(), second);
  EXPECT_EQ(lastPublished, second);
}

TEST_F(HandOver, AllBusyTakesBackTheUntakenRecord) {
  pool[0].state.store(PreparedIrState::InUse);
  pool[1].state.store(PreparedIrState::InUse);
  PreparedIr* mine = claimPreparedIr(pool, pending, lastPublished);
  publishPreparedIr(*mine, pending, lastPublished);

  PreparedIr* again = claimPreparedIr(pool, pending, lastPublished);
  EXPECT_EQ(again, mine);
  EXPECT_EQ(mine->state.load(), PreparedIrState::Filling);
  EXPECT_EQ(pending.load(), nullptr);
  EXPECT_EQ(lastPublished, nullptr);
}

TEST_F(HandOver, AllBusyAndTakenGivesNothing) {
  pool[0].state.store(PreparedIrState::InUse);
  pool[1].state.store(PreparedIrState::InUse);
  PreparedIr* mine = claimPreparedIr(pool, pending, lastPublished);
  publishPreparedIr(*mine, pending, lastPublished);
  // The engine takes it.
  pending.exchange(nullptr)->state.store(PreparedIrState::InUse);

  EXPECT_EQ(claimPreparedIr(pool, pending, lastPublished), nullptr);
  EXPECT_EQ(mine->state.load(), PreparedIrState::InUse);
}

}  // namespace
}  // namespace tessary
