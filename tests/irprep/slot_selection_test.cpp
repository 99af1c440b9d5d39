/*
 * Checks how an IR's id, its place in the library and the four selection values a slot stores are
 * turned into one another. locateIrById gives a place for an id, selectionOf turns the place into
 * values, and selectSlotEntry leads from the values back to an entry. The later tests run this
 * over real parameters: ids are first set as pending, one resolving pass writes the selection
 * values, and the slots are then read back. ParameterSet records the changes reported on the way,
 * and two subclasses of it act in the middle of a pass. Tests on the same set check the snapshot
 * of a slot's shaping values.
 */
#include "irprep/slot_selection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "effect/parameter_layout.h"
#include "effect/parameter_table.h"
#include "effect/slot_parameter_cells.h"
#include "irprep/slot_id_block.h"
#include "library/builtin_catalogue.h"
#include "plugin/plugin.h"
#include "tests/support/temp_folder.h"

namespace tessary {
namespace {

// The -1 marks an entry that is no builtin, since builtin indices run from 0.
IrEntry fileEntry(const std::string& id) { return {"/lib/" + id, id, id, -1}; }

// Category 1: type "Halls" with packs "Big" (3 entries) and "Small" (1 entry),
// type "Rooms" with one pack of 2 entries; category 4: one type, one pack, one
// entry, whose id repeats one of category 1's.
void fillSample(IrLibrary& library) {
  // The expectations below depend on this order: Halls is type 0 and Rooms type 1, Big is pack 0
  // of Halls and Small pack 1.
  library.categories[1] = {
      {"Halls",
       {{"Big", {fileEntry("R/H/B/a.wav"), fileEntry("R/H/B/b.wav"), fileEntry("R/H/B/c.wav")}},
        {"Small", {fileEntry("R/H/S/only.wav")}}}},
      {"Rooms", {{"(loose)", {fileEntry("R/R/x.wav"), fileEntry("twin.wav")}}}}};
  // Reached after category 1 in a walk by rising category, so an id lookup for the twin has to end
  // at the Rooms copy.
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
  // The presence check is an ASSERT so that a wrong miss ends the test before the optional is
  // dereferenced; expected misses skip the position checks.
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
  // The category is stored as its number, the other three as position / (count - 1). Entry 1 of
  // the three in Big gives 1 / 2 = 0.5, and type 1 of two gives 1 / 1 = 1. With a single choice
  // the divisor would be 0, hence the cases that expect a plain 0.
  const Case cases[] = {
      {{1, 0, 0, 0}, {1.0f, 0.0f, 0.0f, 0.0f}}, {{1, 0, 0, 1}, {1.0f, 0.0f, 0.0f, 0.5f}},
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
    // Compares addresses, so the result has to be the library's own element. An equal id
    // elsewhere, such as the twin in category 4, would not pass.
    EXPECT_EQ(selectSlotEntry(library, s), &types[c.at.type].packs[c.at.pack].entries[c.at.entry]);
  }
}

TEST(SlotSelection, SelectSlotEntryRoundsTheRowAndRejectsOutsideRows) {
  IrLibrary library;
  fillSample(library);
  // 0.6 rounds to category 1, and the entry value 1.0 stands for the last of three, 1.0 * 2 = 2.
  // Truncation would end in category 0 instead.
  EXPECT_EQ(selectSlotEntry(library, {0.6f, 0.0f, 0.0f, 1.0f}),
            &library.categories[1][0].packs[0].entries[2]);
  EXPECT_EQ(selectSlotEntry(library, {3.5f, 0.0f, 0.0f, 0.0f}),
            &library.categories[4][0].packs[0].entries[0]);                // halves away from zero
  EXPECT_EQ(selectSlotEntry(library, {2.0f, 0.0f, 0.0f, 0.0f}), nullptr);  // empty category
  EXPECT_EQ(selectSlotEntry(library, {-1.0f, 0.0f, 0.0f, 0.0f}), nullptr);
  EXPECT_EQ(selectSlotEntry(library, {11.0f, 0.0f, 0.0f, 0.0f}), nullptr);
}

// A state names an entry by id; by the time it is restored, entries sorting
// before it were added to its pack, so its stored position points elsewhere.
TEST(SlotSelection, AMovedEntryIsFoundAgainById) {
  testing::TempFolder tree;
  tree.file("Reverb/Halls/Big/b hall.wav");
  tree.file("Reverb/Halls/Big/c hall.wav");
  IrLibrary before;
  buildLibraryAt(before, tree.root());
  const auto saved = locateIrById(before, "Reverb/Halls/Big/c hall.wav");
  ASSERT_TRUE(saved);
  const SlotSelection stored = selectionOf(before, *saved);
  // c hall is entry 1 of two, so its value is 1 / (2 - 1) = 1.0, the end of the range.
  EXPECT_EQ(stored.ir, 1.0f);

  tree.file("Reverb/Halls/Big/a hall.wav");
  tree.file("Reverb/Halls/Big/d hall.wav");
  IrLibrary after;
  buildLibraryAt(after, tree.root());
  // The old value still picks something, so a null check alone could not reveal the move. With
  // four entries 1.0 means position 3, which is now d hall.
  ASSERT_NE(selectSlotEntry(after, stored), nullptr);
  EXPECT_EQ(selectSlotEntry(after, stored)->id, "Reverb/Halls/Big/d hall.wav");

  const auto moved = locateIrById(after, "Reverb/Halls/Big/c hall.wav");
  ASSERT_TRUE(moved);
  // The order is now a, b, c, d, so c hall sits at 2. Its fresh value is about 2 / 3, and scaling
  // by 3 and rounding has to lead back to 2.
  EXPECT_EQ(moved->entry, 2u);
  const IrEntry* again = selectSlotEntry(after, selectionOf(after, *moved));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->id, "Reverb/Halls/Big/c hall.wav");
}

TEST(SlotSelection, EveryBuiltinIsFoundById) {
  IrLibrary library;
  buildLibraryAt(library, "");
  for (int g = 0; g < kBuiltinIrCount; ++g) {
    // A builtin's id is the common prefix followed by its name, so renaming a builtin changes the
    // id that saved states refer to.
    const std::string id =
        std::string(kBuiltinIdPrefix) + std::string(kBuiltinIrNames[static_cast<std::size_t>(g)]);
    const auto at = locateIrById(library, id);
    ASSERT_TRUE(at) << id;
    const IrEntry* entry = selectSlotEntry(library, selectionOf(library, *at));
    ASSERT_NE(entry, nullptr);
    // Ties the order of kBuiltinIrNames to the index kept in the entries. Two builtins sharing a
    // name would fail here, because the lookup returns the first.
    EXPECT_EQ(entry->builtinIndex, g);
  }
}

// Tessary's parameter set without the rest of the effect; remembers every
// change the framework reports.
class ParameterSet : public mpc::Plugin {
 public:
  // The members are initialised before this body runs, so the change list already exists if adding
  // parameters reports anything.
  ParameterSet() { addTessaryParameters(*this); }
  void process(const mpc::ProcessData&) override {}
  void parameterChanged(int32_t index, float plainValue) override { changes.emplace_back(index, plainValue); }
  // What the IR preparation reads and writes: this set's value cells.
  operator SlotParameters&() { return cells; }
  operator const SlotParameters&() const { return cells; }
  // Pairs of parameter index and plain value, in the order they were reported.
  std::vector<std::pair<int32_t, float>> changes;
  // Bound to this very object, and built before the constructor body adds the parameters.
  SlotParameterCells cells{*this};
};

// Within the float precision of the logarithmic mappings.
void expectDefaults(const SlotSnapshot& snap) {
  const SlotSnapshot defaults;
  // The tolerance is relative above 1 and a fixed 1e-6 below: a default of 5000 would allow 0.005.
  // Negative defaults fall under the fixed one.
  for (std::size_t e = 0; e < defaults.values.size(); ++e)
    EXPECT_NEAR(snap.values[e], defaults.values[e], 1e-6f * std::max(1.0f, defaults.values[e])) << e;
}

TEST(SlotSnapshot, TakesTheShapingValuesInSnapshotOrder) {
  ParameterSet params;
  expectDefaults(takeSlotSnapshot(params, 2));
  using E = SlotSnapshot;
  struct Case {
    int32_t offset;
    float plain;
    E::Element element;
  };
  const Case cases[] = {
      {kSlotPitch, 7.0f, E::Pitch},
      {kSlotLength, 40.0f, E::Length},
      {kSlotAttack, 10.0f, E::Attack},
      {kSlotDecayPoint, 70.0f, E::DecayPoint},
      {kSlotDecay, 200.0f, E::Decay},
      {kSlotTone, -30.0f, E::Tone},
      {kSlotPredelay, 125.0f, E::Predelay},
      {kSlotPreverb, 60.0f, E::Preverb},
      {kSlotHighPass, 200.0f, E::HighPass},
      {kSlotLowPass, 5000.0f, E::LowPass},
      {kSlotLoShelfGain, 3.0f, E::LoShelfGain},
      {kSlotLoShelfFreq, 100.0f, E::LoShelfFreq},
      {kSlotHiShelfGain, -4.0f, E::HiShelfGain},
      {kSlotHiShelfFreq, 8000.0f, E::HiShelfFreq},
      {kSlotEqGain, 5.0f, E::EqGain},
      {kSlotEqFreq, 3000.0f, E::EqFreq},
      {kSlotEqQ, 2.0f, E::EqQ},
  };
  // All values are set before the one snapshot is taken, so a parameter that disturbed another's
  // value would show as well.
  for (const Case& c : cases) params.setPlainValue(slotParam(1, c.offset), c.plain);
  const SlotSnapshot snap = takeSlotSnapshot(params, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    // Exact, because the snapshot has to hold the very value the parameter reports. The looser
    // check after it allows for what setting a plain value loses in the mapping: 8000 may come
    // back up to 8 off.
    EXPECT_EQ(snap[c.element], params.plainValueOf(slotParam(1, c.offset)));
    EXPECT_NEAR(snap[c.element], c.plain, 1e-3f * std::max(1.0f, std::fabs(c.plain)));
  }
  // The other slots keep their own values.
  expectDefaults(takeSlotSnapshot(params, 0));
  // Level, pan and on act in the mix-down only.
  params.setPlainValue(slotParam(1, kSlotLevel), -12.0f);
  params.setPlainValue(slotParam(1, kSlotPan), 50.0f);
  params.setPlainValue(slotParam(1, kSlotOn), 0.0f);
  EXPECT_EQ(takeSlotSnapshot(params, 1), snap);
}

TEST(SlotSelection, DefaultsPickBuiltinsZeroOneThreeAndFive) {
  ParameterSet params;
  IrLibrary library;
  buildLibraryAt(library, "");
  // The default values are positions, not ids, so adding or reordering builtins can change what
  // they pick; this list notices it.
  const int expected[kSlotCount] = {0, 1, 3, 5};
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const IrEntry* entry = selectSlotEntry(library, readSlotSelection(params, slot));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->builtinIndex, expected[slot]);
  }
}

// Pending ids together with the pass that resolves them. A test sets ids first, then calls run
// once for each pass it wants.
struct Restore {
  PendingSlotIds pending;

  void run(ParameterSet& params, const IrLibrary& library) {
    resolvePendingSlotIds(params, library, pending);
  }
};

TEST(SlotSelection, PendingIdsBecomeSelectionParameters) {
  ParameterSet params;
  IrLibrary library;
  fillSample(library);
  Restore restore;
  // One id per slot: a known one, one the library lacks, none at all, and one that occurs twice.
  restore.pending.set({"R/H/B/b.wav", "gone.wav", "", "twin.wav"});
  const SlotSelection untouchedB = readSlotSelection(params, 1);
  const SlotSelection untouchedC = readSlotSelection(params, 2);

  restore.run(params, library);
  // The pass clears the pending ids even though gone.wav was not found, so an unknown id is not
  // kept for a later try.
  EXPECT_FALSE(restore.pending.pending());

  const SlotSelection a = readSlotSelection(params, 0);
  EXPECT_EQ(a.category, 1.0f);
  EXPECT_EQ(a.ir, 0.5f);
  EXPECT_EQ(selectSlotEntry(library, a)->id, "R/H/B/b.wav");
  const SlotSelection d = readSlotSelection(params, 3);
  EXPECT_EQ(selectSlotEntry(library, d), &library.categories[1][1].packs[0].entries[1]);
  // An unknown and an empty id leave their slots as the state stored them.
  for (auto [slot, before] : {std::pair{1, untouchedB}, {2, untouchedC}}) {
    const SlotSelection now = readSlotSelection(params, slot);
    EXPECT_EQ(now.category, before.category);
    EXPECT_EQ(now.type, before.type);
    EXPECT_EQ(now.pack, before.pack);
    EXPECT_EQ(now.ir, before.ir);
  }
  // Each written value went through the framework, as a host change would.
  std::vector<int32_t> written;
  // Comparing with the current value works because no index is written twice in the pass; the list
  // below confirms that.
  for (auto [index, plain] : params.changes) {
    written.push_back(index);
    EXPECT_EQ(plain, params.plainValueOf(index));
  }
  // The four selection parameters of slot 0, then those of slot 3. Slots 1 and 2 are absent: they
  // are not even rewritten with their old values.
  const std::vector<int32_t> expected = {5, 6, 7, 8, 77, 78, 79, 80};
  EXPECT_EQ(written, expected);

  // Nothing pending: the next pass writes nothing.
  params.changes.clear();
  // Moves slot 0 away from the restored b.wav. A pass that still remembered the old ids would move
  // it back.
  params.setPlainValue(slotParam(0, kSlotIr), 0.0f);
  // Setting the value may itself be reported, so the list is emptied again to leave just what the
  // pass writes.
  params.changes.clear();
  restore.run(params, library);
  EXPECT_TRUE(params.changes.empty());
  EXPECT_EQ(selectSlotEntry(library, readSlotSelection(params, 0))->id, "R/H/B/a.wav");
}

// A host may save a state at any moment while the worker writes the restored
// selection; every such state must still carry the restored ids.
TEST(SlotSelection, AStateSavedWhileIdsResolveCarriesTheRestoredIds) {
  class SavingDuringChanges : public ParameterSet {
   public:
    // Null until the test assigns it. Calls made while the base class is being constructed do not
    // reach the override below, so they cannot follow the null pointer.
    Restore* restore = nullptr;
    std::vector<SlotIdBlock> saved;
    void parameterChanged(int32_t, float) override {
      // Runs inside the resolving pass, between its writes. Had the ids been cleared before the
      // last write, value_or would give empty ids here and the comparison would fail.
      saved.push_back(SlotIdBlock{restore->pending.pending().value_or(SlotIdStrings{})});
    }
  };
  SavingDuringChanges params;
  IrLibrary library;
  fillSample(library);
  Restore restore;
  params.restore = &restore;
  const SlotIdStrings restored = {"R/H/B/b.wav", "", "", "twin.wav"};
  restore.pending.set(restored);

  restore.run(params, library);
  // Two known ids times four selection parameters. Without this count, a pass that reported
  // nothing would leave the loop below nothing to check.
  ASSERT_EQ(params.saved.size(), 8u);
  for (const SlotIdBlock& block : params.saved) EXPECT_EQ(block.ids, restored);
  EXPECT_FALSE(restore.pending.pending());
}

// Ids restored again while the worker resolves the earlier ones stay pending.
TEST(SlotSelection, IdsRestoredDuringResolutionStayPending) {
  class RestoringDuringChanges : public ParameterSet {
   public:
    Restore* restore = nullptr;
    // Sets new ids at every write, as a second restore arriving in the middle of the pass would.
    void parameterChanged(int32_t, float) override { restore->pending.set({"", "R/H/B/a.wav", "", ""}); }
  };
  RestoringDuringChanges params;
  IrLibrary library;
  fillSample(library);
  Restore restore;
  params.restore = &restore;
  restore.pending.set({"R/H/B/b.wav", "", "", ""});

  // When this pass ends, the pending ids are no longer the ones it started with. Clearing them
  // regardless would lose the newer restore.
  restore.run(params, library);
  const auto stillPending = restore.pending.pending();
  ASSERT_TRUE(stillPending);
  EXPECT_EQ((*stillPending)[1], "R/H/B/a.wav");
}

TEST(SlotSelection, ARestoredIdSurvivesEntriesAddedBeforeIt) {
  testing::TempFolder tree;
  tree.file("Places/Churches/Stone/m nave.wav");
  tree.file("Places/Churches/Stone/p porch.wav");
  tree.file("Places/Halls/Wood/w hall.wav");
  IrLibrary before;
  buildLibraryAt(before, tree.root());
  ParameterSet saved;
  Restore first;
  const SlotIdStrings porch = {"", "Places/Churches/Stone/p porch.wav", "", ""};
  first.pending.set(porch);
  first.run(saved, before);
  const SlotSelection stored = readSlotSelection(saved, 1);
  ASSERT_EQ(selectSlotEntry(before, stored)->id, "Places/Churches/Stone/p porch.wav");

  // The library grows: a new type before Churches, new entries before the porch.
  tree.file("Places/Caves/Deep/x.wav");
  tree.file("Places/Churches/Stone/a apse.wav");
  tree.file("Places/Churches/Stone/b bell.wav");
  IrLibrary after;
  buildLibraryAt(after, tree.root());
  // Proves that the stored values no longer lead to the porch, since otherwise the final check
  // could pass without any resolving. The porch is last in its pack before and after, value 1.0,
  // so it is the type added ahead of Churches that moves the pick.
  ASSERT_NE(selectSlotEntry(after, stored)->id, "Places/Churches/Stone/p porch.wav");

  ParameterSet restored;
  // Plays the host's part: a new instance first gets the saved selection values, now stale, and
  // the ids become pending after that.
  for (int slot = 0; slot < kSlotCount; ++slot)
    for (int32_t offset : {kSlotCategory, kSlotType, kSlotPack, kSlotIr})
      restored.setPlainValue(slotParam(slot, offset), saved.plainValueOf(slotParam(slot, offset)));
  Restore second;
  second.pending.set(porch);
  second.run(restored, after);
  EXPECT_EQ(selectSlotEntry(after, readSlotSelection(restored, 1))->id, "Places/Churches/Stone/p porch.wav");
}

}  // namespace
}  // namespace tessary
