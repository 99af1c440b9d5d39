#pragma once
// The command line of `tessary`: a subcommand, its file arguments and options.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessary {

// A command line that cannot be run as given; its text is meant for a person.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Options {
  std::string command;                   // info, render, ir, demo, bench, library, help
  std::vector<std::string> files;        // positional arguments after the command
  std::string pluginPath;                // --plugin; empty: Tessary.so beside the executable
  std::string libraryPath;               // --library: MPC_PLUGIN_FOLDER for the run
  std::string program;                   // --program NAME|INDEX
  std::vector<std::string> assignments;  // --set PARAM=VALUE, in command-line order
  std::vector<std::string> slotChoices;  // --slot S=CATEGORY/TYPE/PACK/IR or S=ID, in order
  std::string statePath;                 // --state FILE.fxp
  std::string saveStatePath;             // --save-state FILE.fxp
  std::string plotPath;                  // --plot FILE.svg (ir)
  std::string outDir = "demo";           // --out DIR (demo)
  int32_t blockSize = 512;               // --block
  double sampleRate = 48000.0;           // --rate (ir)
  double seconds = 0.0;                  // --seconds (demo: input length, bench: run length)
  double waitSeconds = 5.0;              // --wait: longest readiness wait, 0 = none
  bool listUnlisted = false;             // --all (library): also what the selectors leave out
  bool check = false;                    // --check (library): exit 1 when a file will be silent
};

// Parses argv; throws UsageError for an unknown command or option, a missing or
// malformed value, an option the command does not take or a wrong file count.
Options parseArguments(int argc, const char* const* argv);

// The help text of the whole tool.
std::string usageText();

}  // namespace tessary
