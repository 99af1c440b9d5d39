// The command line: what each command takes, and clear refusals for the rest.

#include "tools/commands/arguments.h"

#include <gtest/gtest.h>

namespace tessary {
namespace {

// Parses command lines in process with parseArguments, so no plug-in is loaded and no file is
// touched. The helper puts the program name in front as argv[0], which lets each test list just
// what a person types after it. The first two tests read the fields of the returned Options, and
// the last expects a UsageError for each line of a table.
Options parse(std::vector<const char*> args) {
  args.insert(args.begin(), "tessary");
  return parseArguments(int(args.size()), args.data());
}

// Files and options may come in any order, and the files keep theirs: in.wav, then out.flac.
// Repeated --set options add up in the order typed. In --set=Mix=40 only the first equals sign
// ends the option name, so the value is Mix=40.
TEST(Arguments, RenderTakesFilesAndSettings) {
  const Options o = parse({"render", "in.wav", "--program", "Tape Lab", "--set", "a_decay=150",
                           "--set=Mix=40", "--block=64", "out.flac", "--state", "s.fxp", "--save-state",
                           "t.fxp", "--library", "lib", "--wait", "0"});
  EXPECT_EQ(o.command, "render");
  EXPECT_EQ(o.files, (std::vector<std::string>{"in.wav", "out.flac"}));
  EXPECT_EQ(o.program, "Tape Lab");
  EXPECT_EQ(o.assignments, (std::vector<std::string>{"a_decay=150", "Mix=40"}));
  EXPECT_EQ(o.blockSize, 64);
  EXPECT_EQ(o.statePath, "s.fxp");
  EXPECT_EQ(o.saveStatePath, "t.fxp");
  EXPECT_EQ(o.libraryPath, "lib");
  EXPECT_EQ(o.waitSeconds, 0.0);
}

TEST(Arguments, DefaultsAndOtherCommands) {
  const Options demo = parse({"demo"});
  EXPECT_EQ(demo.outDir, "demo");
  EXPECT_EQ(demo.blockSize, 512);
  EXPECT_EQ(demo.waitSeconds, 5.0);
  const Options ir = parse({"ir", "x.wav", "--plot", "x.svg", "--rate", "44100"});
  EXPECT_EQ(ir.plotPath, "x.svg");
  EXPECT_EQ(ir.sampleRate, 44100.0);
  // A bare -- ends the options, so a file name that starts with dashes can still be given.
  EXPECT_EQ(parse({"render", "--", "--odd.wav", "b.wav"}).files[0], "--odd.wav");
  const Options library = parse({"library", "IRs", "--all", "--check"});
  EXPECT_EQ(library.files, (std::vector<std::string>{"IRs"}));
  EXPECT_TRUE(library.listUnlisted);
  EXPECT_TRUE(library.check);
  EXPECT_TRUE(parse({"library"}).files.empty());
  // The slot letter may be upper or lower case, and the choice is kept as typed, with its spaces
  // and further colons.
  const Options slots = parse({"info", "--slot", "A=Reverb/Halls/P/Big Hall", "--slot=d=builtin:Neo Hall"});
  EXPECT_EQ(slots.slotChoices, (std::vector<std::string>{"A=Reverb/Halls/P/Big Hall", "d=builtin:Neo Hall"}));
  EXPECT_EQ(parse({"help"}).command, "help");
  // Help wins over the file count: render without its two files would otherwise be refused.
  EXPECT_EQ(parse({"render", "--help"}).command, "help");
}

TEST(Arguments, RefusesWhatCannotRun) {
  // Most rows are a command that would run but for one fault, so a row points at the rule it
  // tests. The empty row leaves only the program name. Zero is refused for --block but is a valid
  // --wait, where only a negative number fails.
  const std::vector<std::vector<const char*>> bad = {
      {},
      {"play"},
      {"render", "in.wav"},
      {"render", "a", "b", "c"},
      {"info", "extra"},
      {"info", "--plot", "x.svg"},  // an option of another command
      {"demo", "--set", "Mix=1"},   // demo plays the factory programs as they are
      {"render", "a", "b", "--frobnicate"},
      {"render", "a", "b", "--block"},  // value missing
      {"render", "a", "b", "--block", "0"},
      {"render", "a", "b", "--block", "12.5"},
      {"render", "a", "b", "--block", "many"},
      {"render", "a", "b", "--wait", "-1"},
      {"ir", "x.wav", "--rate", "100"},
      {"render", "a", "b", "--set", "Mix"},  // no value
      {"render", "a", "b", "--set", "=3"},   // no parameter
      {"library", "a", "b"},
      {"library", "a", "--library", "b"},  // two folders
      {"library", "--check=yes"},          // a flag takes no value
      {"library", "--set", "Mix=1"},
      {"render", "a", "b", "--all"},
      {"info", "--slot", "E=Reverb/a/b/c"},  // slots A to D
      {"info", "--slot", "Reverb/a/b/c"},
      {"info", "--slot", "A="},
  };
  for (const auto& args : bad) {
    // The row joined with spaces labels a failure, as the loop itself does not say which row it
    // was on.
    std::string line;
    for (const char* a : args) line += std::string(a) + " ";
    EXPECT_THROW(parse(args), UsageError) << line;
  }
}

}  // namespace
}  // namespace tessary
