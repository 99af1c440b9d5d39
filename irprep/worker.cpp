#include "irprep/worker.h"

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <span>

#include "irprep/ir_shaping.h"
#include "irprep/slot_loader.h"
#include "irprep/slot_selection.h"
#include "library/builtin_catalogue.h"
#include "library/folder_scan.h"
#include "library/plugin_folder.h"
#include "plugin/log.h"

namespace tessary {

namespace {

bool stopSeen(const WorkerLinks& links) { return links.signal.stopRequested(); }

char slotLetter(int slot) { return static_cast<char>('A' + slot); }

// What a log line calls an entry: its file, or a built-in's id.
const char* entryName(const IrEntry* entry) {
  if (entry == nullptr) return "";
  return entry->path.empty() ? entry->id.c_str() : entry->path.c_str();
}

// The folder the library came from, or, without one, the first place it was sought.
std::string libraryFolderOf(const IrLibrary& library) {
  if (!library.rootPath.empty()) return library.rootPath;
  const std::vector<std::string> candidates = libraryRootCandidates(pluginFolder());
  return candidates.empty() ? std::string() : candidates.front();
}

// A restored id that names nothing in this library: say which slot lost which
// IR and what the slot plays now, since the state's positions decide instead.
void reportMissingId(const WorkerLinks& links, int slot, const std::string& id) {
  const IrEntry* instead = selectSlotEntry(links.library, readSlotSelection(links.parameters, slot));
  const std::string folder = libraryFolderOf(links.library);
  if (instead == nullptr) {
    mpc::pluginLog("Tessary: slot %c: IR '%s' not found in %s; slot silent", slotLetter(slot), id.c_str(),
                   folder.c_str());
  } else {
    mpc::pluginLog("Tessary: slot %c: IR '%s' not found in %s; playing '%s' instead", slotLetter(slot),
                   id.c_str(), folder.c_str(), instead->id.c_str());
  }
}

// A file entry that loaded nothing because its file is gone (deleted, or the
// folder moved since the scan or the choice): said once per slot and file.
void reportIfMissing(const WorkerLinks& links, WorkerScratch& scratch, int slot, const IrEntry& entry) {
  std::string& reported = scratch.reportedMissing[static_cast<std::size_t>(slot)];
  struct stat info {};
  if (::stat(entry.path.c_str(), &info) == 0) {
    reported.clear();
    return;
  }
  if (reported == entry.path) return;
  reported = entry.path;
  const std::string& root = links.library.rootPath;
  const bool inLibrary = !root.empty() && !entry.id.empty() && entry.path.size() > root.size() &&
                         entry.path.compare(0, root.size(), root) == 0;
  if (inLibrary) {
    mpc::pluginLog("Tessary: slot %c: IR '%s' not found in %s; slot silent", slotLetter(slot),
                   entry.id.c_str(), root.c_str());
  } else if (!entry.id.empty()) {
    // A restored file that came with its library id: neither finds it.
    mpc::pluginLog("Tessary: slot %c: IR '%s' not found in %s, nor its file '%s'; slot silent",
                   slotLetter(slot), entry.id.c_str(), libraryFolderOf(links.library).c_str(),
                   entry.path.c_str());
  } else {
    mpc::pluginLog("Tessary: slot %c: IR file '%s' not found; slot silent", slotLetter(slot),
                   entry.path.c_str());
  }
}

// Loads slot `s`'s raw IR from `entry`; false when a stop cut the load short.
bool reloadSlot(WorkerLinks& links, WorkerScratch& scratch, int s, const IrEntry* entry, double rate) {
  SlotState& slot = links.slots[static_cast<std::size_t>(s)];
  try {
    if (!links.loadSlot(slot, entry, rate, &links.signal.stopFlag())) return false;
  } catch (const std::bad_alloc&) {
    // Given back at once: the other slots and instances need the memory more than
    // half an IR. The slot counts as loaded, silent, so that the next pass does
    // not try the same allocation again; a new selection or rate does.
    slot.rawL = {};
    slot.rawR = {};
    mpc::pluginLog("Tessary: slot %c: not enough memory to load IR '%s'; slot silent", slotLetter(s),
                   entryName(entry));
    return true;
  }
  if (entry != nullptr && entry->builtinIndex < 0) {
    if (slot.rawL.empty())
      reportIfMissing(links, scratch, s, *entry);
    else
      scratch.reportedMissing[static_cast<std::size_t>(s)].clear();
  }
  return true;
}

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
    // Stopped: the slot stays as it was, to be loaded again if a pass ever comes.
    if (!reloadSlot(links, scratch, s, entry, rate)) return;
    slot.selected = entry;
    slot.loadedRate = rate;
    report.reloaded[i] = true;
  }
  const SlotSnapshot snapshot = takeSlotSnapshot(links.parameters, s);
  if (slot.snapshotValid && snapshot == slot.snapshot) return;
  try {
    slot.shapedLength =
        shapeSlotIr(slot.rawL, slot.rawR, snapshot, rate, slot.shapedL, slot.shapedR, scratch.waveValues);
  } catch (const std::bad_alloc&) {
    // As with a load: silent, and not tried again until a shaping value changes.
    slot.shapedL = {};
    slot.shapedR = {};
    slot.shapedLength = 0;
    scratch.waveValues.fill(0.0f);
    mpc::pluginLog("Tessary: slot %c: not enough memory to shape IR '%s'; slot silent", slotLetter(s),
                   entryName(entry));
  }
  slot.snapshot = snapshot;
  slot.snapshotValid = true;
  writeWaveValues(links.parameters, s, scratch.waveValues);
  scratch.dirty = true;
  report.reshaped[i] = true;
}

// What a pass builds from, as far as two atomics tell: the changes the effect
// noted (parameters the worker reads, restored ids, the rate) and the slots'
// file choices.
struct WorkerInputs {
  uint32_t changes = 0;
  uint64_t fileChoices = 0;
  bool operator==(const WorkerInputs&) const = default;
};

WorkerInputs currentInputs(const WorkerLinks& links) {
  return {links.signal.changeCount(), links.slotFiles.generation()};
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
  if (!library.rootPath.empty()) {
    mpc::pluginLog("Tessary: IR library %s (%d files)", library.rootPath.c_str(),
                   static_cast<int>(library.fileCount));
    return;
  }
  // The line starts as it always did, so that logs read the same; the places it
  // looked follow, for whoever has to put the library where it is sought.
  std::string sought;
  for (const std::string& candidate : libraryRootCandidates(pluginFolder()))
    sought += (sought.empty() ? "" : ", ") + candidate;
  mpc::pluginLog("Tessary: IR library not found - built-ins only (%d files), looked in %s",
                 static_cast<int>(library.fileCount), sought.c_str());
}

PassReport runWorkerPass(WorkerLinks& links, WorkerScratch& scratch) {
  PassReport report;
  const SlotIdStrings missing = resolvePendingSlotIds(links.parameters, links.library, links.pendingSlotIds);
  for (int s = 0; s < kSlotCount; ++s)
    if (!missing[static_cast<std::size_t>(s)].empty())
      reportMissingId(links, s, missing[static_cast<std::size_t>(s)]);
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
  // What the last complete pass was built from; none before the first.
  std::optional<WorkerInputs> built;
  uint64_t answered = 0;  // the requests completed so far
  uint32_t audioCallsSeen = links.signal.audioCalls();
  auto lastActivity = std::chrono::steady_clock::now();  // a pass, a request or a process call
  auto lastPassEnd = lastActivity;                       // of a pass that had something to build
  while (!stopSeen(links)) {
    const uint64_t ticket = links.signal.beginPass();
    // Read before the pass reads any value, so that a change stored meanwhile
    // moves the count past what this pass is recorded as having built.
    const WorkerInputs inputs = currentInputs(links);
    const uint32_t audioCalls = links.signal.audioCalls();
    const auto now = std::chrono::steady_clock::now();
    if (audioCalls != audioCallsSeen || ticket > answered) lastActivity = now;
    audioCallsSeen = audioCalls;
    if (built == inputs && !scratch->dirty) {
      // Nothing to build: what the engine plays is the current state already.
      if (ticket > answered) links.signal.completePass(ticket);
      answered = ticket;
      // Only the audio thread changes values without waking us. Once no process
      // call came for longer than any host's block takes, none runs, and a rest
      // costs nothing; a host that has just resumed is about to process. While it
      // processes, automation that has stopped for a while is looked for seldom.
      if (now - lastActivity >= kWorkerQuietBeforeRest)
        links.signal.rest(kWorkerRestInterval, inputs.changes);
      else if (now - lastPassEnd >= kWorkerQuietBeforeSlowing)
        links.signal.rest(kWorkerQuietPassInterval, inputs.changes);
      else
        links.signal.sleep(kWorkerPassInterval);
      continue;
    }
    lastActivity = now;
    links.signal.countPassRun();
    bool complete = false;
    try {
      const PassReport report = runWorkerPass(links, *scratch);
      complete = !report.poolBusy && !stopSeen(links);
    } catch (const std::bad_alloc&) {
      // Slots handle their own shortage; this is what is left (restored ids,
      // chosen files). Trying again each pass would only fail again: wait for a
      // change, and let waiters go on with what plays.
      mpc::pluginLog("Tessary: not enough memory to build the IRs; trying again after the next change");
      scratch->dirty = false;
      complete = !stopSeen(links);
    }
    if (complete) {
      built = inputs;
      links.signal.completePass(ticket);
      answered = ticket;
    }
    // From the end, so that a pass slower than the quiet spell still leaves the
    // automation it found a second of quick looks for its next steps.
    lastPassEnd = std::chrono::steady_clock::now();
    links.signal.sleep(kWorkerPassInterval);
  }
  links.signal.retire();
}

}  // namespace tessary
