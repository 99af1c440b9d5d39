/*
 * Compares a library folder on disk with the set of paths the caller says are offered, and gives
 * each leftover a path and a reason in plain words. unlistedItems starts a Walk at level 0;
 * folder() reads one directory and sorts its entries into cases, and subFolder() decides whether a
 * directory is reported or entered, calling folder() again one level deeper. Both append to the
 * same items list, so results come out depth first. The chain of folder ids they share stops links
 * that lead back up.
 */
#include "tools/library/unlisted_items.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "library/catalogue.h"
#include "library/folder_scan.h"
#include "library/plugin_folder.h"

namespace tessary {
namespace {

// Folder levels as the catalogue reads them: the root 0, category folders 1,
// type folders 2, pack folders 3, then kPackDepthLimit levels below a pack.
constexpr int kCategoryLevel = 1;
constexpr int kPackLevel = 3;
// Counted from the root: a folder at this level is still read, and one at the next level is
// reported as too deep.
constexpr int kDeepestLevel = kPackLevel + kPackDepthLimit;

// A folder's entries as the directory lists them, with the type it reports:
// the catalogue trusts that type, so a sub-folder whose status cannot be read is
// still a folder here. `error` is the errno of a folder that cannot be opened.
struct Listed {
  std::string name;
  // Some file systems report DT_UNKNOWN here, so the walk turns to this value just when stat
  // fails.
  unsigned char type = DT_UNKNOWN;
};
struct Listing {
  std::vector<Listed> entries;
  int error = 0;
};

Listing everyEntry(const std::string& folder) {
  Listing listing;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    // errno is copied at once, because a later library call may overwrite it.
    listing.error = errno;
    return listing;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name(entry->d_name);
    if (name != "." && name != "..") listing.entries.push_back({name, entry->d_type});
  }
  ::closedir(dir);
  // nameLess order, each name folded once.
  std::vector<std::pair<std::string, Listed>> keyed;
  keyed.reserve(listing.entries.size());
  // std::move is just a cast here: the entry is emptied inside emplace_back, after foldCase has
  // already read its name.
  for (Listed& entry : listing.entries) keyed.emplace_back(foldCase(entry.name), std::move(entry));
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  listing.entries.clear();
  for (auto& [key, entry] : keyed) listing.entries.push_back(std::move(entry));
  return listing;
}

bool isPermissionError(int error) { return error == EACCES || error == EPERM; }

std::string unreadableReason(int error) {
  if (isPermissionError(error)) {
    return "cannot be read (permission denied): the plug-in skips it and all below it; "
           "make it readable for the user the host runs as (chmod -R a+rX)";
  }
  return std::string("cannot be read (") + std::strerror(error) + "): the plug-in skips it and all below it";
}

std::string categoryList() {
  std::string list;
  // Starts at 1, so the category name at index 0 is not among the suggestions.
  for (int k = 1; k < kCategoryCount; ++k) {
    list += (k > 1 ? ", " : "") + std::string(kCategoryNames[static_cast<std::size_t>(k)]);
  }
  return list;
}

// Takes the text after the last dot of the folded name: "Hall.flac" has its dot at 4, so "flac" is
// looked up and the advice is to convert. A name without a dot has an empty extension and gets the
// general reason.
std::string notWavReason(const std::string& name) {
  const std::string folded = foldCase(name);
  const auto dot = folded.rfind('.');
  const std::string extension = dot == std::string::npos ? "" : folded.substr(dot + 1);
  for (const char* audio : {"aif", "aiff", "aifc", "flac", "ogg", "mp3", "wave", "w64", "caf"}) {
    if (extension == audio) return "not a .wav name: convert to WAVE and name it .wav";
  }
  return "not a .wav name: only .wav files are read";
}

struct Walk {
  // Held by reference, so the caller's set must outlive the walk.
  const std::set<std::string>& offered;
  std::vector<UnlistedItem> items;
  std::vector<FolderId> chain;  // from the category folder down, as the catalogue keeps it

  void add(const std::string& path, std::string reason, bool unreadable = false) {
    items.push_back(UnlistedItem{path, std::move(reason), unreadable});
  }

  void folder(const std::string& folderPath, const std::string& relative, int level) {
    // The root has an empty relative path and is shown as "./".
    const std::string folderItem = relative.empty() ? "./" : relative + "/";
    const Listing listing = everyEntry(folderPath);
    if (listing.error != 0) {
      add(folderItem, unreadableReason(listing.error), true);
      return;
    }
    // A folder that lists but cannot be searched hides everything below it: one
    // line for it, none for each sub-folder that then cannot be opened.
    bool searchable = true;
    for (const Listed& entry : listing.entries) {
      const std::string& name = entry.name;
      const std::string path = joinPath(folderPath, name);
      const std::string shown = relative.empty() ? name : relative + "/" + name;
      struct stat info {};
      // stat follows links, so a link to a folder is treated as a folder, with the target's device
      // and inode as its id.
      const bool known = ::stat(path.c_str(), &info) == 0;
      if (!known && isPermissionError(errno) && searchable) {
        searchable = false;
        add(folderItem,
            "its entries cannot be opened (permission denied: no search permission); "
            "make it searchable for the user the host runs as (chmod a+x)",
            true);
      }
      // When stat fails, just a reported DT_DIR makes a folder; a link or an unknown type is then
      // handled as a file.
      const bool isFolder = known ? S_ISDIR(info.st_mode) : entry.type == DT_DIR;
      const std::string item = isFolder ? shown + "/" : shown;
      // Tested before the folder case, so a hidden folder gets one line and is not entered.
      if (name.front() == '.') {
        add(item, "hidden name (starts with \".\"): never read");
      } else if (name == kMacArchiveFolder) {
        add(item, "archive litter: never read");
      } else if (isFolder) {
        if (!searchable) continue;
        subFolder(path, shown, name, level + 1,
                  FolderId{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)});
      } else if (offered.count(path) == 0) {
        // Comes before the name test: a file directly in the root is told to move, whatever its
        // extension.
        if (level == 0) {
          add(item, "lies in the library folder itself: move it into a category folder");
        } else if (!isIrFileName(name)) {
          add(item, notWavReason(name));
        } else {
          add(item, "not offered");
        }
      }
    }
  }

  void subFolder(const std::string& path, const std::string& shown, const std::string& name, int level,
                 const FolderId& id) {
    if (level == kCategoryLevel) {
      const int category = categoryIndexOf(name);
      if (category < 0) {
        add(shown + "/", "not a category folder: name it one of " + categoryList());
        return;
      }
      if (category == kBuiltinCategory) {
        add(shown + "/", "\"Built-in\" holds only the plug-in's own IRs: use another category");
        return;
      }
      // Each category starts a new chain, dropping the ids left from the category before.
      chain.assign(1, id);
      folder(path, shown, level);
      return;
    }
    if (level > kDeepestLevel) {
      add(shown + "/", "too deep: more than " + std::to_string(kPackDepthLimit) +
                           " folder levels below its pack folder are not read");
      return;
    }
    // The chain holds just the folders on the current path, so two sibling links to one folder are
    // both walked, while a link to a parent stops here.
    if (std::find(chain.begin(), chain.end(), id) != chain.end()) {
      add(shown + "/", "a link back to a folder above it: not read twice");
      return;
    }
    chain.push_back(id);
    folder(path, shown, level);
    // Undoes the push above, so the next sibling is checked against its own parents alone.
    chain.pop_back();
  }
};

}  // namespace

std::vector<UnlistedItem> unlistedItems(const std::string& root, const std::set<std::string>& offered) {
  Walk walk{offered, {}, {}};
  // An empty root gives an empty list without touching the disk.
  if (!root.empty()) walk.folder(root, "", 0);
  return walk.items;
}

}  // namespace tessary
