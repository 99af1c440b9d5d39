#include "irprep/slot_selection.h"

#include <cmath>
#include <cstdint>

#include "irprep/slot_id_block.h"

namespace tessary {

namespace {

// The parameter offset each snapshot element is read from: pitch, length,
// attack, decay point, decay, tone, then predelay to EQ Q in parameter order.
constexpr std::array<int32_t, SlotSnapshot::Count> kSnapshotOffsets{
    kSlotPitch,       kSlotLength,      kSlotAttack,   kSlotDecayPoint, kSlotDecay,       kSlotTone,
    kSlotPredelay,    kSlotPreverb,     kSlotHighPass, kSlotLowPass,    kSlotLoShelfGain, kSlotLoShelfFreq,
    kSlotHiShelfGain, kSlotHiShelfFreq, kSlotEqGain,   kSlotEqFreq,     kSlotEqQ};
static_assert(SlotSnapshot::Count == kShapingParamCount);
static_assert(kSlotIdCount == kSlotCount);

// Position k of n items as a selector that selectorIndex maps back to k.
float positionOf(std::size_t k, std::size_t n) {
  return n < 2 ? 0.0f : static_cast<float>(k) / static_cast<float>(n - 1);
}

}  // namespace

std::uint32_t categoryRow(float category) { return static_cast<std::uint32_t>(std::lroundf(category)); }

const IrEntry* selectSlotEntry(const IrLibrary& library, const SlotSelection& selection) {
  return selectEntry(library, categoryRow(selection.category), selection.type, selection.pack, selection.ir);
}

std::optional<IrLocation> locateIrById(const IrLibrary& library, std::string_view id) {
  for (int row = 0; row < kCategoryCount; ++row) {
    const auto& types = library.categories[static_cast<std::size_t>(row)];
    for (std::size_t t = 0; t < types.size(); ++t) {
      const auto& packs = types[t].packs;
      for (std::size_t p = 0; p < packs.size(); ++p) {
        const auto& entries = packs[p].entries;
        for (std::size_t e = 0; e < entries.size(); ++e)
          if (entries[e].id == id) return IrLocation{row, t, p, e};
      }
    }
  }
  return std::nullopt;
}

SlotSelection selectionOf(const IrLibrary& library, const IrLocation& location) {
  const auto& types = library.categories[static_cast<std::size_t>(location.category)];
  const auto& packs = types[location.type].packs;
  const auto& entries = packs[location.pack].entries;
  return {static_cast<float>(location.category), positionOf(location.type, types.size()),
          positionOf(location.pack, packs.size()), positionOf(location.entry, entries.size())};
}

SlotSelection readSlotSelection(const SlotParameters& parameters, int slot) {
  return {parameters.slotValue(slot, kSlotCategory), parameters.slotValue(slot, kSlotType),
          parameters.slotValue(slot, kSlotPack), parameters.slotValue(slot, kSlotIr)};
}

SlotSnapshot takeSlotSnapshot(const SlotParameters& parameters, int slot) {
  SlotSnapshot snapshot;
  for (std::size_t e = 0; e < kSnapshotOffsets.size(); ++e)
    snapshot.values[e] = parameters.slotValue(slot, kSnapshotOffsets[e]);
  return snapshot;
}

SlotIdStrings resolvePendingSlotIds(SlotParameters& parameters, const IrLibrary& library,
                                    PendingSlotIds& pendingSlotIds) {
  SlotIdStrings missing;
  // The stored ids stay in place while they are written, so a state saved
  // meanwhile still carries them.
  const std::optional<SlotIdStrings> ids = pendingSlotIds.pending();
  if (!ids) return missing;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const std::string& id = (*ids)[static_cast<std::size_t>(slot)];
    if (id.empty()) continue;
    // A selection that already names the entry stays as it is, so a state
    // saved from it and restored saves the same values again.
    const IrEntry* selected = selectSlotEntry(library, readSlotSelection(parameters, slot));
    if (selected != nullptr && selected->id == id) continue;
    const auto location = locateIrById(library, id);
    if (!location) {
      missing[static_cast<std::size_t>(slot)] = id;
      continue;
    }
    // The category goes through toNormalised of its choice list; the three
    // positions are plain 0..1 values that map onto themselves.
    const SlotSelection selection = selectionOf(library, *location);
    parameters.setSlotValue(slot, kSlotCategory, selection.category);
    parameters.setSlotValue(slot, kSlotType, selection.type);
    parameters.setSlotValue(slot, kSlotPack, selection.pack);
    parameters.setSlotValue(slot, kSlotIr, selection.ir);
  }
  // The ids stay pending until the selection parameters name them, so a state
  // saved while they are being written still carries the restored ids rather
  // than ids derived from the old selection. Ids restored again meanwhile stay
  // pending for the next pass.
  pendingSlotIds.resolved(*ids);
  return missing;
}

}  // namespace tessary
