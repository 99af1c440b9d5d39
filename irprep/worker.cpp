#include "irprep/worker.h"

#include <algorithm>
#include <memory>
#include <new>
#include <span>

#include "irprep/ir_shaping.h"
#include "irprep/slot_loader.h"
#include "irprep/slot_selection.h"
#include "library/builtin_catalogue.h"
#include "plugin/log.h"

namespace tessary {

namespace {

bool stopSeen(const WorkerLinks& links) { return links.signal.stopRequested(); }

// Writes a slot's overview into its wave parameters, as a host's change would.
void writeWaveValues(SlotParameters& parameters, int slot, const WaveValues& waveValues) {
  for (int j = 0; j < kWaveSectionCount; ++j)
    parameters.setWaveValue(slot, j, std::clamp(waveValues[static_cast<std::size_t>(j)], 0.0f, 1.0f));
}

// Reloads and reshapes one slot as far as its parameters changed.
void updateSlot(WorkerLinks& links, WorkerScratch& scratch, int s, double rate, PassReport& report) {
  const auto i = static_cast<std::size_t>(s);
  SlotState& slot = links.slots[i];
  const IrEntry* entry = links.slotFiles.active(s)
                             ? links.slotFiles.fileEntry(s)
                             : selectSlotEntry(links.library, readSlotSelection(links.parameters, s));
  if (entry != slot.selected || rate != slot.loadedRate) {
    // A new raw IR always wants shaping, also when this pass ends before it.
    slot.snapshotValid = false;
    // A load cut short by the stop is not marked done, so it is never taken for the file's IR.
    if (!loadSlotIr(slot, entry, rate, &links.signal.stopFlag())) return;
    slot.selected = entry;
    slot.loadedRate = rate;
    report.reloaded[i] = true;
  }
  const SlotSnapshot snapshot = takeSlotSnapshot(links.parameters, s);
  if (slot.snapshotValid && snapshot == slot.snapshot) return;
  slot.shapedLength =
      shapeSlotIr(slot.rawL, slot.rawR, snapshot, rate, slot.shapedL, slot.shapedR, scratch.waveValues);
  slot.snapshot = snapshot;
  slot.snapshotValid = true;
  writeWaveValues(links.parameters, s, scratch.waveValues);
  scratch.dirty = true;
  report.reshaped[i] = true;
}

}  // namespace

MixSnapshot takeMixSnapshot(const SlotParameters& parameters) {
  MixSnapshot mix;
  for (int s = 0; s < kSlotCount; ++s) {
    mix[MixSnapshot::level(s)] = parameters.slotValue(s, kSlotLevel);
    mix[MixSnapshot::pan(s)] = parameters.slotValue(s, kSlotPan);
    mix[MixSnapshot::on(s)] = parameters.slotValue(s, kSlotOn) >= 0.5f ? 1.0f : 0.0f;
  }
  mix[MixSnapshot::kX] = parameters.mixValue(MixControl::XMorph);
  mix[MixSnapshot::kY] = parameters.mixValue(MixControl::YMorph);
  mix[MixSnapshot::kWidth] = parameters.mixValue(MixControl::Width);
  return mix;
}

void buildWorkerLibrary(IrLibrary& library) {
  try {
    buildLibrary(library);
  } catch (const std::bad_alloc&) {
    // Out of memory while cataloguing: keep what was listed (every list is
    // whole after a failed append), the built-ins come first.
  }
  markLibraryReady(library);
  mpc::pluginLog("Tessary: IR library %s (%d files)",
                 library.rootPath.empty() ? "not found - built-ins only" : library.rootPath.c_str(),
                 static_cast<int>(library.fileCount));
}

PassReport runWorkerPass(WorkerLinks& links, WorkerScratch& scratch) {
  PassReport report;
  resolvePendingSlotIds(links.parameters, links.library, links.pendingSlotIds);
  links.slotFiles.takeChoices(links.library, links.slots);
  const double rate = links.sharedSampleRate.load();
  for (int s = 0; s < kSlotCount; ++s) {
    // A stop skips the remaining slots, but this pass still publishes.
    if (stopSeen(links)) break;
    updateSlot(links, scratch, s, rate, report);
  }

  const MixSnapshot mix = takeMixSnapshot(links.parameters);
  if (!scratch.dirty && mix.sameBytes(scratch.previousMix)) return report;
  PreparedIr* target = claimPreparedIr(links.pool, links.pendingIr, scratch.lastPublished);
  if (target == nullptr) {
    // Every record is busy and the engine has our last one: try next pass.
    scratch.dirty = true;
    report.poolBusy = true;
    return report;
  }
  const int length = mixDownSlots(mix, std::span<const SlotState, kSlotCount>(links.slots),
                                  std::span<float, kMaxIrLength>(scratch.mixL.data(), kMaxIrLength),
                                  std::span<float, kMaxIrLength>(scratch.mixR.data(), kMaxIrLength));
  prepareIr(scratch.preparer, *target, {scratch.mixL.data(), scratch.mixR.data()}, length);
  publishPreparedIr(*target, links.pendingIr, scratch.lastPublished);
  scratch.previousMix = mix;
  scratch.dirty = false;
  report.mixed = true;
  report.combinedLength = length;
  return report;
}

void runWorker(WorkerLinks links) {
  links.buildLibrary(links.library);
  std::unique_ptr<WorkerScratch> scratch;
  try {
    scratch = std::make_unique<WorkerScratch>();
  } catch (const std::bad_alloc&) {
    // Without its scratch the worker can build nothing: the effect stays
    // silent, and the destructor still finds a thread to join.
    while (!stopSeen(links)) links.signal.sleep(kWorkerPassInterval);
    links.signal.retire();
    return;
  }
  while (!stopSeen(links)) {
    const uint64_t ticket = links.signal.beginPass();
    bool complete = false;
    try {
      const PassReport report = runWorkerPass(links, *scratch);
      complete = !report.poolBusy && !stopSeen(links);
    } catch (const std::bad_alloc&) {
      // A slot that could not be reloaded or reshaped keeps its old selection
      // or snapshot, so the next pass tries it again.
      scratch->dirty = true;
    }
    if (complete) links.signal.completePass(ticket);
    links.signal.sleep(kWorkerPassInterval);
  }
  links.signal.retire();
}

}  // namespace tessary
