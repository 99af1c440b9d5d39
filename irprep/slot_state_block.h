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
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessary {

inline constexpr std::string_view kSlotIdMagic = "TSY1";
inline constexpr int kSlotIdCount = 4;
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

// Ids restored from a state and not yet resolved by the worker. The mutex is
// held only while the strings and the flag are copied or replaced.
struct PendingSlotIds {
  std::mutex slotIdMutex;
  std::array<std::string, kSlotIdCount> pendingSlotIds;  // guarded by slotIdMutex
  bool pendingSlotIdsSet = false;                        // guarded by slotIdMutex
};

// Hands restored ids to the worker. Called from host threads; locks briefly.
void setPendingSlotIds(PendingSlotIds& pending, const SlotIdBlock& block);

// The ids a state saved now must carry: those still pending, else empty ids
// that the caller fills from the current selections. Called from host threads;
// locks briefly.
SlotIdBlock pendingIdsToSave(PendingSlotIds& pending);

// The pending ids, once: none when nothing is pending, and the flag is cleared.
// The stored strings stay. Called from the worker thread; locks briefly.
std::optional<SlotIdBlock> takePendingSlotIds(PendingSlotIds& pending);

}  // namespace tessary
