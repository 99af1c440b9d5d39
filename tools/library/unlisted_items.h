#pragma once
// What lies in a library folder but is not offered by the slot selectors, and
// which of the library's rules leaves it out.

#include <set>
#include <string>
#include <vector>

namespace tessary {

struct UnlistedItem {
  std::string path;         // below the library root; folders end in "/"
  std::string reason;       // plain words, with what to do where there is something to do
  bool unreadable = false;  // a folder the plug-in cannot read, or whose entries it cannot open
};

// Walks the folder tree at `root` as the catalogue does, but lists everything,
// and returns what the catalogue skips: hidden names, non-.wav names, files in
// the root itself, folders that are no category, too deep, lead back up or cannot
// be read (each named once: not again for every folder below it).
// Files whose full path is in `offered` are left out. Nameless order (nameLess).
// Called from the tool's main thread; blocks on the file system.
std::vector<UnlistedItem> unlistedItems(const std::string& root, const std::set<std::string>& offered);

}  // namespace tessary
