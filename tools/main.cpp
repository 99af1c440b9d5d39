// tessary: a command-line VST 2.4 host for rendering, measuring and hearing the plug-in.

#include <cstdio>
#include <exception>

#include "tools/commands/arguments.h"
#include "tools/commands/commands.h"

// Parses the arguments, then hands the options to the function for the named command, whose return
// value becomes the exit status. Otherwise 2 means a usage error and 1 an exception thrown while a
// command ran.
int main(int argc, char** argv) {
  using namespace tessary;
  // Declared outside the try block because the dispatch below needs it too.
  Options options;
  try {
    options = parseArguments(argc, argv);
  } catch (const UsageError& error) {
    std::fprintf(stderr, "tessary: %s\nrun 'tessary help' for the commands and their options\n",
                 error.what());
    return 2;
  }
  try {
    if (options.command == "help") {
      std::fputs(usageText().c_str(), stdout);
      return 0;
    }
    if (options.command == "info") return runInfo(options);
    if (options.command == "render") return runRender(options);
    if (options.command == "ir") return runImpulseResponse(options);
    if (options.command == "demo") return runDemo(options);
    if (options.command == "bench") return runBench(options);
    if (options.command == "library") return runLibrary(options);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tessary: error: %s\n", error.what());
    return 1;
  }
  // Reached when the command matches none of the names above.
  return 2;
}
