#pragma once
// The IR catalogue: category, type, pack and entry, the category table, and the
// queries that turn a slot's selector parameters into a type, pack or entry.
//
// The worker builds the tree once (buildLibrary) and then sets `ready`; from
// then on the tree never changes, so any thread may read it without a lock
// after seeing `ready` with acquire ordering, and references into it stay valid
// for the life of the library. Entries are compared by identity by the worker.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "library/folder_scan.h"

namespace tessary {

inline constexpr int kCategoryCount = 11;
inline constexpr int kBuiltinCategory = 0;
// Folder levels read below a pack folder (the pack folder itself is level 0).
inline constexpr int kPackDepthLimit = 8;
// Name of the type and pack made of IR files lying loose in a category or type folder.
inline constexpr std::string_view kLooseName = "(loose)";
// Joins the sub-folder names in front of an entry's display name.
inline constexpr std::string_view kNameSeparator = " / ";

// Category names in category-number order; also the Category parameter's value labels.
inline constexpr std::array<std::string_view, kCategoryCount> kCategoryNames{
    "Built-in", "Reverb",   "Delay",      "FX",         "Instrument", "Drone",
    "Places",   "Speakers", "Microphone", "Amplifiers", "Misc"};

// One selectable impulse response.
struct IrEntry {
  std::string path;  // the IR file; empty for a built-in entry
  // Persistent identifier, stored in saved states (a stored format):
  // "builtin:" + name, or the file's path relative to the library root.
  std::string id;
  std::string name;                // display name
  std::int32_t builtinIndex = -1;  // generator number 0-11 of a built-in; -1 for a file
};

struct IrPack {
  std::string name;
  std::vector<IrEntry> entries;  // never empty in a built library
};

struct IrType {
  std::string name;
  std::vector<IrPack> packs;  // never empty in a built library
};

// One per effect instance; not copyable, so references into it stay meaningful.
struct IrLibrary {
  std::array<std::vector<IrType>, kCategoryCount> categories;
  std::string rootPath;        // library root found on disk; empty when none
  std::int32_t fileCount = 0;  // file entries of the last build (built-ins not counted)
  std::atomic<bool> ready{false};

  IrLibrary() = default;
  IrLibrary(const IrLibrary&) = delete;
  IrLibrary& operator=(const IrLibrary&) = delete;
};

// Makes the built tree visible to other threads (release).
// Called from the worker thread once, after buildLibrary.
inline void markLibraryReady(IrLibrary& library) { library.ready.store(true, std::memory_order_release); }
// Whether the tree may be read (acquire). Called from any thread; lock-free.
inline bool libraryReady(const IrLibrary& library) { return library.ready.load(std::memory_order_acquire); }

// Category number 0-10 of a folder name, compared case-insensitively as a whole; -1 if none.
// Called from any non-real-time thread (it folds a copy).
int categoryIndexOf(std::string_view folderName);

// Fills category `category` from the category folder at `folderPath`, listed in
// the root as `folderName` (which starts every id, in its own letter case).
// Worker thread, during the build: blocks on the file system.
void catalogueCategoryFolder(IrLibrary& library, const std::string& folderPath, const std::string& folderName,
                             int category);

// Appends the IR files at `folderPath` and below it (down to kPackDepthLimit
// levels below the pack folder, depth 0) to `pack`, pre-order.
// Worker thread, during the build: blocks on the file system.
void collectPackFolder(IrLibrary& library, const std::string& folderPath, const std::string& idPrefix,
                       const std::string& namePrefix, IrPack& pack, int depth);

// Index 0..n-1 that selector `selector` (0..1, clamped) picks from `count` items.
// Called from any thread; pure.
std::size_t selectorIndex(std::size_t count, float selector);

// The queries: a reference into the library, or null for none (category above
// 10, or an empty list on the way). Called from any thread after libraryReady;
// they never allocate or lock.
const IrType* selectType(const IrLibrary& library, std::uint32_t category, float typeSelector);
const IrPack* selectPack(const IrLibrary& library, std::uint32_t category, float typeSelector,
                         float packSelector);
const IrEntry* selectEntry(const IrLibrary& library, std::uint32_t category, float typeSelector,
                           float packSelector, float irSelector);

}  // namespace tessary
