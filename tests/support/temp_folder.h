#pragma once
// A folder of its own under the system's temporary directory for one test or
// bench, removed again with everything in it when the object goes.

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace tessary::testing {

class TempFolder {
 public:
  // `label` goes into the folder's name, to tell whose folder a leftover is.
  // Throws std::system_error when no folder can be made: nothing that runs
  // afterwards would mean anything.
  explicit TempFolder(std::string_view label = "test") {
    std::string pattern =
        (std::filesystem::temp_directory_path() / ("tessary-" + std::string(label) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::system_error(errno, std::generic_category(), "cannot make a temporary folder");
    }
    root_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& root() const { return root_; }
  std::string path(const std::string& relative) const { return root_ + "/" + relative; }

  // Makes the folder and every folder above it.
  std::string folder(const std::string& relative) const {
    std::filesystem::create_directories(path(relative));
    return path(relative);
  }
  // Makes an empty file, with the folders above it.
  std::string file(const std::string& relative) const {
    const std::filesystem::path target = path(relative);
    std::filesystem::create_directories(target.parent_path());
    std::ofstream{target};
    return target.string();
  }
  // Makes a symbolic link at `relative` pointing at `target` (taken as written).
  std::string link(const std::string& relative, const std::string& target) const {
    const std::filesystem::path at = path(relative);
    std::filesystem::create_directories(at.parent_path());
    std::filesystem::create_symlink(target, at);
    return at.string();
  }

 private:
  std::string root_;
};

}  // namespace tessary::testing
