/*
 * Turns the command line into an Options value, or throws UsageError with a message for the person
 * typing. The first word picks a rule from a table; the words after it are then taken in order as
 * file names or options, and an option must be allowed by that rule or by the shared setup list
 * before its value is read. Numeric values pass one range check. The number of files is compared
 * with the rule last, when the whole line has been read. A new option needs an entry in the rules,
 * the list of known names, the assignment chain and the usage text.
 */
#include "tools/arguments.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tessary {

namespace {

// `files` is an exact count, not a minimum, and also the index into the wording table at the end
// of parseArguments, so it may not exceed 2 as that table stands.
struct CommandRule {
  const char* name;
  size_t files;                     // positional arguments it needs
  std::vector<std::string> options; // options it accepts besides the shared ones
};

// Accepted by the commands that takesSetup() names, in addition to the options in their own rule.
const std::vector<std::string> kSetupOptions = {"--plugin", "--library", "--program", "--set",
                                                "--state"};

// Every call returns the same static vector. parseArguments depends on that: it compares iterators
// from separate calls and keeps one while it reads the options.
const std::vector<CommandRule>& commandRules() {
  static const std::vector<CommandRule> rules = {
      {"info", 0, {"--wait"}},
      {"render", 2, {"--block", "--wait", "--save-state"}},
      {"ir", 1, {"--block", "--wait", "--save-state", "--rate", "--plot"}},
      {"demo", 0, {"--plugin", "--library", "--block", "--wait", "--seconds", "--out"}},
      {"bench", 0, {"--block", "--wait", "--seconds"}},
  };
  return rules;
}

// `demo` is left out and lists --plugin and --library in its own rule, so it refuses --program,
// --set and --state.
bool takesSetup(const std::string& command) {
  return command == "info" || command == "render" || command == "ir" || command == "bench";
}

// Accepts `text` only if strtod consumes all of it and the value lies within `low` to `high`, both
// included. "12x" stops at the x and is refused; "1e3" is 1000.
double parseNumber(const std::string& option, const std::string& text, double low, double high) {
  // strtod sets errno on a range error but never clears it, so an old value would make a good
  // number look bad.
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // The isfinite test is needed for "nan", which strtod accepts and which compares false with both
  // bounds.
  if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(value) || value < low ||
      value > high) {
    char range[96];
    // %g keeps six significant digits: 384000 prints in full, but a bound such as 1234567 would
    // show as 1.23457e+06.
    std::snprintf(range, sizeof range, "%g to %g", low, high);
    throw UsageError(option + " wants a number from " + range + ", not '" + text + "'");
  }
  return value;
}

}  // namespace

// The defaults quoted here are plain text, not read from Options, so a changed default must be
// changed here too.
std::string usageText() {
  return "usage: tessary COMMAND [options]\n"
         "\n"
         "commands:\n"
         "  info                 what a host sees: names, ids, latency, tail, parameters, programs\n"
         "  render IN OUT        process an audio file (WAV, AIFF, FLAC, OGG) with its reverb tail\n"
         "  ir OUT.wav           the impulse response of the settings (wet only) and its decay time\n"
         "  demo                 a made-up dry input through every factory program, with a chart\n"
         "  bench                real-time factor and worst block time at 48 kHz\n"
         "\n"
         "options:\n"
         "  --plugin PATH        VST 2.4 plug-in to load (default: Tessary.so beside tessary)\n"
         "  --library DIR        plug-in folder whose Content/IRs holds the IR library\n"
         "                       (sets MPC_PLUGIN_FOLDER for this run)\n"
         "  --program NAME|N     factory program by name or index\n"
         "  --set PARAM=VALUE    parameter by index, id or name; value as typed in a host\n"
         "  --state FILE.fxp     load a preset (chunk) file first\n"
         "  --save-state FILE    save the plug-in's state as a .fxp preset afterwards\n"
         "  --block N            host block size (default 512)\n"
         "  --wait SECONDS       longest wait for the plug-in to build its IRs (default 5, 0 = none)\n"
         "  --rate HZ            sample rate of `ir` (default 48000)\n"
         "  --plot FILE.svg      `ir`: waveform and energy decay chart\n"
         "  --out DIR            `demo`: output folder (default demo)\n"
         "  --seconds S          `demo`: input length (default 4); `bench`: audio length (default 20)\n"
         "\n"
         "--state, --program and --set apply in this order; render, ir and bench take them all.\n";
}

Options parseArguments(int argc, const char* const* argv) {
  Options options;
  // Skips the program name, so `argc` must be at least 1.
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) throw UsageError("no command given");
  options.command = args[0];
  // The bare word `help` counts only in first place; later on it is a file name.
  if (options.command == "help" || options.command == "--help" || options.command == "-h") {
    options.command = "help";
    return options;
  }
  const auto rule = std::find_if(commandRules().begin(), commandRules().end(),
                                 [&](const CommandRule& r) { return options.command == r.name; });
  if (rule == commandRules().end()) throw UsageError("unknown command '" + options.command + "'");

  auto accepts = [&](const std::string& option) {
    if (takesSetup(options.command) &&
        std::find(kSetupOptions.begin(), kSetupOptions.end(), option) != kSetupOptions.end()) {
      return true;
    }
    return std::find(rule->options.begin(), rule->options.end(), option) != rule->options.end();
  };

  for (size_t i = 1; i < args.size(); ++i) {
    std::string arg = args[i];
    // Tested before the file count, so `render --help` works without its two files.
    if (arg == "--help" || arg == "-h") {
      options.command = "help";
      return options;
    }
    // Whatever does not start with two dashes is a file name, including `-` and `-x`.
    if (arg.size() < 2 || arg.compare(0, 2, "--") != 0 || arg == "--") {
      if (arg == "--") {  // everything after is a file name, even when it starts with "--"
        options.files.insert(options.files.end(), args.begin() + std::ptrdiff_t(i) + 1, args.end());
        break;
      }
      options.files.push_back(arg);
      continue;
    }
    std::string value;
    bool hasValue = false;
    // Splits at the first equals sign only, so `--set=Mix=0` keeps `Mix=0` as its value. `--out=`
    // gives an empty value and does not take the next word.
    if (const size_t equals = arg.find('='); equals != std::string::npos) {
      value = arg.substr(equals + 1);
      arg = arg.substr(0, equals);
      hasValue = true;
    }
    if (!accepts(arg)) {
      // Only picks the message: `info --rate 48000` is told that info does not take --rate, while
      // a misspelt option is called unknown.
      const bool known = arg == "--plugin" || arg == "--library" || arg == "--program" ||
                         arg == "--set" || arg == "--state" || arg == "--save-state" ||
                         arg == "--block" || arg == "--wait" || arg == "--rate" ||
                         arg == "--plot" || arg == "--out" || arg == "--seconds";
      throw UsageError(known ? options.command + " does not take " + arg
                             : "unknown option " + arg);
    }
    if (!hasValue) {
      if (i + 1 >= args.size()) throw UsageError(arg + " needs a value");
      // Takes the next word whatever it looks like, even another option, and steps over it.
      value = args[++i];
    }
    // A repeated option overwrites the earlier value, except --set, whose assignments are
    // collected in the order typed.
    if (arg == "--plugin") options.pluginPath = value;
    else if (arg == "--library") options.libraryPath = value;
    else if (arg == "--program") options.program = value;
    else if (arg == "--set") {
      // The search comes first, so front() is not reached on an empty value. `=5` lacks a name and
      // is refused; `Mix=` passes with an empty value.
      if (value.find('=') == std::string::npos || value.front() == '=') {
        throw UsageError("--set wants PARAM=VALUE, not '" + value + "'");
      }
      options.assignments.push_back(value);
    }
    else if (arg == "--state") options.statePath = value;
    else if (arg == "--save-state") options.saveStatePath = value;
    else if (arg == "--plot") options.plotPath = value;
    else if (arg == "--out") options.outDir = value;
    else if (arg == "--block") options.blockSize = int32_t(parseNumber(arg, value, 1, 65536));
    else if (arg == "--rate") options.sampleRate = parseNumber(arg, value, 8000, 384000);
    else if (arg == "--seconds") options.seconds = parseNumber(arg, value, 0.1, 3600);
    else if (arg == "--wait") options.waitSeconds = parseNumber(arg, value, 0, 600);
    // The cast above drops a fraction, so the text is read again and compared: 512.5 became 512
    // and is refused.
    if (arg == "--block" && double(options.blockSize) != std::strtod(value.c_str(), nullptr)) {
      throw UsageError("--block wants a whole number, not '" + value + "'");
    }
  }
  if (options.files.size() != rule->files) {
    static const char* const counts[] = {"no file arguments", "one file argument",
                                         "two file arguments"};
    throw UsageError(options.command + " takes " + counts[rule->files] + ", " +
                     std::to_string(options.files.size()) + " given");
  }
  return options;
}

}  // namespace tessary
