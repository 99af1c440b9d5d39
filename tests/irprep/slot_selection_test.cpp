#include "irprep/slot_selection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../library/temp_tree.h"
#include "library/builtin_catalogue.h"

namespace tessary {
namespace {

IrEntry fileEntry(const std::string& id) { return {"/lib/" + id, id, id, -1}; }

// Category 1: type "Halls" with packs "Big" (3 entries) and "Small" (1 entry),
// type "Rooms" with one pack of 2 entries; category 4: one type, one pack, one
// entry, whose id repeats one of category 1's.
void fillSample(IrLibrary& library) {
  library.categories[1] = {
      {"Halls",
       {{"Big", {fileEntry("R/H/B/a.wav"), fileEntry("R/H/B/b.wav"), fileEntry("R/H/B/c.wav")}},
        {"Small", {fileEntry("R/H/S/only.wav")}}}},
      {"Rooms", {{"(loose)", {fileEntry("R/R/x.wav"), fileEntry("twin.wav")}}}}};
  library.categories[4] = {{"Keys", {{"Piano", {fileEntry("twin.wav")}}}}};
}

TEST(SlotSelection, LocateFindsTheFirstEntryWithTheId) {
  IrLibrary library;
  fillSample(library);
  struct Case {
    const char* id;
    bool found;
    IrLocation at;
  };
  const Case cases[] = {
      {"R/H/B/c.wav", true, {1, 0, 0, 2}},
      {"R/H/S/only.wav", true, {1, 0, 1, 0}},
      {"R/R/x.wav", true, {1, 1, 0, 0}},
      {"twin.wav", true, {1, 1, 0, 1}},  // also in category 4, met later
      {"r/h/b/c.wav", false, {}},        // case-sensitive
      {"R/H/B/c.wa", false, {}},         // whole id, not a prefix
      {"", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const auto found = locateIrById(library, c.id);
    ASSERT_EQ(found.has_value(), c.found);
    if (!found) continue;
    EXPECT_EQ(found->category, c.at.category);
    EXPECT_EQ(found->type, c.at.type);
    EXPECT_EQ(found->pack, c.at.pack);
    EXPECT_EQ(found->entry, c.at.entry);
  }
}

TEST(SlotSelection, SelectionOfALocationPicksItAgain) {
  IrLibrary library;
  fillSample(library);
  struct Case {
    IrLocation at;
    SlotSelection expected;
  };
  const Case cases[] = {
      {{1, 0, 0, 0}, {1.0f, 0.0f, 0.0f, 0.0f}},
      {{1, 0, 0, 1}, {1.0f, 0.0f, 0.0f, 0.5f}},
      {{1, 0, 1, 0}, {1.0f, 0.0f, 1.0f, 0.0f}},  // a single entry writes 0
      {{1, 1, 0, 1}, {1.0f, 1.0f, 0.0f, 1.0f}},  // a single pack writes 0
      {{4, 0, 0, 0}, {4.0f, 0.0f, 0.0f, 0.0f}},  // single type, pack and entry
  };
  for (const Case& c : cases) {
    const SlotSelection s = selectionOf(library, c.at);
    EXPECT_EQ(s.category, c.expected.category);
    EXPECT_EQ(s.type, c.expected.type);
    EXPECT_EQ(s.pack, c.expected.pack);
    EXPECT_EQ(s.ir, c.expected.ir);
    const auto& types = library.categories[static_cast<std::size_t>(c.at.category)];
    EXPECT_EQ(selectSlotEntry(library, s), &types[c.at.type].packs[c.at.pack].entries[c.at.entry]);
  }
}

TEST(SlotSelection, SelectSlotEntryRoundsTheRowAndRejectsOutsideRows) {
  IrLibrary library;
  fillSample(library);
  EXPECT_EQ(selectSlotEntry(library, {0.6f, 0.0f, 0.0f, 1.0f}),
            &library.categories[1][0].packs[0].entries[2]);
  EXPECT_EQ(selectSlotEntry(library, {3.5f, 0.0f, 0.0f, 0.0f}),
            &library.categories[4][0].packs[0].entries[0]);  // halves away from zero
  EXPECT_EQ(selectSlotEntry(library, {2.0f, 0.0f, 0.0f, 0.0f}), nullptr);  // empty category
  EXPECT_EQ(selectSlotEntry(library, {-1.0f, 0.0f, 0.0f, 0.0f}), nullptr);
  EXPECT_EQ(selectSlotEntry(library, {11.0f, 0.0f, 0.0f, 0.0f}), nullptr);
}

// A state names an entry by id; by the time it is restored, entries sorting
// before it were added to its pack, so its stored position points elsewhere.
TEST(SlotSelection, AMovedEntryIsFoundAgainById) {
  testing::TempTree tree;
  tree.file("Reverb/Halls/Big/b hall.wav");
  tree.file("Reverb/Halls/Big/c hall.wav");
  IrLibrary before;
  buildLibraryAt(before, tree.root());
  const auto saved = locateIrById(before, "Reverb/Halls/Big/c hall.wav");
  ASSERT_TRUE(saved);
  const SlotSelection stored = selectionOf(before, *saved);
  EXPECT_EQ(stored.ir, 1.0f);

  tree.file("Reverb/Halls/Big/a hall.wav");
  tree.file("Reverb/Halls/Big/d hall.wav");
  IrLibrary after;
  buildLibraryAt(after, tree.root());
  ASSERT_NE(selectSlotEntry(after, stored), nullptr);
  EXPECT_EQ(selectSlotEntry(after, stored)->id, "Reverb/Halls/Big/d hall.wav");

  const auto moved = locateIrById(after, "Reverb/Halls/Big/c hall.wav");
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->entry, 2u);
  const IrEntry* again = selectSlotEntry(after, selectionOf(after, *moved));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->id, "Reverb/Halls/Big/c hall.wav");
}

TEST(SlotSelection, EveryBuiltinIsFoundById) {
  IrLibrary library;
  buildLibraryAt(library, "");
  for (int g = 0; g < kBuiltinIrCount; ++g) {
    const std::string id = std::string(kBuiltinIdPrefix) + std::string(builtinIrNames[static_cast<std::size_t>(g)]);
    const auto at = locateIrById(library, id);
    ASSERT_TRUE(at) << id;
    const IrEntry* entry = selectSlotEntry(library, selectionOf(library, *at));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->builtinIndex, g);
  }
}

}  // namespace
}  // namespace tessary
