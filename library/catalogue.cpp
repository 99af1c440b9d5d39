/*
 * Builds the catalogue tree from category folders and later answers which type, pack or entry a
 * set of selector values picks. A category's sub-folders become types and theirs become packs, and
 * collectPack flattens whatever lies deeper into the pack's single entry list. One FolderChain
 * travels down the whole descent, pushed and popped around each level, so that a link leading back
 * up is cut at any depth. The queries build on one another, entry on pack on type, so a null at
 * one level passes straight through.
 */
#include "library/catalogue.h"

#include <algorithm>
#include <cmath>

#include "library/plugin_folder.h"

namespace tessary {
namespace {

// Folders from the category folder down to the one being read. A folder that
// is its own ancestor was reached through a symbolic link that leads back up;
// reading it again would repeat the tree below it at every level. Should a
// listed inode differ from the one its status gives (a mount point), the loop
// is still caught, one round later, at the next link.
using FolderChain = std::vector<FolderId>;

bool leadsBackUp(const FolderId& folder, const FolderChain& chain) {
  return std::find(chain.begin(), chain.end(), folder) != chain.end();
}

// Cuts by length and not by text, so "Hall.WAV" gives "Hall" (8 - 4 = 4 bytes) whatever the letter
// case.
std::string displayStem(const std::string& fileName) {
  constexpr std::size_t kExtensionBytes = 4;  // ".wav"
  if (fileName.size() < kExtensionBytes) return fileName;
  return fileName.substr(0, fileName.size() - kExtensionBytes);
}

void appendFiles(IrLibrary& library, IrPack& pack, const std::string& folderPath, const std::string& idPrefix,
                 const std::string& namePrefix, const std::vector<std::string>& files) {
  pack.entries.reserve(pack.entries.size() + files.size());
  for (const std::string& file : files) {
    // Path and id end in the same file name but start differently: the path from the folder on
    // disk, the id from the category folder's name. Moving the library root therefore leaves ids
    // unchanged.
    pack.entries.push_back(IrEntry{
        .path = joinPath(folderPath, file),
        .id = joinPath(idPrefix, file),
        .name = namePrefix + displayStem(file),
        .builtinIndex = -1,
    });
    ++library.fileCount;
  }
}

// Callers check that `files` is not empty first; otherwise the pack would break the rule that a
// built library holds no empty pack.
IrPack loosePack(IrLibrary& library, const std::string& folderPath, const std::string& idPrefix,
                 const std::vector<std::string>& files) {
  IrPack pack{.name = std::string(kLooseName), .entries = {}};
  appendFiles(library, pack, folderPath, idPrefix, "", files);
  return pack;
}

// Sub-folder names survive only in the display name: with an empty starting prefix, "Close/A.wav"
// inside a pack folder is shown as "Close / A". A folder's own files come before those of its
// sub-folders.
void collectPack(IrLibrary& library, const std::string& folderPath, const std::string& idPrefix,
                 const std::string& namePrefix, IrPack& pack, int depth, const FolderId& folder,
                 FolderChain& chain) {
  // Both tests come before the folder is read, so a cut branch adds nothing. Depths 0 to 8 are
  // read, 9 is not.
  if (depth > kPackDepthLimit || leadsBackUp(folder, chain)) return;
  const FolderListing listing = readFolder(folderPath, folder.device);
  appendFiles(library, pack, folderPath, idPrefix, namePrefix, listing.irFiles);
  // The chain holds ancestors only, hence the pop at the end: two sibling links to the same folder
  // are both read, as neither lies above the other.
  chain.push_back(folder);
  for (std::size_t i = 0; i < listing.subFolders.size(); ++i) {
    const std::string& sub = listing.subFolders[i];
    collectPack(library, joinPath(folderPath, sub), joinPath(idPrefix, sub),
                namePrefix + sub + std::string(kNameSeparator), pack, depth + 1, listing.subFolderIds[i],
                chain);
  }
  chain.pop_back();
}

// A folder whose status cannot be read cannot be opened either; its listing is
// empty whatever identity stands in for it.
FolderId identityOf(const std::string& path) { return folderIdOf(path).value_or(FolderId{}); }

}  // namespace

// Both sides are folded, so "REVERB" gives 1. The caller that walks the root skips -1 along with
// the built-in 0.
int categoryIndexOf(std::string_view folderName) {
  const std::string key = foldCase(folderName);
  for (int k = 0; k < kCategoryCount; ++k) {
    if (foldCase(kCategoryNames[static_cast<std::size_t>(k)]) == key) return k;
  }
  return -1;
}

void catalogueCategoryFolder(IrLibrary& library, const std::string& folderPath, const std::string& folderName,
                             int category) {
  // Must come before the cast below, which would turn -1 into a huge index.
  if (category < 0 || category >= kCategoryCount) return;
  // Types are appended, not replaced: where the file system tells "Reverb" from "reverb", both
  // folders feed this category, and their ids differ by letter case.
  std::vector<IrType>& types = library.categories[static_cast<std::size_t>(category)];
  const FolderId categoryId = identityOf(folderPath);
  const FolderListing listing = readFolder(folderPath, categoryId.device);
  FolderChain chain{categoryId};

  // Loose files form the first type added for this folder, ahead of the sorted sub-folders.
  if (!listing.irFiles.empty()) {
    IrType loose{.name = std::string(kLooseName), .packs = {}};
    loose.packs.push_back(loosePack(library, folderPath, folderName, listing.irFiles));
    types.push_back(std::move(loose));
  }

  for (std::size_t t = 0; t < listing.subFolders.size(); ++t) {
    const std::string& typeName = listing.subFolders[t];
    const FolderId& typeId = listing.subFolderIds[t];
    if (leadsBackUp(typeId, chain)) continue;
    const std::string typePath = joinPath(folderPath, typeName);
    const std::string typeIdPrefix = joinPath(folderName, typeName);
    const FolderListing typeListing = readFolder(typePath, typeId.device);
    // With the type on the chain, a pack folder that links back to its type or category is caught
    // by collectPack.
    chain.push_back(typeId);

    IrType type{.name = typeName, .packs = {}};
    if (!typeListing.irFiles.empty()) {
      type.packs.push_back(loosePack(library, typePath, typeIdPrefix, typeListing.irFiles));
    }
    for (std::size_t p = 0; p < typeListing.subFolders.size(); ++p) {
      const std::string& packName = typeListing.subFolders[p];
      IrPack pack{.name = packName, .entries = {}};
      collectPack(library, joinPath(typePath, packName), joinPath(typeIdPrefix, packName), "", pack, 0,
                  typeListing.subFolderIds[p], chain);
      // A folder without IR files, or one cut off as a loop, leaves the pack empty. Dropping it
      // here, and empty types below, keeps every list the queries walk filled.
      if (!pack.entries.empty()) type.packs.push_back(std::move(pack));
    }
    chain.pop_back();
    if (!type.packs.empty()) types.push_back(std::move(type));
  }
}

void collectPackFolder(IrLibrary& library, const std::string& folderPath, const std::string& idPrefix,
                       const std::string& namePrefix, IrPack& pack, int depth) {
  // The chain starts empty, so only links back to `folderPath` or to folders below it are
  // recognised. `depth` counts towards the limit: starting at 8 reads this folder alone.
  FolderChain chain;
  collectPack(library, folderPath, idPrefix, namePrefix, pack, depth, identityOf(folderPath), chain);
}

// Spreads the items evenly over 0..1 and takes the nearest. With 5 items, 0.4 gives 0.4 * 4 = 1.6,
// so index 2. An empty list also yields 0, so callers must rule that out before indexing.
std::size_t selectorIndex(std::size_t count, float selector) {
  if (count < 2) return 0;
  const std::size_t last = count - 1;
  // Out-of-range and NaN selectors are settled before lroundf, whose result
  // would be unspecified for them.
  if (!(selector > 0.0f)) return 0;
  if (selector >= 1.0f) return last;
  const long rounded = std::lroundf(selector * static_cast<float>(last));
  if (rounded < 0) return 0;
  // A float holds whole numbers exactly only up to 16777216, so for a longer list the product
  // could round past the end without this limit.
  return std::min(static_cast<std::size_t>(rounded), last);
}

const IrType* selectType(const IrLibrary& library, std::uint32_t category, float typeSelector) {
  if (category >= static_cast<std::uint32_t>(kCategoryCount)) return nullptr;
  const std::vector<IrType>& types = library.categories[category];
  if (types.empty()) return nullptr;
  return &types[selectorIndex(types.size(), typeSelector)];
}

// The selector is scaled by the chosen type's own pack count, so the same value can land on a
// different position when the type changes.
const IrPack* selectPack(const IrLibrary& library, std::uint32_t category, float typeSelector,
                         float packSelector) {
  const IrType* type = selectType(library, category, typeSelector);
  if (type == nullptr || type->packs.empty()) return nullptr;
  return &type->packs[selectorIndex(type->packs.size(), packSelector)];
}

// In the built-in category, with one type and one pack, only `irSelector` matters: 0.5 gives 0.5 *
// 11 = 5.5, rounded to 6, which is "Cab 4x12".
const IrEntry* selectEntry(const IrLibrary& library, std::uint32_t category, float typeSelector,
                           float packSelector, float irSelector) {
  const IrPack* pack = selectPack(library, category, typeSelector, packSelector);
  if (pack == nullptr || pack->entries.empty()) return nullptr;
  return &pack->entries[selectorIndex(pack->entries.size(), irSelector)];
}

}  // namespace tessary
