#pragma once
// `tessary library`: the IR library as the slot selectors will show it, and
// whether each file in it will sound.

#include <string>

#include "tools/library/library_root.h"

namespace tessary {

struct LibraryReport {
  std::string text;    // what the command prints
  int entries = 0;     // selectable entries, built-ins included
  int files = 0;       // of them, files
  int silent = 0;      // files that will play silence
  int unlisted = 0;    // items on disk the selectors do not offer
  int unreadable = 0;  // of them, folders the plug-in cannot read
};

// Builds the library at `location.root` with the plug-in's own catalogue code
// and checks every file with its own reader and loader. `listUnlisted` adds
// the items the rules leave out, each with its reason.
// Called from the tool's main thread; blocks on the file system.
LibraryReport makeLibraryReport(const LibraryLocation& location, bool listUnlisted);

}  // namespace tessary
