#pragma once
// A folder tree made for one test under the system's temporary directory and
// removed again afterwards.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace tessary::testing {

class TempTree {
 public:
  TempTree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tessary-library-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot make a temporary folder";
    root_ = pattern;
  }
  ~TempTree() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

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
