// Linked into every reliability test that does not build a library of its own:
// the plug-in's base folder is fixed once per process, so before the first
// instance it is pointed at an empty temporary folder. The tests then depend on
// the built-in IRs alone, never on what lies around the build.

#include <stdlib.h>

#include "tests/support/temp_folder.h"

namespace {

struct EmptyLibraryFolder {
  EmptyLibraryFolder() { ::setenv("MPC_PLUGIN_FOLDER", folder.root().c_str(), 1); }
  tessary::testing::TempFolder folder{"reliability"};
};

const EmptyLibraryFolder emptyLibraryFolder;

}  // namespace
