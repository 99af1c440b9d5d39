// The worker's rebuild pass, run by the test in place of the worker thread:
// what each change redoes, and the hand-over of prepared IRs to the engine.

#include "irprep/worker.h"

#include <gtest/gtest.h>

#include <memory>

#include "effect/parameter_layout.h"
#include "effect/parameter_table.h"
#include "effect/slot_parameter_cells.h"
#include "library/builtin_catalogue.h"
#include "plugin/plugin.h"

namespace tessary {
namespace {

// Tessary's parameters without the rest of the effect.
struct ParameterHost : mpc::Plugin {
  ParameterHost() { addTessaryParameters(*this); }
  void process(const mpc::ProcessData&) override {}
  SlotParameterCells cells{*this};  // what the worker reads and writes
};

// Owns every object the pass is linked to, so a test can change a parameter, run one pass on its
// own thread and read the slots and the published record without locking.
class WorkerPassTest : public ::testing::Test {
 protected:
  WorkerPassTest() {
    // An empty root leaves only the built-in entries, so the results do not depend on files on the
    // machine.
    buildLibraryAt(library, "");
    markLibraryReady(library);
  }

  // Successive calls share the same links and scratch, so a second call shows what is remembered
  // from the first.
  PassReport pass() { return runWorkerPass(links, *scratch); }

  // Every slot on an empty category: nothing to load, so passes are quick.
  void emptySlots() {
    // Category 5 has no types in a library built without a root; only category 0 does. Each slot
    // therefore selects nothing.
    for (int s = 0; s < kSlotCount; ++s) params.setPlainValue(slotParam(s, kSlotCategory), 5.0f);
  }
  // What the engine does at a frame boundary.
  PreparedIr* engineTakes() {
    // The exchange takes the record and clears the pointer in one step, so the pass cannot refill
    // a record that the engine already has. InUse keeps it out of reuse until a test stores Free.
    PreparedIr* taken = pendingIr.exchange(nullptr);
    if (taken != nullptr) taken->state.store(PreparedIrState::InUse);
    return taken;
  }
  static int count(const std::array<bool, kSlotCount>& flags) {
    return static_cast<int>(std::count(flags.begin(), flags.end(), true));
  }

  ParameterHost params;
  IrLibrary library;
  std::array<SlotState, kSlotCount> slots;
  std::unique_ptr<PreparedIrPool> pool = std::make_unique<PreparedIrPool>();
  std::atomic<PreparedIr*> pendingIr{nullptr};
  std::atomic<double> sampleRate{48000.0};
  PendingSlotIds pendingSlotIds;
  SlotFiles slotFiles;
  WorkerSignal signal;
  // Must stay below the members it names: members are initialised in declaration order, and *pool
  // needs the pointer to be set already.
  WorkerLinks links{params.cells, library,        slots,     *pool,  pendingIr,
                    sampleRate,   pendingSlotIds, slotFiles, signal, &buildWorkerLibrary};
  std::unique_ptr<WorkerScratch> scratch = std::make_unique<WorkerScratch>();
};

TEST_F(WorkerPassTest, FirstPassDoesEverythingEvenWithEverySlotOff) {
  emptySlots();
  for (int s = 0; s < kSlotCount; ++s) params.setPlainValue(slotParam(s, kSlotOn), 0.0f);
  PassReport report = pass();
  // The first pass has nothing to compare with, so even empty slots that are off count as reloaded
  // and reshaped.
  EXPECT_EQ(count(report.reloaded), 4);
  EXPECT_EQ(count(report.reshaped), 4);
  ASSERT_TRUE(report.mixed);
  // A silent mix is still published, as a record without partitions, rather than skipped.
  EXPECT_EQ(report.combinedLength, 0);
  PreparedIr* published = pendingIr.load();
  ASSERT_NE(published, nullptr);
  EXPECT_EQ(published->state.load(), PreparedIrState::Published);
  EXPECT_EQ(published->shortPartitionCount, 0);
  EXPECT_EQ(published->longPartitionCount, 0);

  report = pass();
  EXPECT_EQ(count(report.reloaded) + count(report.reshaped), 0);
  EXPECT_FALSE(report.mixed) << "nothing changed";
}

TEST_F(WorkerPassTest, EachChangeRedoesOnlyWhatDependsOnIt) {
  PassReport report = pass();
  ASSERT_TRUE(report.mixed);
  // The combined IR is as long as the longest of the four shaped slots.
  EXPECT_EQ(report.combinedLength, std::max({slots[0].shapedLength, slots[1].shapedLength,
                                             slots[2].shapedLength, slots[3].shapedLength}));
  EXPECT_EQ(slots[1].selected->name, "Neo Hall");
  EXPECT_EQ(slots[3].selected->name, "Psychic Swell");

  struct Case {
    const char* what;
    int32_t index;
    float plain;
    int reloaded, reshaped;  // slot reloaded / reshaped alone, -1 for none
  };
  // The changes add up, since the parameters are not reset between cases: slot 3 is already off
  // when the morph and width cases run. The mix-only changes come first, then those that reshape
  // one slot, then the one that reloads it.
  const Case cases[] = {
      {"level", slotParam(1, kSlotLevel), -6.0f, -1, -1},
      {"pan", slotParam(2, kSlotPan), 30.0f, -1, -1},
      {"on", slotParam(3, kSlotOn), 0.0f, -1, -1},
      {"x morph", kParamXMorph, 0.2f, -1, -1},
      {"width", kParamWidth, 150.0f, -1, -1},
      {"decay", slotParam(1, kSlotDecay), 60.0f, -1, 1},
      {"predelay", slotParam(2, kSlotPredelay), 20.0f, -1, 2},
      {"ir", slotParam(0, kSlotIr), 1.0f, 0, 0},
  };
  for (const Case& c : cases) {
    params.setPlainValue(c.index, c.plain);
    report = pass();
    for (int s = 0; s < kSlotCount; ++s) {
      // A value of -1 equals no slot index, so such a case expects false for all four slots.
      EXPECT_EQ(report.reloaded[static_cast<std::size_t>(s)], s == c.reloaded) << c.what << ", slot " << s;
      EXPECT_EQ(report.reshaped[static_cast<std::size_t>(s)], s == c.reshaped) << c.what << ", slot " << s;
    }
    EXPECT_TRUE(report.mixed) << c.what;
  }
  // Selector 1 picks the last of the twelve built-ins, index 11.
  EXPECT_EQ(slots[0].selected->name, "Satellite Gate");

  // The rate was 48000 until here. Loaded audio belongs to one rate, so a change reloads and
  // reshapes each slot although no parameter moved.
  sampleRate.store(44100.0);
  report = pass();
  EXPECT_EQ(count(report.reloaded), 4) << "a new rate reloads every slot";
  EXPECT_EQ(count(report.reshaped), 4);
  for (const SlotState& slot : slots) EXPECT_EQ(slot.loadedRate, 44100.0);
}

TEST_F(WorkerPassTest, ReshapeWritesTheSlotsWaveParameters) {
  emptySlots();
  params.setPlainValue(slotParam(2, kSlotCategory), 0.0f);  // slot C on a built-in
  // The 0.5 is a marker: a 0 or 1 read back afterwards must have been written by the pass.
  for (int s = 0; s < kSlotCount; ++s)
    for (int j = 0; j < kWaveSectionCount; ++j) params.setNormalisedValue(waveParam(s, j), 0.5f);
  pass();
  float loudest = 0.0f;
  for (int j = 0; j < kWaveSectionCount; ++j) {
    loudest = std::max(loudest, params.normalisedValueOf(waveParam(2, j)));
    EXPECT_EQ(params.normalisedValueOf(waveParam(0, j)), 0.0f) << "an empty slot shows an empty overview";
  }
  EXPECT_EQ(loudest, 1.0f) << "the loudest section of slot C shows 1";
}

TEST_F(WorkerPassTest, RestoredIdsBecomeTheSelectionOfTheSamePass) {
  emptySlots();
  // One id per slot. Slot 1 stands on an empty category, so finding Telephone there shows that the
  // id decided the choice within this pass.
  pendingSlotIds.set({"", "builtin:Telephone", "", "nothing:like-this"});
  pass();
  EXPECT_FALSE(pendingSlotIds.pending());
  ASSERT_NE(slots[1].selected, nullptr);
  EXPECT_EQ(slots[1].selected->name, "Telephone");
  // The stored selection is the empty category set above, hence null here and for slot 3.
  EXPECT_EQ(slots[0].selected, nullptr) << "an empty id leaves the stored selection";
  EXPECT_EQ(slots[3].selected, nullptr) << "an unknown id leaves the stored selection";
}

TEST_F(WorkerPassTest, StopSkipsTheSlotsButThePassStillPublishes) {
  // Requested before the pass starts, so no slot is touched, yet the mixing step still runs and
  // hands over a record.
  signal.requestStop();
  const PassReport report = pass();
  EXPECT_EQ(count(report.reloaded) + count(report.reshaped), 0);
  EXPECT_TRUE(report.mixed);
  EXPECT_NE(pendingIr.load(), nullptr);
}

TEST_F(WorkerPassTest, HandOverNeverLosesOrSharesARecord) {
  emptySlots();
  // Width affects the mix alone, so a call attempts one publication without reloading a slot. Each
  // call needs a new value, because an unchanged mix is not rebuilt.
  const auto changeMix = [&](float width) {
    params.setPlainValue(kParamWidth, width);
    return pass();
  };
  ASSERT_TRUE(pass().mixed);
  PreparedIr* first = pendingIr.load();

  // Published twice before the engine takes anything: the first goes back to Free.
  ASSERT_TRUE(changeMix(50.0f).mixed);
  PreparedIr* second = pendingIr.load();
  EXPECT_NE(second, first);
  EXPECT_EQ(first->state.load(), PreparedIrState::Free);
  EXPECT_EQ(second->state.load(), PreparedIrState::Published);

  // The engine holds two records; a third waits untaken and is refilled in place.
  PreparedIr* current = engineTakes();
  // The pointer is empty after the take, so this publishes another record while the engine keeps
  // the first one it took.
  ASSERT_TRUE(changeMix(60.0f).mixed);
  PreparedIr* next = engineTakes();
  ASSERT_TRUE(changeMix(70.0f).mixed);
  PreparedIr* waiting = pendingIr.load();
  // Two records are in use and the third is the one waiting, so the pass has to take that one back
  // and fill it again.
  ASSERT_TRUE(changeMix(80.0f).mixed);
  EXPECT_EQ(pendingIr.load(), waiting) << "refilled in place";
  EXPECT_EQ(waiting->state.load(), PreparedIrState::Published);

  // All three held by the engine: nothing to fill, retried until one is free.
  PreparedIr* third = engineTakes();
  EXPECT_NE(third, current);
  EXPECT_NE(third, next);
  // The width is changed but there is no record to write it to. The pass must report this and
  // leave the pointer null instead of overwriting a record in use.
  const PassReport busy = changeMix(90.0f);
  EXPECT_FALSE(busy.mixed);
  EXPECT_TRUE(busy.poolBusy);
  EXPECT_EQ(pendingIr.load(), nullptr);
  // No parameter changed since the last pass, so the busy result comes from the mix that is still
  // owed.
  EXPECT_TRUE(pass().poolBusy) << "still wanted on the next pass";
  current->state.store(PreparedIrState::Free);  // the engine gives one back
  const PassReport retried = pass();
  EXPECT_TRUE(retried.mixed);
  // The record just freed is the only one available, so it must be the one published.
  EXPECT_EQ(pendingIr.load(), current);
  EXPECT_FALSE(pass().mixed) << "done once it went through";
}

TEST(MixSnapshotOfParameters, ReadsPlainValues) {
  ParameterHost params;
  params.setPlainValue(slotParam(2, kSlotLevel), -12.0f);
  params.setPlainValue(slotParam(3, kSlotPan), -40.0f);
  params.setPlainValue(slotParam(1, kSlotOn), 0.0f);
  params.setPlainValue(kParamWidth, 150.0f);
  // The snapshot holds plain values such as decibels and percent, not normalised ones. Entries not
  // set above show the defaults: slot 0 on and both morph axes at 0.5.
  const MixSnapshot mix = takeMixSnapshot(params.cells);
  EXPECT_FLOAT_EQ(mix[MixSnapshot::level(2)], -12.0f);
  EXPECT_FLOAT_EQ(mix[MixSnapshot::pan(3)], -40.0f);
  EXPECT_EQ(mix[MixSnapshot::on(1)], 0.0f);
  EXPECT_EQ(mix[MixSnapshot::on(0)], 1.0f);
  EXPECT_EQ(mix[MixSnapshot::kX], 0.5f);
  EXPECT_EQ(mix[MixSnapshot::kY], 0.5f);
  EXPECT_FLOAT_EQ(mix[MixSnapshot::kWidth], 150.0f);
}

}  // namespace
}  // namespace tessary
