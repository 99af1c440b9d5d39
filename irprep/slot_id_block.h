#pragma once
// The effect's own block of a saved state: the persistent id of each slot's
// IR, so that a restored state finds its IRs again even when the library has
// moved. Layout, all numbers little-endian:
//
//   "TSY1" | u16 lengthA | id A | u16 lengthB | id B | u16 lengthC | id C | u16 lengthD | id D
//
// An empty id names no IR. Bytes after the fourth id are ignored on reading.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "irprep/pending_slot_ids.h"
#include "irprep/slot_parameters.h"

namespace tessary {

struct IrLibrary;

inline constexpr std::string_view kSlotIdMagic = "TSY1";
inline constexpr int kSlotIdCount = kSlotCount;  // one id per slot
// An id longer than its 16-bit length field can say is stored cut to this.
inline constexpr std::size_t kMaxSlotIdLength = 65535;

struct SlotIdBlock {
  std::array<std::string, kSlotIdCount> ids;  // slots A..D; empty: no IR
};

// Appends the block to `out`. Called from host threads; allocates.
void writeSlotIdBlock(const SlotIdBlock& block, std::vector<std::uint8_t>& out);

// The block in `bytes`, or none when the magic is missing or any of the four
// ids does not fit in `size`. Called from host threads; allocates.
std::optional<SlotIdBlock> readSlotIdBlock(const std::uint8_t* bytes, std::size_t size);

// The block a state saved now carries: the ids still pending from a restore,
// else, once the library is ready, the id of the entry each slot's selection
// picks (empty when it picks none). Called from host threads; locks briefly.
SlotIdBlock slotIdsToSave(const SlotParameters& parameters, const IrLibrary& library,
                          const PendingSlotIds& pendingSlotIds);

}  // namespace tessary
