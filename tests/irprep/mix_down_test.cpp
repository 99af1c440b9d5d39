/*
 * Checks mixDownSlots, which sums four shaped stereo IRs into one, and the pad weighting and
 * snapshot comparison it goes with. The fixture fills the slots with random samples of differing
 * lengths, and a test changes the mix or the slots, calls mixDown() and looks at the returned
 * length and the two output buffers. expectMatchesReference recomputes the same mix in double
 * precision from the current settings, so it must run after mixDown() and before the mix is
 * changed again.
 */
#include "irprep/mix_down.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace tessary {
namespace {

// Four slots with distinct shaped IRs and the default mix: every slot on at
// 0 dB, centred, the pad in the middle, width 100 %.
class MixDownTest : public ::testing::Test {
 protected:
  // Both buffers start out full of guard values and are not refilled between calls, so a guard
  // check tells something only after the first mixDown() of a test.
  MixDownTest() : mixL(kMaxIrLength, kGuard), mixR(kMaxIrLength, kGuard) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    // The lengths all differ, so the returned length shows which slots were heard: 300 needs slot
    // 1, 200 means slot 3 was the longest left.
    const std::array<int, kSlotCount> lengths{100, 300, 50, 200};
    for (int s = 0; s < kSlotCount; ++s) {
      SlotState& slot = slots[static_cast<std::size_t>(s)];
      slot.shapedLength = lengths[static_cast<std::size_t>(s)];
      for (int k = 0; k < slot.shapedLength; ++k) {
        slot.shapedL.push_back(sample(random));
        slot.shapedR.push_back(sample(random));
      }
      mix[MixSnapshot::level(s)] = 0.0f;
      mix[MixSnapshot::pan(s)] = 0.0f;
      mix[MixSnapshot::on(s)] = 1.0f;
    }
    mix[MixSnapshot::kX] = 0.5f;
    mix[MixSnapshot::kY] = 0.5f;
    mix[MixSnapshot::kWidth] = 100.0f;
  }

  int mixDown() {
    return mixDownSlots(mix, std::span<const SlotState, kSlotCount>(slots),
                        std::span<float, kMaxIrLength>(mixL.data(), kMaxIrLength),
                        std::span<float, kMaxIrLength>(mixR.data(), kMaxIrLength));
  }

  // The mix computed independently, in double precision, from the same rules.
  void expectMatchesReference(int length) const {
    const double x = mix[MixSnapshot::kX];
    const double y = mix[MixSnapshot::kY];
    // The squares of the four weights sum to 1 anywhere on the pad. At x 0.3, y 0.8 they are 0.56,
    // 0.24, 0.14 and 0.06.
    const std::array<double, 4> weights{std::sqrt((1 - x) * y), std::sqrt(x * y),
                                        std::sqrt((1 - x) * (1 - y)), std::sqrt(x * (1 - y))};
    std::vector<double> left(static_cast<std::size_t>(length)), right(left.size());
    for (std::size_t s = 0; s < 4; ++s) {
      // A slot that is off or has almost no weight is skipped whole, which is also why it does not
      // count towards the length.
      if (weights[s] <= 0.0001 || mix[MixSnapshot::on(static_cast<int>(s))] <= 0.5f) continue;
      const double amp = std::pow(10.0, mix[MixSnapshot::level(static_cast<int>(s))] / 20.0);
      const double pan = mix[MixSnapshot::pan(static_cast<int>(s))] / 100.0;
      for (std::size_t k = 0; k < left.size() && k < slots[s].shapedL.size(); ++k) {
        // Panning only attenuates the far side and never boosts the near one: pan 40 gives 0.6
        // left and 1.0 right, pan -75 gives 1.0 left and 0.25 right.
        left[k] += weights[s] * amp * std::min(1.0, 1.0 - pan) * slots[s].shapedL[k];
        right[k] += weights[s] * amp * std::min(1.0, 1.0 + pan) * slots[s].shapedR[k];
      }
    }
    const double width = mix[MixSnapshot::kWidth] / 100.0;
    for (std::size_t k = 0; k < left.size(); ++k) {
      const double mid = (left[k] + right[k]) / 2;
      // Width scales only the difference between the channels, so 160 % multiplies the side by 1.6
      // and leaves the mid alone.
      const double side = (left[k] - right[k]) / 2 * (std::fabs(width - 1) > 0.001 ? width : 1.0);
      ASSERT_NEAR(mixL[k], mid + side, 1e-5) << "left sample " << k;
      ASSERT_NEAR(mixR[k], mid - side, 1e-5) << "right sample " << k;
    }
  }

  static constexpr float kGuard = 99.0f;  // marks samples the mix-down must not touch
  std::array<SlotState, kSlotCount> slots;
  MixSnapshot mix;
  std::vector<float> mixL, mixR;
};

TEST(SlotWeights, PadPositions) {
  struct Case {
    float x, y;
    std::array<float, 4> expected;
  };
  const Case cases[] = {
      {0.5f, 0.5f, {0.5f, 0.5f, 0.5f, 0.5f}},  // the default pad hears all four equally
      {0.0f, 1.0f, {1.0f, 0.0f, 0.0f, 0.0f}},  // A's corner
      {1.0f, 1.0f, {0.0f, 1.0f, 0.0f, 0.0f}},  // B's
      {0.0f, 0.0f, {0.0f, 0.0f, 1.0f, 0.0f}},  // C's
      {1.0f, 0.0f, {0.0f, 0.0f, 0.0f, 1.0f}},  // D's
  };
  for (const Case& c : cases) {
    // Exact comparison works because these results are 0, 1 or the square root of 0.25, which
    // floats hold exactly.
    EXPECT_EQ(slotWeights(c.x, c.y), c.expected) << "x " << c.x << " y " << c.y;
  }
  const auto w = slotWeights(0.3f, 0.8f);
  EXPECT_NEAR(w[0] * w[0] + w[1] * w[1] + w[2] * w[2] + w[3] * w[3], 1.0f, 1e-6f);
}

TEST_F(MixDownTest, DefaultMixSumsAllFourSlots) {
  const int length = mixDown();
  EXPECT_EQ(length, 300);
  expectMatchesReference(length);
  EXPECT_EQ(mixL[300], kGuard) << "only the combined length is written";
  EXPECT_EQ(mixR[300], kGuard);
}

TEST_F(MixDownTest, LevelPanAndPadAgainstReference) {
  mix[MixSnapshot::kX] = 0.3f;
  mix[MixSnapshot::kY] = 0.8f;
  mix[MixSnapshot::level(0)] = 6.0f;
  mix[MixSnapshot::level(1)] = -36.0f;
  mix[MixSnapshot::pan(1)] = 40.0f;
  mix[MixSnapshot::pan(2)] = -75.0f;
  mix[MixSnapshot::kWidth] = 160.0f;
  expectMatchesReference(mixDown());
}

// With B off the longest remaining slot is D with 200 samples. In C's corner the other three
// weights are zero, so switching C off leaves nothing to hear and the length is 0.
TEST_F(MixDownTest, LengthComesFromTheSlotsHeard) {
  struct Case {
    const char* what;
    float x, y;
    std::array<float, 4> on;
    int expected;
  };
  const Case cases[] = {
      {"A's corner: the others are excluded", 0.0f, 1.0f, {1, 1, 1, 1}, 100},
      {"B off", 0.5f, 0.5f, {1, 0, 1, 1}, 200},
      {"all off", 0.5f, 0.5f, {0, 0, 0, 0}, 0},
      {"C's corner with C off", 0.0f, 0.0f, {1, 1, 0, 1}, 0},
  };
  for (const Case& c : cases) {
    // Each row sets the pad and all four switches, so nothing carries over from the row before.
    mix[MixSnapshot::kX] = c.x;
    mix[MixSnapshot::kY] = c.y;
    for (int s = 0; s < 4; ++s) mix[MixSnapshot::on(s)] = c.on[static_cast<std::size_t>(s)];
    EXPECT_EQ(mixDown(), c.expected) << c.what;
  }
}

TEST_F(MixDownTest, OnlySlotAAtItsCorner) {
  mix[MixSnapshot::kX] = 0.0f;
  mix[MixSnapshot::kY] = 1.0f;
  ASSERT_EQ(mixDown(), 100);
  // Weight, level and pan gains are all 1 here and the width is neutral, so the samples must come
  // through bit for bit rather than merely close.
  for (std::size_t k = 0; k < 100; ++k) {
    ASSERT_EQ(mixL[k], slots[0].shapedL[k]);
    ASSERT_EQ(mixR[k], slots[0].shapedR[k]);
  }
}

TEST_F(MixDownTest, LengthIsCappedAndNegativeLengthsCountAsNone) {
  // The sample vectors grow along with the length, so the claimed samples really exist and only
  // the cap limits the result.
  slots[1].shapedLength = kMaxIrLength + 5000;
  slots[1].shapedL.resize(static_cast<std::size_t>(slots[1].shapedLength), 0.25f);
  slots[1].shapedR.resize(static_cast<std::size_t>(slots[1].shapedLength), 0.25f);
  EXPECT_EQ(mixDown(), kMaxIrLength);

  // The vectors still hold samples at this point, so it is the length field, not the vector size,
  // that decides what is heard.
  for (SlotState& slot : slots) slot.shapedLength = -3;
  EXPECT_EQ(mixDown(), 0);
}

TEST_F(MixDownTest, FullPanSilencesOneSide) {
  for (const float pan : {100.0f, -100.0f}) {
    // All slots lean the same way, because a single centred one would put sound on the side
    // expected to be silent. The default width matters too, since a narrower one would bleed the
    // other channel across.
    for (int s = 0; s < 4; ++s) mix[MixSnapshot::pan(s)] = pan;
    const int length = mixDown();
    for (std::size_t k = 0; k < static_cast<std::size_t>(length); ++k) {
      ASSERT_EQ(pan > 0 ? mixL[k] : mixR[k], 0.0f) << "pan " << pan << " sample " << k;
    }
    expectMatchesReference(length);
  }
}

TEST_F(MixDownTest, Width) {
  mix[MixSnapshot::kWidth] = 0.0f;
  int length = mixDown();
  for (std::size_t k = 0; k < static_cast<std::size_t>(length); ++k) ASSERT_EQ(mixL[k], mixR[k]);
  expectMatchesReference(length);

  // Within 0.001 of unity the channels are left exactly as summed.
  mix[MixSnapshot::kWidth] = 100.05f;
  // 100.05 % is a factor of 1.0005, which is 0.0005 away from unity and so inside the tolerance.
  length = mixDown();
  // The copy is needed because the next mixDown() overwrites mixL.
  const std::vector<float> nearUnity(mixL.begin(), mixL.begin() + length);
  mix[MixSnapshot::kWidth] = 100.0f;
  mixDown();
  EXPECT_TRUE(std::equal(nearUnity.begin(), nearUnity.end(), mixL.begin()));
}

TEST(MixSnapshot, ComparesBytes) {
  MixSnapshot a, b;
  EXPECT_TRUE(a.sameBytes(b));
  // As floats, -0.0f and 0.0f compare equal and differ only in the sign bit, so a value comparison
  // could miss this change where a byte comparison cannot.
  b[MixSnapshot::kWidth] = -0.0f;
  EXPECT_FALSE(a.sameBytes(b)) << "a sign change is a change";
}

}  // namespace
}  // namespace tessary
