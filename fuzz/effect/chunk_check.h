#pragma once
// One input of the state-chunk fuzz target: a host hands these bytes to
// effSetChunk. Whatever they hold, the restore answers as an independent
// reading of the layout says, leaves every value in 0..1, and the state the
// effect then saves restores to itself byte for byte.
//
// Returns a description of the first fault found, empty when there is none.
// Shared by the libFuzzer target and the suite's replay of seeds and findings.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "effect/tessary.h"
#include "irprep/slot_id_block.h"
#include "tests/reliability/chunk_bytes.h"

namespace tessary::fuzz {

inline std::vector<std::uint8_t> savedState(Tessary& effect) {
  const std::span<const std::uint8_t> chunk = effect.buildChunk();
  return std::vector<std::uint8_t>(chunk.begin(), chunk.end());
}

// `baseline` is a state of the same effect, restored first so that every input
// starts from the same place.
inline std::string checkChunkInput(Tessary& effect, const std::vector<std::uint8_t>& baseline,
                                   const std::uint8_t* data, std::size_t size) {
  if (!effect.applyChunk(baseline.data(), baseline.size())) return "the baseline state does not restore";

  // An exact-size copy: a read past the end is the sanitizer's to see.
  const std::vector<std::uint8_t> input(data, data + size);
  const bool expected = test::parseChunk(input).has_value();
  const bool applied = effect.applyChunk(input.empty() ? nullptr : input.data(), input.size());
  if (applied != expected)
    return applied ? "applied a chunk whose records do not fit" : "refused a chunk whose records fit";

  for (int32_t i = 0; i < effect.parameterCount(); ++i) {
    const float v = effect.normalisedValueOf(i);
    if (!(v >= 0.0f && v <= 1.0f)) return "parameter " + std::to_string(i) + " holds " + std::to_string(v);
    if (!std::isfinite(effect.plainValueOf(i))) return "parameter " + std::to_string(i) + " is not finite";
  }

  const std::vector<std::uint8_t> first = savedState(effect);
  const auto image = test::parseChunk(first);
  if (!image || !image->extra) return "the saved state does not read back";
  if (!readSlotIdBlock(image->extra->data(), image->extra->size()))
    return "the saved slot-id block is broken";
  if (!effect.applyChunk(first.data(), first.size())) return "the saved state does not restore";
  if (savedState(effect) != first) return "the saved state changes on a restore";
  return {};
}

}  // namespace tessary::fuzz
