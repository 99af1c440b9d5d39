#pragma once
// How a slot's four selection parameters pick a library entry, how an IR id
// restored from a saved state becomes those parameters again, and the
// snapshot of the slot's seventeen shaping parameters.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "irprep/ir_shaping.h"
#include "irprep/pending_slot_ids.h"
#include "irprep/slot_parameters.h"
#include "library/catalogue.h"

namespace tessary {

// Plain values of a slot's "cat", "type", "pack" and "ir" parameters.
struct SlotSelection {
  float category = 0.0f;  // rounded with lroundf to the category row
  float type = 0.0f;      // 0..1 among the row's types
  float pack = 0.0f;      // 0..1 among the type's packs
  float ir = 0.0f;        // 0..1 among the pack's entries
};

// Where an entry sits in the library tree.
struct IrLocation {
  int category = 0;
  std::size_t type = 0;
  std::size_t pack = 0;
  std::size_t entry = 0;
};

// The library row the Category selector's plain value names; a negative value
// wraps to a huge row, which selects nothing.
// Called from any thread; pure.
std::uint32_t categoryRow(float category);

// The entry a slot's selection picks, or null when the row is outside 0..10
// or a level on the way is empty.
// Called from any thread after libraryReady; never allocates or locks.
const IrEntry* selectSlotEntry(const IrLibrary& library, const SlotSelection& selection);

// The first entry, in row, type, pack and entry order, whose id equals `id`
// byte for byte; none when no entry has it.
// Called from the worker thread after libraryReady; never allocates or locks.
std::optional<IrLocation> locateIrById(const IrLibrary& library, std::string_view id);

// The selection that picks the entry at `location` again, however many
// entries its levels hold: index k of n becomes k / (n − 1), or 0 when n < 2.
// Called from the worker thread after libraryReady; pure.
SlotSelection selectionOf(const IrLibrary& library, const IrLocation& location);

// Plain values of slot `slot`'s selection parameters, read without a lock.
// Called from the worker or a host thread; never allocates or locks.
SlotSelection readSlotSelection(const SlotParameters& parameters, int slot);

// Plain values of slot `slot`'s seventeen shaping parameters, in snapshot order.
// Called from the worker thread; never allocates or locks.
SlotSnapshot takeSlotSnapshot(const SlotParameters& parameters, int slot);

// Turns ids restored from a state into selection parameters: copies the pending
// ids, then writes, for every slot whose id names an entry, the selection that
// picks it, as a host parameter change would, and marks the ids resolved. Slots
// with an empty or unknown id keep their parameters. Returns, per slot, the id
// that named no entry (empty where it was found, or there was none to resolve).
// Called from the worker thread at the start of a pass, after libraryReady;
// locks the pending ids briefly, allocates.
SlotIdStrings resolvePendingSlotIds(SlotParameters& parameters, const IrLibrary& library,
                                    PendingSlotIds& pendingSlotIds);

}  // namespace tessary
