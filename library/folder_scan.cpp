/*
 * Reads folders from disk into filtered, sorted listings and works out which folder is the library
 * root. Everything that lists a folder goes through readFolder, which applies the name rules,
 * follows links and sorts. The sorting matters beyond looks: readdir promises no order, while the
 * catalogue's selectors pick by position. The root search tries candidate paths in turn and uses
 * the same listing to look one level deeper.
 */
#include "library/folder_scan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <numeric>

#include "library/plugin_folder.h"

namespace tessary {
namespace {

// Must stay lower case, since isIrFileName folds only the file name's bytes before comparing.
constexpr std::string_view kIrExtension = ".wav";

// The cast is needed because tolower is undefined for negative values other than EOF, which bytes
// above 127 become where char is signed.
char foldByte(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Removes the last path component, but never a leading "/" and never from a
// name without one: /p/q gives /p, /p and p stay.
std::string dropComponent(std::string path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return path;
  path.resize(slash);
  return path;
}

bool statFollowingLinks(const std::string& path, struct stat& status) {
  return ::stat(path.c_str(), &status) == 0;
}

// A link to a folder counts as a folder, because the status is that of its target.
bool isDirectory(const std::string& path) {
  struct stat status {};
  return statFollowingLinks(path, status) && S_ISDIR(status.st_mode);
}

// Closes the folder on every way out.
struct FolderHandle {
  DIR* dir;
  explicit FolderHandle(const std::string& path) : dir(::opendir(path.c_str())) {}
  ~FolderHandle() {
    if (dir != nullptr) ::closedir(dir);
  }
  // A copy would close the same DIR twice.
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;
};

}  // namespace

std::string foldCase(std::string_view name) {
  std::string result(name);
  for (char& c : result) c = foldByte(c);
  return result;
}

bool nameLess(std::string_view a, std::string_view b) {
  // std::string compares its bytes as unsigned char, shorter prefix first.
  return foldCase(a) < foldCase(b);
}

namespace {

// The permutation that sorts `names` by nameLess. Every name is folded once,
// into one buffer, so that sorting compares without allocating.
std::vector<std::size_t> sortedOrder(const std::vector<std::string>& names) {
  // All folded names lie end to end here. For "B" and "aa" the buffer is "baa" and the starts are
  // 0, 1, 3, so the resulting order is 1, 0.
  std::string keys;
  std::vector<std::size_t> keyStart;
  keyStart.reserve(names.size() + 1);
  for (const std::string& name : names) {
    keyStart.push_back(keys.size());
    for (char c : name) keys.push_back(foldByte(c));
  }
  // One start past the last name, so that key(i) can find its end at i + 1 for the last name too.
  keyStart.push_back(keys.size());
  // Returns views into `keys`, so the buffer must not grow once sorting begins.
  const auto key = [&keys, &keyStart](std::size_t i) {
    return std::string_view(keys).substr(keyStart[i], keyStart[i + 1] - keyStart[i]);
  };
  std::vector<std::size_t> order(names.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // string_view compares its bytes as unsigned char, a shorter prefix first.
  std::sort(order.begin(), order.end(), [&key](std::size_t a, std::size_t b) { return key(a) < key(b); });
  return order;
}

// order[k] is the old index of the item that ends at place k. Items are moved out, so each index
// may appear only once.
template <typename T>
void permute(std::vector<T>& items, const std::vector<std::size_t>& order) {
  std::vector<T> sorted;
  sorted.reserve(items.size());
  for (std::size_t index : order) sorted.push_back(std::move(items[index]));
  items = std::move(sorted);
}

}  // namespace

void sortNames(std::vector<std::string>& names) {
  if (names.size() < 2) return;
  permute(names, sortedOrder(names));
}

bool isIrFileName(std::string_view name) {
  // The length test also keeps the subtraction below from wrapping around on short names.
  if (name.size() < kIrExtension.size() + 1 || name.front() == '.') return false;
  const std::string_view tail = name.substr(name.size() - kIrExtension.size());
  return std::equal(tail.begin(), tail.end(), kIrExtension.begin(),
                    [](char c, char wanted) { return foldByte(c) == wanted; });
}

bool isListedEntryName(std::string_view name) {
  if (name.empty() || name.front() == '.' || name == kMacArchiveFolder) return false;
  // readdir never gives these, but such a name would escape its folder when joined.
  return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// The device is part of the identity because inode numbers are unique only within one file system.
std::optional<FolderId> folderIdOf(const std::string& path) {
  struct stat status {};
  if (!statFollowingLinks(path, status)) return std::nullopt;
  return FolderId{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

// `device` does not affect what is read; it only completes the ids of plain sub-folders. Callers
// that ignore the ids can leave it at 0.
FolderListing readFolder(const std::string& folder, std::uint64_t device) {
  FolderListing listing;
  FolderHandle handle(folder);
  if (handle.dir == nullptr) return listing;
  listing.opened = true;

  while (const dirent* entry = ::readdir(handle.dir)) {
    // A view into readdir's entry, good only until the next call; the lists therefore store
    // copies.
    const std::string_view name(entry->d_name);
    if (!isListedEntryName(name)) continue;
    if (entry->d_type == DT_DIR) {
      listing.subFolders.emplace_back(name);
      listing.subFolderIds.push_back({device, static_cast<std::uint64_t>(entry->d_ino)});
      continue;
    }
    // Some file systems report no type, so those entries need a status call as links do. A folder
    // found this way gets its own device, as a link may lead to another one.
    if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
      // Follow the link; one whose target cannot be read is judged by its name.
      struct stat status {};
      if (statFollowingLinks(joinPath(folder, name), status) && S_ISDIR(status.st_mode)) {
        listing.subFolders.emplace_back(name);
        listing.subFolderIds.push_back(
            {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)});
        continue;
      }
    }
    // Folders have already left the loop, so a folder named "Hall.wav" is listed as a folder and
    // never as an IR file.
    if (isIrFileName(name)) listing.irFiles.emplace_back(name);
  }

  if (listing.subFolders.size() > 1) {
    // Computed once, before either list is moved, and applied to both, so that each id stays at
    // the index of its name.
    const std::vector<std::size_t> order = sortedOrder(listing.subFolders);
    permute(listing.subFolders, order);
    permute(listing.subFolderIds, order);
  }
  sortNames(listing.irFiles);
  return listing;
}

void listFolder(const std::string& folder, std::vector<std::string>& subFolders,
                std::vector<std::string>& irFiles) {
  FolderListing listing = readFolder(folder);
  // The caller's lists are replaced even when the folder could not be opened; they are then empty.
  subFolders = std::move(listing.subFolders);
  irFiles = std::move(listing.irFiles);
}

std::vector<std::string> libraryRootCandidates(const std::string& baseFolder) {
  std::vector<std::string> candidates{contentPathOf(baseFolder, "IRs")};
  if (!baseFolder.empty()) {
    // Library folders that sit beside the plug-in's install folder.
    const std::string base = dropComponent(dropComponent(baseFolder));
    candidates.push_back(base + "/IR - Sorted");
    candidates.push_back(base + "/_SORTED IRs");
    candidates.push_back(base + "/IR/IR - Sorted");
  }
  return candidates;
}

// The first candidate that exists as a folder settles the search, even if it holds no IR files;
// later ones are not looked at.
std::string findLibraryRootAmong(const std::vector<std::string>& candidates) {
  for (const std::string& candidate : candidates) {
    if (!isDirectory(candidate)) continue;
    const FolderListing listing = readFolder(candidate);
    for (const std::string& name : listing.subFolders) {
      // Folded because kSortedFolderNames is in lower case. Should both names be present, "_SORTED
      // IRs" wins: the listing is sorted and "_" comes before "i".
      const std::string key = foldCase(name);
      if (std::find(std::begin(kSortedFolderNames), std::end(kSortedFolderNames), key) !=
          std::end(kSortedFolderNames)) {
        return joinPath(candidate, name);
      }
    }
    return candidate;
  }
  // An empty root makes buildLibraryAt stop after the built-in entries.
  return {};
}

std::string findLibraryRoot() { return findLibraryRootAmong(libraryRootCandidates(pluginFolder())); }

}  // namespace tessary
