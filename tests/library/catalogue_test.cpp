/*
 * Checks how a folder tree becomes the library's four levels of category, type, pack and entry,
 * and how selectors between 0 and 1 find their way through them. The tests lay out small trees in
 * a temporary folder, build a library from it, and compare names, ids and order with what the
 * folders should give. Helpers flatten one level into a list of strings, so a whole level is
 * compared at once. Other tests call the name and selector functions directly, without any files.
 */
#include "library/catalogue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "library/builtin_catalogue.h"
#include "tests/support/temp_folder.h"

namespace tessary {
namespace {

using Names = std::vector<std::string>;
using testing::TempFolder;

Names typeNames(const IrLibrary& library, int category) {
  Names names;
  for (const IrType& type : library.categories[static_cast<std::size_t>(category)]) {
    names.push_back(type.name);
  }
  return names;
}

Names packNames(const IrType& type) {
  Names names;
  for (const IrPack& pack : type.packs) names.push_back(pack.name);
  return names;
}

Names entryIds(const IrPack& pack) {
  Names ids;
  for (const IrEntry& entry : pack.entries) ids.push_back(entry.id);
  return ids;
}

Names entryNames(const IrPack& pack) {
  Names names;
  for (const IrEntry& entry : pack.entries) names.push_back(entry.name);
  return names;
}

// Recounts by walking the tree. Built-ins have an index of 0 or more and files have -1, so only
// files are counted.
int fileEntries(const IrLibrary& library) {
  int count = 0;
  for (const auto& types : library.categories)
    for (const IrType& type : types)
      for (const IrPack& pack : type.packs)
        for (const IrEntry& entry : pack.entries) count += entry.builtinIndex < 0 ? 1 : 0;
  return count;
}

// Invariants of every built library: no empty type or pack, fileCount honest.
void expectWellFormed(const IrLibrary& library) {
  for (const auto& types : library.categories) {
    for (const IrType& type : types) {
      EXPECT_FALSE(type.packs.empty()) << type.name;
      for (const IrPack& pack : type.packs) EXPECT_FALSE(pack.entries.empty()) << pack.name;
    }
  }
  EXPECT_EQ(library.fileCount, fileEntries(library));
}

TEST(CategoryIndex, WholeNamesInAnyLetterCase) {
  struct Case {
    const char* name;
    int index;
  };
  // Only letter case is forgiven. A space before or after, a shortened name, a plural or a missing
  // hyphen gives -1.
  const Case cases[] = {
      {"Built-in", 0}, {"BUILT-IN", 0},   {"Reverb", 1},     {"REVERB", 1}, {"reverb", 1},
      {"Delay", 2},    {"fx", 3},         {"Instrument", 4}, {"Drone", 5},  {"Places", 6},
      {"Speakers", 7}, {"Microphone", 8}, {"Amplifiers", 9}, {"misc", 10},  {"Reverbs", -1},
      {"Reverb ", -1}, {" Reverb", -1},   {"Rev", -1},       {"", -1},      {"Builtin", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(categoryIndexOf(c.name), c.index) << c.name;
}

TEST(SelectorIndex, RoundsHalvesAwayAndClamps) {
  struct Case {
    std::size_t count;
    float selector;
    std::size_t index;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The index is selector times (count - 1), rounded and then clamped. For 5 items, 0.125 gives
  // 0.5 and rounds to 1, while 0.124 gives 0.496 and rounds to 0; 1.3 gives 5.2 and is clamped to
  // 4. NaN and an empty list give 0, so a caller must check for an empty list before using the
  // index.
  const Case cases[] = {
      {1, 0.0f, 0},    {1, 0.7f, 0},  {1, 5.0f, 0},   {1, -1.0f, 0}, {2, 0.49f, 0},
      {2, 0.5f, 1},    {2, 1.0f, 1},  {5, 1.3f, 4},   {5, -0.3f, 0}, {5, 0.125f, 1},
      {5, 0.124f, 0},  {12, 0.5f, 6}, {12, 1.0f, 11}, {12, 0.0f, 0}, {12, 1e30f, 11},
      {12, -1e30f, 0}, {12, inf, 11}, {12, -inf, 0},  {12, nan, 0},  {0, 0.5f, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(selectorIndex(c.count, c.selector), c.index) << c.count << " items, " << c.selector;
  }
}

TEST(SelectorIndex, StoredSelectionsMapBack) {
  for (std::size_t n : {2u, 3u, 7u, 12u, 100u, 1001u}) {
    for (std::size_t k = 0; k < n; ++k) {
      // A selection is stored as k/(n - 1). The float division is inexact, but rounding must bring
      // each k back, here up to 1001 items. The smallest n is 2, as 1 would divide by zero.
      const float stored = static_cast<float>(k) / static_cast<float>(n - 1);
      ASSERT_EQ(selectorIndex(n, stored), k) << k << " of " << n;
    }
  }
}

TEST(Catalogue, LooseFileInACategoryFolder) {
  TempFolder tree;
  tree.file("Reverb/Hall.wav");
  IrLibrary library;
  buildLibraryAt(library, tree.root());
  // A file directly in the category has neither type nor pack, so both levels are filled with a
  // "(loose)" placeholder and the tree keeps its fixed depth.
  ASSERT_EQ(typeNames(library, 1), Names{"(loose)"});
  const IrType& type = library.categories[1][0];
  ASSERT_EQ(packNames(type), Names{"(loose)"});
  ASSERT_EQ(type.packs[0].entries.size(), 1u);
  const IrEntry& entry = type.packs[0].entries[0];
  EXPECT_EQ(entry.name, "Hall");
  // The id is the path relative to the root with the extension kept; the display name drops the
  // extension.
  EXPECT_EQ(entry.id, "Reverb/Hall.wav");
  EXPECT_EQ(entry.path, tree.root() + "/Reverb/Hall.wav");
  EXPECT_EQ(entry.builtinIndex, -1);
  EXPECT_EQ(library.fileCount, 1);
}

TEST(Catalogue, TypesPacksAndNestedEntriesInOrder) {
  TempFolder tree;
  tree.file("Misc/z.wav");
  tree.file("Misc/T/loose.wav");
  tree.file("Misc/T/P/x.wav");
  tree.file("Misc/T/P/a/b/x.wav");
  tree.file("Misc/T/P/a/top.wav");
  tree.file("Misc/T/P/B2/y.wav");
  tree.file("Misc/T/P/Plate.WAV");
  tree.file("Misc/T/Empty/readme.txt");
  tree.folder("Misc/T/Empty/deeper");
  tree.folder("Misc/Bare/Pack");  // a type without a single IR is not listed
  tree.file("Misc/Alpha/P1/one.wav");
  tree.file("notes.wav");          // lying in the root: ignored
  tree.file("Unknown/T/P/u.wav");  // not a category
  IrLibrary library;
  buildLibraryAt(library, tree.root());
  expectWellFormed(library);

  // Empty and Bare hold no IR and leave no trace. The loose file z.wav gets its own "(loose)"
  // type, and loose.wav a "(loose)" pack within T.
  ASSERT_EQ(typeNames(library, 10), (Names{"(loose)", "Alpha", "T"}));
  const IrType& t = library.categories[10][2];
  ASSERT_EQ(packNames(t), (Names{"(loose)", "P"}));
  EXPECT_EQ(entryIds(t.packs[0]), Names{"Misc/T/loose.wav"});
  const IrPack& p = t.packs[1];
  // Files of a folder first, then its sub-folders in order, depth first.
  EXPECT_EQ(entryIds(p), (Names{"Misc/T/P/Plate.WAV", "Misc/T/P/x.wav", "Misc/T/P/a/top.wav",
                                "Misc/T/P/a/b/x.wav", "Misc/T/P/B2/y.wav"}));
  // Sub-folders between the pack and the file become part of the display name, joined by " / ", so
  // the two files called x.wav stay distinct.
  EXPECT_EQ(entryNames(p), (Names{"Plate", "x", "a / top", "a / b / x", "B2 / y"}));
  EXPECT_EQ(p.entries[3].path, tree.root() + "/Misc/T/P/a/b/x.wav");
  // Seven files under Misc/T and Misc itself plus one under Alpha; notes.wav and u.wav are not
  // counted.
  EXPECT_EQ(library.fileCount, 8);
  for (int k = 1; k < 10; ++k) EXPECT_TRUE(library.categories[k].empty()) << k;
}

TEST(Catalogue, PackDepthLimitIsEightLevelsBelowThePack) {
  TempFolder tree;
  // The file in Deep8 lies in the eighth folder below its pack, the one in Deep9 in the ninth,
  // just past the limit.
  std::string eight = "Delay/T/Deep8";
  std::string nine = "Delay/T/Deep9";
  for (int level = 1; level <= 8; ++level) eight.append("/").append(std::to_string(level));
  for (int level = 1; level <= 9; ++level) nine.append("/").append(std::to_string(level));
  tree.file(eight + "/in.wav");
  tree.file(nine + "/out.wav");
  IrLibrary library;
  buildLibraryAt(library, tree.root());
  ASSERT_EQ(typeNames(library, 2), Names{"T"});
  const IrType& type = library.categories[2][0];
  // Deep9 is missing altogether: its only file is too deep, which leaves the pack empty, and empty
  // packs are dropped.
  ASSERT_EQ(packNames(type), Names{"Deep8"});
  EXPECT_EQ(entryNames(type.packs[0]), Names{"1 / 2 / 3 / 4 / 5 / 6 / 7 / 8 / in"});
  EXPECT_EQ(entryIds(type.packs[0]), Names{"Delay/T/Deep8/1/2/3/4/5/6/7/8/in.wav"});
  EXPECT_EQ(library.fileCount, 1);

  IrPack pack;
  const std::string eighth = nine.substr(0, nine.rfind('/'));
  // The last argument is the depth of the folder being read. At depth 8 its own files are still
  // collected but its sub-folders are not entered.
  collectPackFolder(library, tree.path(eighth), "id", "", pack, 8);  // out.wav lies at depth 9
  EXPECT_TRUE(pack.entries.empty());
  // The same file is found once its own folder is passed as depth 8. The id and name prefixes are
  // put in front of what is found.
  collectPackFolder(library, tree.path(nine), "id", "n / ", pack, 8);
  EXPECT_EQ(entryIds(pack), Names{"id/out.wav"});
  EXPECT_EQ(entryNames(pack), Names{"n / out"});
  // Collecting adds to the library's count even though this pack was never put into the library: 1
  // from the build plus 1 here.
  EXPECT_EQ(library.fileCount, 2);
}

TEST(Catalogue, CategoryFoldersMatchInAnyCaseAndKeepTheirCaseInIds) {
  // Needs a file system that keeps REVERB and reverb apart.
  TempFolder tree;
  tree.file("REVERB/Halls/Big/a.wav");
  tree.file("reverb/Rooms/Small/b.wav");
  tree.file("built-in/T/P/c.wav");
  tree.file("BUILT-IN/T/P/d.wav");
  tree.file("Built-in/T/P/e.wav");
  IrLibrary library;
  buildLibraryAt(library, tree.root());
  expectWellFormed(library);
  // Both folders fill category 1, in listing order; ids begin with the folder's own name.
  ASSERT_EQ(typeNames(library, 1).size(), 2u);
  const IrEntry& first = library.categories[1][0].packs[0].entries[0];
  const IrEntry& second = library.categories[1][1].packs[0].entries[0];
  // Names that differ only in case compare as equal when sorted, so either folder may come first.
  // The test finds out which and checks both ids accordingly.
  const bool upperFirst = first.id.starts_with("REVERB/");
  EXPECT_EQ((upperFirst ? first : second).id, "REVERB/Halls/Big/a.wav");
  EXPECT_EQ((upperFirst ? second : first).id, "reverb/Rooms/Small/b.wav");
  // "Built-in" folders in any case add nothing to the built-in branch.
  ASSERT_EQ(library.categories[0].size(), 1u);
  EXPECT_EQ(library.categories[0][0].packs[0].entries.size(), 12u);
  // Only a.wav and b.wav; the three files in the built-in folders are not counted.
  EXPECT_EQ(library.fileCount, 2);
}

TEST(Catalogue, FileCountCountsFilesNotFolders) {
  TempFolder tree;
  tree.file("FX/T/P/one.wav");
  tree.file("FX/T/P/two.wav");
  tree.file("FX/loose.wav");
  tree.folder("FX/T/P/sub/subsub");
  tree.folder("FX/Empty");
  IrLibrary library;
  buildLibraryAt(library, tree.root());
  // Two files in the pack and one loose; the sub-folders and the empty type add nothing.
  EXPECT_EQ(library.fileCount, 3);
  EXPECT_EQ(typeNames(library, 3), (Names{"(loose)", "T"}));
  expectWellFormed(library);
}

TEST(Catalogue, SymbolicLinksAreFollowedButLoopsEnd) {
  TempFolder tree;
  tree.file("Places/T/P/p.wav");
  tree.link("Places/T/P/again", ".");   // a pack folder inside itself
  tree.link("Places/T/P/up", "../..");  // back to the category folder
  tree.file("Places/T/Q/q.wav");
  tree.link("Places/T/Q/friend", "../P");  // a sibling: followed, once
  tree.link("Places/Self", ".");           // a type that is its category
  tree.link("Places/Root/R", "../..");     // a pack that is the library root
  tree.file("Speakers/Cab/Box/s.wav");
  IrLibrary library;
  buildLibraryAt(library, tree.root());
  expectWellFormed(library);

  // Self leads back to its own category, yields no IR and is therefore not listed.
  ASSERT_EQ(typeNames(library, 6), (Names{"Root", "T"}));
  const IrType& t = library.categories[6][1];
  ASSERT_EQ(packNames(t), (Names{"P", "Q"}));
  // Both links in P lead back to a folder the scan is already inside, so neither is entered and
  // p.wav appears once.
  EXPECT_EQ(entryIds(t.packs[0]), Names{"Places/T/P/p.wav"});
  // P was already read as a pack of its own, yet it is read again through the link: only a way
  // back is refused, not a second visit. Inside it, the looping links are stopped as before.
  EXPECT_EQ(entryIds(t.packs[1]), (Names{"Places/T/Q/q.wav", "Places/T/Q/friend/p.wav"}));
  // The root seen as a pack reads the other categories once and stops at the way back.
  const IrPack& r = library.categories[6][0].packs.at(0);
  EXPECT_EQ(entryIds(r), Names{"Places/Root/R/Speakers/Cab/Box/s.wav"});
}

TEST(Queries, PickTypePackAndEntryBySelectors) {
  TempFolder tree;
  tree.file("Drone/A/P/1.wav");
  tree.file("Drone/B/P/1.wav");
  tree.file("Drone/B/P/2.wav");
  tree.file("Drone/B/Q/1.wav");
  IrLibrary library;
  buildLibraryAt(library, tree.root());

  EXPECT_EQ(selectType(library, 5, 0.0f)->name, "A");
  // Drone holds the types A and B, so a selector of 1 gives index 1. The two packs of B change
  // over at 0.5.
  EXPECT_EQ(selectType(library, 5, 1.0f)->name, "B");
  EXPECT_EQ(selectPack(library, 5, 1.0f, 0.49f)->name, "P");
  EXPECT_EQ(selectPack(library, 5, 1.0f, 0.5f)->name, "Q");
  EXPECT_EQ(selectEntry(library, 5, 1.0f, 0.0f, 1.0f)->id, "Drone/B/P/2.wav");
  // A reference into the library, never a copy.
  EXPECT_EQ(selectEntry(library, 5, 0.0f, 0.0f, 0.0f), &library.categories[5][0].packs[0].entries[0]);

  // Converted to unsigned, -1 becomes a huge index, so one upper bound check covers negative
  // categories too. Category 4 is valid but empty here; 11 and above lie past the last one. Each
  // query must return null in both situations.
  const std::uint32_t fromNegative = static_cast<std::uint32_t>(-1);
  for (std::uint32_t category : {4u, 11u, 12u, fromNegative}) {
    EXPECT_EQ(selectType(library, category, 0.5f), nullptr) << category;
    EXPECT_EQ(selectPack(library, category, 0.5f, 0.5f), nullptr) << category;
    EXPECT_EQ(selectEntry(library, category, 0.5f, 0.5f, 0.5f), nullptr) << category;
  }
}

}  // namespace
}  // namespace tessary
