#pragma once
// Reading the library on disk: which folder is its root, how a folder is listed
// and the one name order of every listing.
//
// The listing functions block on the file system: worker thread only, never
// the audio thread. Folders are only ever opened for reading. The name rules
// are pure and allocate: any non-real-time thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessary {

// The folder that may hold the IR tree of the content folder one level deeper.
inline constexpr std::string_view kSortedFolderNames[] = {"ir - sorted", "_sorted irs"};
// Archive litter that is never listed.
inline constexpr std::string_view kMacArchiveFolder = "__MACOSX";

// Identity of a folder on disk, to tell when a symbolic link leads back up.
struct FolderId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FolderId&, const FolderId&) = default;
};

// One folder's listing: bare names, each list sorted by nameLess.
struct FolderListing {
  bool opened = false;  // false: the folder could not be read; all lists are empty
  std::vector<std::string> subFolders;
  // Identity of each sub-folder, in the same order: a link's target as its
  // status gives it; a plain sub-folder's inode as listed, on the device the
  // caller named for the folder (comes free with the listing).
  std::vector<FolderId> subFolderIds;
  std::vector<std::string> irFiles;
};

// Name rules, for any non-real-time thread; pure, but they may allocate.
// Lower-case copy, byte by byte through the platform's tolower mapping.
std::string foldCase(std::string_view name);
// True when `a` sorts strictly before `b`: unsigned bytes after folding case,
// a prefix first; names equal after folding are neither before nor after.
bool nameLess(std::string_view a, std::string_view b);
// Sorts names ascending by nameLess, folding each name once.
void sortNames(std::vector<std::string>& names);
// True for a name of at least five bytes, not starting with ".", ending in ".wav" in any case.
bool isIrFileName(std::string_view name);
// False for names a listing skips: empty, hidden, "__MACOSX", or holding "/" or NUL.
bool isListedEntryName(std::string_view name);

// Lists `folder`, which lies on `device`, into its sub-folders (links to
// folders included) and IR files.
// Worker thread: blocks on the file system.
FolderListing readFolder(const std::string& folder, std::uint64_t device = 0);
// Identity of the folder at `path` (links followed); none if its status cannot be read.
// Worker thread: blocks on the file system.
std::optional<FolderId> folderIdOf(const std::string& path);
// The same, into the caller's lists (emptied first).
// Worker thread: blocks on the file system.
void listFolder(const std::string& folder, std::vector<std::string>& subFolders,
                std::vector<std::string>& irFiles);

// Candidate library roots for a base folder, in the order they are tried.
// Any non-real-time thread; pure, allocates.
std::vector<std::string> libraryRootCandidates(const std::string& baseFolder);
// The first candidate that is a folder, one level deeper when it holds an
// "IR - Sorted" or "_SORTED IRs" folder in any case; empty when none is.
// Worker thread: blocks on the file system.
std::string findLibraryRootAmong(const std::vector<std::string>& candidates);
// findLibraryRootAmong(libraryRootCandidates(pluginFolder())).
// Worker thread: blocks on the file system.
std::string findLibraryRoot();

}  // namespace tessary
