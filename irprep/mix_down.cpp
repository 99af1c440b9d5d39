/*
 * Mixes the shaped slot IRs in two passes over the slots: the first settles which slots are heard
 * and how long the result is, the second adds each of those with its pad weight, level and pan.
 * The output is cleared up to that length in between, because the second pass only adds. Width
 * comes last and works on the finished sum.
 */
#include "irprep/mix_down.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace tessary {

// With x 0.25 and y 1, A gets sqrt(0.75) = 0.866, B gets 0.5, C and D get 0. Both coordinates must
// lie in 0..1, or a product can turn negative and its root NaN.
std::array<float, kSlotCount> slotWeights(float x, float y) {
  return {std::sqrt((1.0f - x) * y), std::sqrt(x * y), std::sqrt((1.0f - x) * (1.0f - y)),
          std::sqrt(x * (1.0f - y))};
}

namespace {

// Samples of a slot that may be read: its shaped length, never past its vectors.
int usableLength(const SlotState& slot) {
  const auto stored = std::min(slot.shapedL.size(), slot.shapedR.size());
  return static_cast<int>(
      std::clamp<std::size_t>(static_cast<std::size_t>(std::max(slot.shapedLength, 0)), 0, stored));
}

}  // namespace

int mixDownSlots(const MixSnapshot& mix, std::span<const SlotState, kSlotCount> slots,
                 std::span<float, kMaxIrLength> mixL, std::span<float, kMaxIrLength> mixR) {
  const auto weights = slotWeights(mix[MixSnapshot::kX], mix[MixSnapshot::kY]);
  std::array<bool, kSlotCount> active{};
  int length = 0;
  for (int s = 0; s < kSlotCount; ++s) {
    const auto i = static_cast<std::size_t>(s);
    active[i] = weights[i] > kMinSlotWeight && mix[MixSnapshot::on(s)] > 0.5f;
    if (active[i]) length = std::max(length, slots[i].shapedLength);
  }
  length = std::min(length, kMaxIrLength);
  const auto n = static_cast<std::size_t>(length);
  std::fill_n(mixL.begin(), n, 0.0f);
  std::fill_n(mixR.begin(), n, 0.0f);

  for (int s = 0; s < kSlotCount; ++s) {
    const auto i = static_cast<std::size_t>(s);
    if (!active[i]) continue;
    const SlotState& slot = slots[i];
    const float amp = std::pow(10.0f, mix[MixSnapshot::level(s)] * 0.05f);
    // A positive pan lowers the left channel, a negative one the right.
    const float p = mix[MixSnapshot::pan(s)] * 0.01f;
    // Pan 40 gives p = 0.4, so left gain 0.6 and right gain 1.
    const float gainL = p > 0.0f ? 1.0f - p : 1.0f;
    const float gainR = p < 0.0f ? 1.0f + p : 1.0f;
    const float c = weights[i] * amp;
    const float scaleL = c * gainL;
    const float scaleR = c * gainR;
    // A slot shorter than the mix adds nothing past its own end.
    const int count = std::min(length, usableLength(slot));
    for (int k = 0; k < count; ++k) {
      const auto j = static_cast<std::size_t>(k);
      mixL[j] += scaleL * slot.shapedL[j];
      mixR[j] += scaleR * slot.shapedR[j];
    }
  }

  const float width = mix[MixSnapshot::kWidth] * 0.01f;
  if (std::fabs(width - 1.0f) > kUnityWidthTolerance && length > 0) {
    for (std::size_t k = 0; k < n; ++k) {
      // At width 200 a sample pair 1, 0 has mid 0.5 and side 1, which gives 1.5 and -0.5.
      const float mid = (mixL[k] + mixR[k]) * 0.5f;
      const float side = (mixL[k] - mixR[k]) * 0.5f * width;
      mixL[k] = mid + side;
      mixR[k] = mid - side;
    }
  }
  return length;
}

}  // namespace tessary
