/*
 * Writes and reads the block of slot ids kept in a saved state, and gathers the ids to put in it.
 * The block is a magic followed by each id as a two-byte length, low byte first, and its bytes.
 */
#include "irprep/slot_id_block.h"

#include <algorithm>

#include "irprep/slot_selection.h"
#include "library/catalogue.h"

namespace tessary {

namespace {

constexpr std::size_t kLengthFieldSize = 2;

}  // namespace

void writeSlotIdBlock(const SlotIdBlock& block, std::vector<std::uint8_t>& out) {
  out.insert(out.end(), kSlotIdMagic.begin(), kSlotIdMagic.end());
  for (const std::string& id : block.ids) {
    const std::size_t length = std::min(id.size(), kMaxSlotIdLength);
    // A length of 300 is stored as 0x2C, 0x01.
    out.push_back(static_cast<std::uint8_t>(length & 0xFF));
    out.push_back(static_cast<std::uint8_t>(length >> 8));
    out.insert(out.end(), id.begin(), id.begin() + static_cast<std::ptrdiff_t>(length));
  }
}

std::optional<SlotIdBlock> readSlotIdBlock(const std::uint8_t* bytes, std::size_t size) {
  if (bytes == nullptr || size < kSlotIdMagic.size() ||
      !std::equal(kSlotIdMagic.begin(), kSlotIdMagic.end(), bytes,
                  [](char magic, std::uint8_t byte) { return static_cast<std::uint8_t>(magic) == byte; }))
    return std::nullopt;
  SlotIdBlock block;
  std::size_t position = kSlotIdMagic.size();
  for (std::string& id : block.ids) {
    // position never passes size, so this unsigned difference cannot wrap. A block that ends early
    // is rejected whole.
    if (size - position < kLengthFieldSize) return std::nullopt;
    const std::size_t length = bytes[position] | static_cast<std::size_t>(bytes[position + 1]) << 8;
    position += kLengthFieldSize;
    if (size - position < length) return std::nullopt;
    id.assign(reinterpret_cast<const char*>(bytes + position), length);
    position += length;
  }
  return block;
}

SlotIdBlock slotIdsToSave(const SlotParameters& parameters, const IrLibrary& library,
                          const PendingSlotIds& pendingSlotIds) {
  SlotIdBlock block;
  // Pending ids go first: the parameters do not reflect them yet. Slots left empty are filled from
  // the current selection, once the library is ready.
  if (const auto pending = pendingSlotIds.pending()) block.ids = *pending;
  if (!libraryReady(library)) return block;
  for (int slot = 0; slot < kSlotIdCount; ++slot) {
    std::string& id = block.ids[static_cast<std::size_t>(slot)];
    if (!id.empty()) continue;
    if (const IrEntry* entry = selectSlotEntry(library, readSlotSelection(parameters, slot))) id = entry->id;
  }
  return block;
}

}  // namespace tessary
