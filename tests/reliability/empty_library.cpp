// Linked into every reliability test that does not build a library of its own:
// the plug-in's base folder is fixed once per process, so before the first
// instance it is pointed at an empty temporary folder. The tests then depend on
// the built-in IRs alone, never on what lies around the build.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct EmptyLibraryFolder {
  EmptyLibraryFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tessary-reliability-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    folder = pattern;
    ::setenv("MPC_PLUGIN_FOLDER", folder.c_str(), 1);
  }
  ~EmptyLibraryFolder() {
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
  }
  std::string folder;
};

const EmptyLibraryFolder emptyLibraryFolder;

}  // namespace
