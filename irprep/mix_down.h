#pragma once
// The mix-down of the four shaped slot IRs into the one stereo IR the engine
// convolves with: X/Y pad weights, per-slot on, level and pan, then width.

#include <array>
#include <cstring>
#include <span>

#include "irprep/slot_parameters.h"
#include "irprep/slot_state.h"

namespace tessary {

// Plain values of every parameter the mix-down reads. The worker compares two
// of them byte for byte to decide whether to mix and publish again.
struct MixSnapshot {
  static constexpr int kSize = 15;
  static constexpr int kX = 12;      // X Morph, 0..1
  static constexpr int kY = 13;      // Y Morph, 0..1
  static constexpr int kWidth = 14;  // %, 0..200

  // Slot s: 3s level (dB), 3s+1 pan (-100..100), 3s+2 on (1 or 0).
  static constexpr int level(int slot) { return 3 * slot; }
  static constexpr int pan(int slot) { return 3 * slot + 1; }
  static constexpr int on(int slot) { return 3 * slot + 2; }

  std::array<float, kSize> values{};

  float& operator[](int i) { return values[static_cast<std::size_t>(i)]; }
  float operator[](int i) const { return values[static_cast<std::size_t>(i)]; }
  // Byte for byte: a value that went from 0.0 to -0.0 counts as a change.
  bool sameBytes(const MixSnapshot& other) const {
    return std::memcmp(values.data(), other.values.data(), sizeof values) == 0;
  }
};

// The snapshot no real parameter set produces, so the first pass always mixes.
inline constexpr float kNoMixValue = -12345.0f;

// A slot is heard when its pad weight is above this and it is switched on.
inline constexpr float kMinSlotWeight = 0.0001f;
// A width within this of 100 % leaves the channels alone.
inline constexpr float kUnityWidthTolerance = 0.001f;

// Pad weights of slots A..D: A at x 0 y 1, B at 1 1, C at 0 0, D at 1 0; their
// squares sum to 1. Called from any thread; pure.
std::array<float, kSlotCount> slotWeights(float x, float y);

// Sums the shaped IRs of the slots heard into mixL/mixR (each kMaxIrLength
// floats) and returns the combined length; only that many samples are written.
// Called from the worker thread; allocates nothing.
int mixDownSlots(const MixSnapshot& mix, std::span<const SlotState, kSlotCount> slots,
                 std::span<float, kMaxIrLength> mixL, std::span<float, kMaxIrLength> mixR);

}  // namespace tessary
