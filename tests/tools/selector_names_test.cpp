// Slot selectors by name: how a typed name fits a list, --slot paths and ids,
// and through `tessary info` the order rule and the refusals a person sees.

#include "tools/library/selector_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "library/builtin_catalogue.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wav_bytes.h"
#include "tests/tools/tool_runner.h"

namespace tessary {
namespace {

using test::runTool;
using testing::TempFolder;
namespace fs = std::filesystem;

TEST(SelectorNames, ExactBeatsLetterCaseBeatsAUniquePrefix) {
  const std::vector<std::string> names = {"Big Hall", "big hall", "Big Hall 2", "Bright", "Small Room"};
  using K = NameMatch::Kind;
  const struct {
    const char* text;
    K kind;
    std::size_t index;
  } cases[] = {
      {"big hall", K::Exact, 1},     // an exact name wins over one in another case
      {"BIG HALL", K::Folded, 0},    // the first in any case
      {"big hall 2", K::Folded, 2},  // whole names before prefixes
      {"sm", K::Prefix, 4},         {"Br", K::Prefix, 3}, {"B", K::Ambiguous, 0},
      {"Big Hall 3", K::None, 0},   {"", K::None, 0},
  };
  for (const auto& c : cases) {
    const NameMatch match = matchName(names, c.text);
    EXPECT_EQ(match.kind, c.kind) << c.text;
    if (c.kind != K::None && c.kind != K::Ambiguous) {
      EXPECT_EQ(match.index, c.index) << c.text;
    }
  }
  EXPECT_EQ(matchName(names, "b").candidates,
            (std::vector<std::string>{"Big Hall", "big hall", "Big Hall 2", "Bright"}));
}

// A library folder with two types, so that a wrong level shows.
class NamedTree : public ::testing::Test {
 protected:
  NamedTree() {
    const testing::Bytes wav =
        testing::riffImage({testing::fmtChunk(1, 1, 48000, 16), {"data", testing::Bytes{0, 0x40, 0, 0}}});
    for (const char* file : {"Reverb/Halls/MyPack/Big Hall.wav", "Reverb/Halls/MyPack/Small Room.wav",
                             "Reverb/Halls/MyPack/Sub/Far.wav", "Reverb/Plates/Steel/Bright.wav",
                             "Reverb/Plates/Steel/Big Plate.wav", "Delay/Tape/Reel/Slap.wav"}) {
      const fs::path path = dir.path("Plug/Content/IRs/" + std::string(file));
      fs::create_directories(path.parent_path());
      testing::writeBytes(path.string(), wav);
    }
    buildLibraryAt(library, dir.path("Plug/Content/IRs"));
  }

  // `tessary info` with these arguments and the tree as its library: the
  // display texts of the named parameters, one per line, or the error.
  std::string show(std::vector<std::string> args, const std::vector<std::string>& parameters) {
    args.insert(args.begin(), {"info", "--library", dir.path("Plug")});
    const test::ToolRun run = runTool(dir, args);
    if (run.exitCode != 0) {  // the tool's own message, without the plug-in's log lines
      const std::size_t at = run.err.find("tessary: error:");
      return "error " + std::to_string(run.exitCode) + ": " +
             (at == std::string::npos ? run.err : run.err.substr(at));
    }
    std::string shown;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
      for (const std::string& parameter : parameters) {
        const std::size_t at = line.find(" " + parameter + "  ");
        if (at != std::string::npos && line.find("  ", at + parameter.size() + 1) != std::string::npos) {
          std::string text = line.substr(at + parameter.size() + 1);
          text.erase(0, text.find_first_not_of(' '));
          shown += parameter + "=" + text + "\n";
        }
      }
    }
    return shown;
  }

  TempFolder dir;
  IrLibrary library;
};

TEST_F(NamedTree, SlotChoicesFindIdsAndNamePaths) {
  const struct {
    const char* text;
    SlotPosition position;
  } cases[] = {
      {"Reverb/Halls/MyPack/Small Room.wav", {1, 0, 0, 1}},  // an id, as states store it
      {"Reverb/Halls/MyPack/Sub/Far.wav", {1, 0, 0, 2}},     // sub-folders after the files
      {"builtin:Telephone", {0, 0, 0, 7}},
      {"Reverb/Halls/MyPack/Big Hall", {1, 0, 0, 0}},
      {"reverb/plates/steel/bri", {1, 1, 0, 1}},
      {"Reverb/Halls/MyPack/Sub / Far", {1, 0, 0, 2}},  // a name with the sub-folder in it
      {"Built-in/Synthetic/Tessary Lab/Neo Hall", {0, 0, 0, 1}},
      {"Del/Tape/Reel/Slap", {2, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const SlotPosition p = locateSlotChoice(library, c.text);
    EXPECT_EQ(p.category, c.position.category) << c.text;
    EXPECT_EQ(p.type, c.position.type) << c.text;
    EXPECT_EQ(p.pack, c.position.pack) << c.text;
    EXPECT_EQ(p.entry, c.position.entry) << c.text;
  }
  const struct {
    const char* text;
    const char* message;
  } refused[] = {
      {"Reverb/Halls/MyPack", "not CATEGORY/TYPE/PACK/IR"},
      {"Reverb/Rooms/MyPack/Big Hall", "no type 'Rooms' in Reverb; the choices are \"Halls\", \"Plates\""},
      {"Reverb/Plates/Steel/B",
       "'B' fits more than one IR in Reverb / Plates / Steel: \"Big Plate\", \"Bright\""},
      {"Misc/x/y/z", "nothing to choose in Misc"},
  };
  for (const auto& c : refused) {
    try {
      locateSlotChoice(library, c.text);
      ADD_FAILURE() << c.text << " was accepted";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
}

TEST_F(NamedTree, TheCommandLineSetsSelectorsByNameInSelectorOrder) {
  const std::vector<std::string> slotA = {"A Category", "A Type", "A Pack", "A IR"};
  const std::string bigHall = "A Category=Reverb\nA Type=Halls\nA Pack=MyPack\nA IR=Big Hall\n";
  const struct {
    std::vector<std::string> args;
    std::string shown;
  } cases[] = {
      {{"--set", "a_cat=Reverb", "--set", "a_ir=Big Hall"}, bigHall},
      // The IR is looked up in the pack the later options choose: Category first, IR last.
      {{"--set", "a_ir=Bright", "--set", "a_type=Plates", "--set", "a_cat=reverb"},
       "A Category=Reverb\nA Type=Plates\nA Pack=Steel\nA IR=Bright\n"},
      {{"--slot", "A=Reverb/Halls/MyPack/Big Hall.wav"}, bigHall},
      {{"--slot", "a=rev/hal/my/big"}, bigHall},
      // --set after --slot: the slot's pack, another IR in it.
      {{"--slot", "A=Reverb/Halls/MyPack/Big Hall", "--set", "a_ir=Small"},
       "A Category=Reverb\nA Type=Halls\nA Pack=MyPack\nA IR=Small Room\n"},
      // A number keeps its meaning: the last IR of the pack.
      {{"--set", "a_cat=Reverb", "--set", "a_ir=1"},
       "A Category=Reverb\nA Type=Halls\nA Pack=MyPack\nA IR=Sub / Far\n"},
      {{"--set", "a_ir=s"},
       "error 1: tessary: error: 's' fits more than one A IR in Built-in / "
       "Synthetic / Tessary Lab: \"Spring Coil\", \"Stadium Slap\", "
       "\"Shimmer Cloud\", \"Satellite Gate\"\n"},
      {{"--set", "a_cat=Reverb", "--set", "a_ir=Huge Hall"},
       "error 1: tessary: error: parameter A IR does not take 'Huge Hall'; in Reverb / Halls / "
       "MyPack the choices are \"Big Hall\", \"Small Room\", \"Sub / Far\"\n"},
      {{"--set", "a_cat=Misc", "--set", "a_type=Tape"},
       "error 1: tessary: error: A Type has nothing to choose in Misc, so not 'Tape' (see "
       "`tessary library`)\n"},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    EXPECT_EQ(show(c.args, slotA), c.shown) << line;
  }
}

}  // namespace
}  // namespace tessary
