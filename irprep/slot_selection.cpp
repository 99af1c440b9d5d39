#include "irprep/slot_selection.h"

#include <cmath>
#include <cstdint>

namespace tessary {

namespace {

// Position k of n items as a selector that selectorIndex maps back to k.
float positionOf(std::size_t k, std::size_t n) {
  return n < 2 ? 0.0f : static_cast<float>(k) / static_cast<float>(n - 1);
}

}  // namespace

const IrEntry* selectSlotEntry(const IrLibrary& library, const SlotSelection& selection) {
  // A negative row wraps to a huge category number, which selects nothing.
  const auto row = static_cast<std::uint32_t>(std::lroundf(selection.category));
  return selectEntry(library, row, selection.type, selection.pack, selection.ir);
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

}  // namespace tessary
