#pragma once
// Runs the built `tessary` executable as a person would, in a temporary folder
// of its own, and collects its exit code and both output streams.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tessary::test {

struct ToolRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

class ToolFolder {
public:
  ToolFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tessary-tool-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot make a temporary folder";
    root_ = pattern;
  }
  ~ToolFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  ToolFolder(const ToolFolder&) = delete;
  ToolFolder& operator=(const ToolFolder&) = delete;

  std::string path(const std::string& name) const { return (root_ / name).string(); }

  // `tessary ARGS...`, run through the shell with every argument quoted.
  ToolRun run(const std::vector<std::string>& args) const {
    std::string command = quote(TESSARY_TOOL_PATH);
    for (const std::string& arg : args) {
      command.append(" ").append(quote(arg));
    }
    command.append(" >").append(quote(path(".stdout")));
    command.append(" 2>").append(quote(path(".stderr"))).append(" </dev/null");
    ToolRun result;
    const int status = std::system(command.c_str());
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = read(path(".stdout"));
    result.err = read(path(".stderr"));
    return result;
  }

  static std::string read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

private:
  static std::string quote(const std::string& text) {
    std::string quoted(1, '\'');
    for (char c : text) {
      if (c == '\'') {
        quoted.append("'\\''");
      } else {
        quoted.push_back(c);
      }
    }
    quoted.push_back('\'');
    return quoted;
  }

  std::filesystem::path root_;
};

}  // namespace tessary::test
