#pragma once
// Runs the built `tessary` executable as a person would, in a temporary folder,
// and collects its exit code and both output streams.

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace tessary::test {

struct ToolRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Reads a whole file as bytes; empty when it cannot be read.
inline std::string readFile(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// `WRAPPER... tessary ARGS...`, run through the shell with every argument
// quoted; its output streams pass through files in `folder`.
inline ToolRun runTool(const testing::TempFolder& folder, const std::vector<std::string>& args,
                       const std::vector<std::string>& wrapper = {}) {
  const auto quote = [](const std::string& text) {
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
  };
  std::string command;
  for (const std::string& word : wrapper) command.append(quote(word)).append(" ");
  command.append(quote(TESSARY_TOOL_PATH));
  for (const std::string& arg : args) {
    command.append(" ").append(quote(arg));
  }
  command.append(" >").append(quote(folder.path(".stdout")));
  command.append(" 2>").append(quote(folder.path(".stderr"))).append(" </dev/null");
  ToolRun result;
  const int status = std::system(command.c_str());
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = readFile(folder.path(".stdout"));
  result.err = readFile(folder.path(".stderr"));
  return result;
}

}  // namespace tessary::test
