/*
 * Turns argv into an Options value in one pass from left to right, driven by two tables: one gives
 * each command its bit and file counts, the other gives each option its name, the commands that
 * take it and a function that stores its value. The command is looked up first, because each
 * option is checked against its bit. The file count can be judged only after the loop, once all
 * positional arguments are known. Bad input leaves through UsageError, so a caller never receives
 * half-filled options.
 */
#include "tools/commands/arguments.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string_view>

namespace tessary {

namespace {

// Accepts the text only when strtod consumes all of it and the result lies in low to high, both
// ends included. Empty text needs its own test, since strtod then stops at the terminator just as
// it does after a full number. "12x" fails on the leftover "x", "1e999" on errno, and "nan" on
// isfinite, because both range comparisons are false for it.
double parseNumber(const std::string& option, const std::string& text, double low, double high) {
  // strtod sets errno on a range error but does not clear it on success, so a value left by an
  // earlier call would reject a good number.
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(value) || value < low || value > high) {
    char range[96];
    std::snprintf(range, sizeof range, "%g to %g", low, high);
    throw UsageError(option + " wants a number from " + range + ", not '" + text + "'");
  }
  return value;
}

// The commands, one bit each, so that an option names the commands that take it.
enum CommandBit : unsigned {
  kInfo = 1u << 0,
  kRender = 1u << 1,
  kIr = 1u << 2,
  kDemo = 1u << 3,
  kBench = 1u << 4,
  kLibrary = 1u << 5,
};
// The commands that bring the plug-in into a state given on the command line.
constexpr unsigned kSetup = kInfo | kRender | kIr | kBench;

struct CommandRule {
  const char* name;
  unsigned bit;
  std::size_t minFiles;  // positional arguments it needs
  std::size_t maxFiles;  // and takes
};

// The file counts also index the wording table in parseArguments, which ends at two; a command
// that takes more files needs an entry there as well.
constexpr CommandRule kCommands[] = {
    {"info", kInfo, 0, 0}, {"render", kRender, 2, 2}, {"ir", kIr, 1, 1},
    {"demo", kDemo, 0, 0}, {"bench", kBench, 0, 0},   {"library", kLibrary, 0, 1},
};

// How an option stores what it was given; a flag gets an empty value.
using StoreOption = void (*)(Options& options, const std::string& value);

struct OptionRule {
  const char* name;
  unsigned commands;  // CommandBits of the commands that take it
  bool takesValue;
  StoreOption store;
};

void storeSet(Options& o, const std::string& v) {
  // The name before '=' must not be empty, but the value may be: "Mix=" passes and "=5" does not.
  // front() is reached only when an '=' was found, so it never reads an empty string.
  if (v.find('=') == std::string::npos || v.front() == '=') {
    throw UsageError("--set wants PARAM=VALUE, not '" + v + "'");
  }
  o.assignments.push_back(v);
}

void storeSlot(Options& o, const std::string& v) {
  const size_t equals = v.find('=');
  // The '=' must be the second character, after a single slot letter, with at least one character
  // following. "b=X" passes; "AB=X", "A=" and "E=X" are refused. Only the outer form is checked
  // here, not whether the choice exists.
  if (equals != 1 || v.size() < 3 || std::string_view("ABCDabcd").find(v[0]) == std::string::npos) {
    throw UsageError("--slot wants A=CATEGORY/TYPE/PACK/IR (or A=ID; slots A to D), not '" + v + "'");
  }
  o.slotChoices.push_back(v);
}

void storeBlock(Options& o, const std::string& v) {
  o.blockSize = int32_t(parseNumber("--block", v, 1, 65536));
  // The cast above drops any fraction, so the text is parsed again and compared: "512.5" stores
  // 512, which differs from 512.5 and is refused, while "512.0" passes. The range check comes
  // first and keeps the cast within int32_t.
  if (double(o.blockSize) != std::strtod(v.c_str(), nullptr)) {
    throw UsageError("--block wants a whole number, not '" + v + "'");
  }
}

// A repeated option overwrites its earlier value, except --set and --slot, which append and so
// keep command-line order. Each name must match in full; there are no abbreviations.
const OptionRule kOptionRules[] = {
    {"--plugin", kSetup | kDemo | kLibrary, true, [](Options& o, const std::string& v) { o.pluginPath = v; }},
    {"--library", kSetup | kDemo | kLibrary, true,
     [](Options& o, const std::string& v) { o.libraryPath = v; }},
    {"--program", kSetup, true, [](Options& o, const std::string& v) { o.program = v; }},
    {"--set", kSetup, true, storeSet},
    {"--slot", kSetup, true, storeSlot},
    {"--state", kSetup, true, [](Options& o, const std::string& v) { o.statePath = v; }},
    {"--save-state", kRender | kIr, true, [](Options& o, const std::string& v) { o.saveStatePath = v; }},
    {"--block", kRender | kIr | kDemo | kBench, true, storeBlock},
    {"--wait", kSetup | kDemo, true,
     [](Options& o, const std::string& v) { o.waitSeconds = parseNumber("--wait", v, 0, 600); }},
    {"--rate", kIr, true,
     [](Options& o, const std::string& v) { o.sampleRate = parseNumber("--rate", v, 8000, 384000); }},
    {"--plot", kIr, true, [](Options& o, const std::string& v) { o.plotPath = v; }},
    {"--out", kDemo, true, [](Options& o, const std::string& v) { o.outDir = v; }},
    {"--seconds", kDemo | kBench, true,
     [](Options& o, const std::string& v) { o.seconds = parseNumber("--seconds", v, 0.1, 3600); }},
    {"--all", kLibrary, false, [](Options& o, const std::string&) { o.listUnlisted = true; }},
    {"--check", kLibrary, false, [](Options& o, const std::string&) { o.check = true; }},
};

}  // namespace

// This text is written by hand beside the tables and the defaults in Options, so a new option or a
// changed default or range has to be carried over here too.
std::string usageText() {
  return "usage: tessary COMMAND [options]\n"
         "\n"
         "commands:\n"
         "  info                 what a host sees: names, ids, latency, tail, parameters, programs\n"
         "  render IN OUT        process an audio file (WAV, AIFF, FLAC, OGG) with its reverb tail\n"
         "  ir OUT.wav           the impulse response of the settings (wet only) and its decay time\n"
         "  demo                 a made-up dry input through every factory program, with a chart\n"
         "  bench                real-time factor and worst block time at 48 kHz\n"
         "  library [DIR]        the IR library as the slot selectors show it, and which files\n"
         "                       will sound (DIR: a plug-in folder or its Content/IRs)\n"
         "\n"
         "options:\n"
         "  --plugin PATH        VST 2.4 plug-in to load (default: Tessary.so beside tessary)\n"
         "  --library DIR        plug-in folder whose Content/IRs holds the IR library\n"
         "                       (sets MPC_PLUGIN_FOLDER for this run)\n"
         "  --program NAME|N     factory program by name or index\n"
         "  --set PARAM=VALUE    parameter by index, id or name; value as typed in a host,\n"
         "                       or for Category, Type, Pack and IR the name the selector shows\n"
         "                       or a position from 0 to 1 along its list\n"
         "  --slot S=PATH        slot S (A to D) on CATEGORY/TYPE/PACK/IR or on an IR id\n"
         "                       as states store it (Reverb/Halls/Big Hall.wav, builtin:Neo Hall)\n"
         "  --state FILE.fxp     load a preset (chunk) file first\n"
         "  --save-state FILE    save the plug-in's state as a .fxp preset afterwards\n"
         "  --block N            host block size (default 512)\n"
         "  --wait SECONDS       longest wait for the plug-in to build its IRs (default 5, 0 = none)\n"
         "  --rate HZ            sample rate of `ir` (default 48000)\n"
         "  --plot FILE.svg      `ir`: waveform and energy decay chart\n"
         "  --out DIR            `demo`: output folder (default demo)\n"
         "  --seconds S          `demo`: input length (default 4); `bench`: audio length (default 20)\n"
         "  --all                `library`: also what the selectors leave out, and why\n"
         "  --check              `library`: exit with 1 when any file will be silent\n"
         "\n"
         "--state, --program, --slot and --set apply in this order; info, render, ir and bench\n"
         "take them all. Slot selectors set by name apply Category, Type, Pack, IR in this order,\n"
         "each looked up in the list the ones before it chose.\n";
}

Options parseArguments(int argc, const char* const* argv) {
  Options options;
  // Skips the program name in argv[0], so argc must be at least 1.
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) throw UsageError("no command given");
  options.command = args[0];
  if (options.command == "help" || options.command == "--help" || options.command == "-h") {
    options.command = "help";
    return options;
  }
  const auto command = std::find_if(std::begin(kCommands), std::end(kCommands),
                                    [&](const CommandRule& r) { return options.command == r.name; });
  if (command == std::end(kCommands)) throw UsageError("unknown command '" + options.command + "'");

  for (size_t i = 1; i < args.size(); ++i) {
    std::string arg = args[i];
    // Help wins over whatever follows it and over the file count check, so "render --help" works
    // without files. A mistake further left is still reported first, and "--help" standing where
    // an option expects its value is taken as that value.
    if (arg == "--help" || arg == "-h") {
      options.command = "help";
      return options;
    }
    // Whatever does not begin with two dashes counts as a file, including a lone "-" or "-x"; "-h"
    // was dealt with above.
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
    // Splits at the first '=' only, so "--set=Mix=50" becomes the option "--set" with the value
    // "Mix=50".
    if (const size_t equals = arg.find('='); equals != std::string::npos) {
      value = arg.substr(equals + 1);
      arg = arg.substr(0, equals);
      hasValue = true;
    }
    const auto option = std::find_if(std::begin(kOptionRules), std::end(kOptionRules),
                                     [&](const OptionRule& r) { return arg == r.name; });
    if (option == std::end(kOptionRules)) throw UsageError("unknown option " + arg);
    // For example, --rate carries only kIr (4) and bench has bit 16; 4 & 16 is 0, so bench refuses
    // --rate.
    if ((option->commands & command->bit) == 0) {
      throw UsageError(options.command + " does not take " + arg);
    }
    if (!option->takesValue && hasValue) throw UsageError(arg + " takes no value");
    if (option->takesValue && !hasValue) {
      if (i + 1 >= args.size()) throw UsageError(arg + " needs a value");
      // The next argument is taken as the value even when it starts with dashes; advancing i keeps
      // the loop from reading it a second time as a file or option.
      value = args[++i];
    }
    option->store(options, value);
  }
  const size_t given = options.files.size();
  if (given < command->minFiles || given > command->maxFiles) {
    // Indexed by the counts in kCommands. render, with 2 and 2, reads "two file arguments";
    // library, with 0 and 1, reads "at most one file argument".
    static const char* const counts[] = {"no file arguments", "one file argument", "two file arguments"};
    const std::string wanted = command->minFiles == command->maxFiles
                                   ? counts[command->minFiles]
                                   : std::string("at most ") + counts[command->maxFiles];
    throw UsageError(options.command + " takes " + wanted + ", " + std::to_string(given) + " given");
  }
  // Both forms name the library folder, so giving both would leave it unclear which one counts.
  if (options.command == "library" && given == 1 && !options.libraryPath.empty()) {
    throw UsageError("library takes a folder or --library, not both");
  }
  return options;
}

}  // namespace tessary
