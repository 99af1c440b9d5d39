/*
 * Hands file choices from host threads to the worker, and looks up library entries by path or id.
 * A choice is stored under the mutex and then counted; the worker compares that count with the one
 * it last took and copies the choices only when they differ. It then resolves them outside the
 * lock into entries that it alone uses.
 */
#include "irprep/slot_files.h"

#include "irprep/slot_selection.h"
#include "library/plugin_folder.h"

namespace tessary {

void SlotFiles::choose(int slot, SlotFileChoice choice) {
  if (slot < 0 || slot >= kSlotCount) return;
  {
    const std::lock_guard lock(mutex_);
    choices_[index(slot)] = std::move(choice);
  }
  // Release: a worker that sees the new count finds the new choice behind the lock.
  generation_.fetch_add(1, std::memory_order_release);
}

SlotFileChoice SlotFiles::chosen(int slot) const {
  if (slot < 0 || slot >= kSlotCount) return {};
  const std::lock_guard lock(mutex_);
  return choices_[index(slot)];
}

void SlotFiles::takeChoices(const IrLibrary& library, std::array<SlotState, kSlotCount>& slots) {
  const std::uint64_t generation = generation_.load(std::memory_order_acquire);
  if (generation == takenGeneration_) return;
  std::array<SlotFileChoice, kSlotCount> copies;
  {
    const std::lock_guard lock(mutex_);
    copies = choices_;
  }
  // The count was read before the copy. A choice stored in between raises it past this value, so
  // the next call looks again and skips slots whose path is already taken.
  takenGeneration_ = generation;
  for (int s = 0; s < kSlotCount; ++s) {
    const SlotFileChoice& choice = copies[index(s)];
    std::string path = choice.path;
    // A built-in id names no file; the path then stays what was chosen.
    if (const IrEntry* entry = libraryEntryWithId(library, choice.libraryId); entry && !entry->path.empty())
      path = entry->path;
    IrEntry& mine = entries_[index(s)];
    // An unchanged path causes no reload, for example when only a slot's active flag was switched.
    if (mine.path == path) continue;
    mine.path = std::move(path);
    mine.id = choice.libraryId;
    mine.name = pathLeaf(mine.path);
    mine.builtinIndex = -1;
    // The entry keeps its address, so only the rate tells the slot to reload.
    slots[index(s)].loadedRate = 0.0;
  }
}

// The pointer stays the same across choices; takeChoices changes the entry behind it.
const IrEntry* SlotFiles::fileEntry(int slot) const {
  const IrEntry& entry = entries_[index(slot)];
  return entry.path.empty() ? nullptr : &entry;
}

const IrEntry* libraryEntryAt(const IrLibrary& library, const std::string& path) {
  if (path.empty()) return nullptr;
  // Only the argument is normalised; entry paths are compared as stored.
  const std::string wanted = normalisePath(path);
  for (const auto& types : library.categories)
    for (const IrType& type : types)
      for (const IrPack& pack : type.packs)
        for (const IrEntry& entry : pack.entries)
          if (!entry.path.empty() && entry.path == wanted) return &entry;
  return nullptr;
}

}  // namespace tessary

namespace tessary {

const IrEntry* libraryEntryWithId(const IrLibrary& library, std::string_view id) {
  // An empty id means that none was given, so nothing is searched.
  if (id.empty()) return nullptr;
  const auto location = locateIrById(library, id);
  if (!location) return nullptr;
  return &library.categories[static_cast<std::size_t>(location->category)][location->type]
              .packs[location->pack]
              .entries[location->entry];
}

}  // namespace tessary
