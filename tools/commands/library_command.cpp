// `tessary library`: what the plug-in will offer and play from a library folder.

#include <cstdio>

#include "tools/commands/commands.h"
#include "tools/library/library_report.h"
#include "tools/library/library_root.h"

namespace tessary {

int runLibrary(const Options& options) {
  const LibraryReport report = makeLibraryReport(libraryForCommand(options), options.listUnlisted);
  std::fputs(report.text.c_str(), stdout);
  return options.check && report.silent > 0 ? 1 : 0;
}

}  // namespace tessary
