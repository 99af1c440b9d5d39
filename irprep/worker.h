#pragma once
// The worker: one background thread per effect that builds the IR library,
// then every 15 ms (every 60 ms after a quiet second) looks at the four slots,
// reloads and reshapes what changed, mixes the slots into one stereo IR,
// partitions it and hands it to the engine.
// The audio thread never waits for it, and it never waits for the audio thread.
//
// One pass, in order:
//   pending ids, chosen files -> rate -> per slot: select, reload, snapshot, reshape, waves
//   -> mix snapshot -> (if anything changed) claim, mix down, partition, publish

#include <array>
#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "engine/prepared_ir.h"
#include "irprep/mix_down.h"
#include "irprep/pending_slot_ids.h"
#include "irprep/slot_files.h"
#include "irprep/slot_loader.h"
#include "irprep/slot_parameters.h"
#include "irprep/slot_state.h"
#include "irprep/worker_signal.h"
#include "library/catalogue.h"

namespace tessary {

// How often the worker looks while changes come, and for kWorkerQuietBeforeSlowing
// after the last one: a host's automation, which the audio thread stores without
// waking anyone, is built within this.
inline constexpr std::chrono::milliseconds kWorkerPassInterval{15};
inline constexpr std::chrono::milliseconds kWorkerQuietBeforeSlowing{1000};
// How often it looks after that while audio runs. Each look costs a timed wake-up
// (tens of microseconds of CPU on a virtual machine, whatever the look finds), so
// looking four times less often saves three quarters of what an untouched instance
// costs; the price is that the first automated change after a quiet second waits up
// to 45 ms longer, about one frame, beside the frame boundary, warm-up frame and
// crossfade it waits for anyway. A change from a control thread that knows it is
// one (a program, a restored state, anything while suspended) wakes the worker at once.
inline constexpr std::chrono::milliseconds kWorkerQuietPassInterval{60};
// How long an idle worker goes without a process call, a pass or a request before
// it rests: longer than the blocks of any host take, so that it never rests while
// audio runs.
inline constexpr std::chrono::milliseconds kWorkerQuietBeforeRest{1000};
// How long a resting worker sleeps, unless woken. A host that starts processing
// again without a control call has its first audio-thread changes built within
// this; after that, at the pace the worker keeps while audio runs.
inline constexpr std::chrono::milliseconds kWorkerRestInterval{500};

// How the worker's first step builds the library; tests stand in a slow one.
using LibraryBuilder = void (*)(IrLibrary& library);
// How the worker loads a slot: loadSlotIr, but in tests a slow or failing stand-in.
using SlotLoader = bool (*)(SlotState& slot, const IrEntry* entry, double rate,
                            const std::atomic<bool>* stop);

// What the worker shares with the rest of the effect, which owns it all and
// outlives the worker (it joins the thread before freeing anything).
struct WorkerLinks {
  SlotParameters& parameters;  // read each pass; the worker writes waves and restored selections
  IrLibrary& library;          // built by the worker, then read-only
  std::array<SlotState, kSlotCount>& slots;  // the worker's alone
  // The hand-over to the engine.
  PreparedIrPool& pool;
  std::atomic<PreparedIr*>& pendingIr;
  const std::atomic<double>& sharedSampleRate;
  PendingSlotIds& pendingSlotIds;     // restored ids to resolve
  SlotFiles& slotFiles;               // files chosen by path, in place of selections
  WorkerSignal& signal;               // requests, receipts, the stop, the count of changes
  LibraryBuilder buildLibrary;        // buildWorkerLibrary, but in tests
  SlotLoader loadSlot = &loadSlotIr;  // in tests a slow or failing stand-in
};

// What lives on the worker thread alone, allocated once when it starts.
struct WorkerScratch {
  PartitionPreparer preparer;
  std::vector<float> mixL = std::vector<float>(kMaxIrLength);
  std::vector<float> mixR = std::vector<float>(kMaxIrLength);
  PreparedIr* lastPublished = nullptr;  // the record this worker published last
  MixSnapshot previousMix = unmatchedMix();
  bool dirty = true;  // a slot was reshaped, or the last publish could not happen
  WaveValues waveValues{};
  // Per slot, the file whose absence was last reported, so that reloading the
  // same missing file (at a new rate) does not say it again.
  std::array<std::string, kSlotCount> reportedMissing;

  static MixSnapshot unmatchedMix() {
    MixSnapshot mix;
    mix.values.fill(kNoMixValue);
    return mix;
  }
};

// What one pass did, for tests and benches.
struct PassReport {
  std::array<bool, kSlotCount> reloaded{};
  std::array<bool, kSlotCount> reshaped{};
  bool mixed = false;      // the combined IR was rebuilt and published
  bool poolBusy = false;   // it needed rebuilding, but no record was free
  int combinedLength = 0;  // samples per channel of the published IR
};

// The plain values the mix-down reads. Called from the worker thread; lock-free.
MixSnapshot takeMixSnapshot(const SlotParameters& parameters);

// Builds the library, publishes it through `ready` and logs where it came from.
// Called from the worker thread, first; blocks on the file system.
void buildWorkerLibrary(IrLibrary& library);

// One rebuild pass. Called from the worker thread only (or a test standing in
// for it, with no worker running); allocates when it reloads or reshapes.
PassReport runWorkerPass(WorkerLinks& links, WorkerScratch& scratch);

// The thread's body: library, then a look every kWorkerPassInterval (at once when a
// pass is requested through the signal) until the signal asks it to stop. A look that
// finds the signal's change count where the last complete pass left it, and the slots'
// file choices too, costs nothing more: no pass runs. Once no pass ran for
// kWorkerQuietBeforeSlowing it looks every kWorkerQuietPassInterval instead, and back at
// the first pace from the first pass that finds a change; once nothing happened for
// kWorkerQuietBeforeRest, not even a process call, it rests until woken. A pass that built and
// published everything it had to completes the requests it began with. A slot whose
// IR does not fit in memory is logged once and stays silent until what it loads
// changes. Worker thread; returns within a pass of the stop request (a load polls
// the stop), except during the library build, which it always finishes.
void runWorker(WorkerLinks links);

}  // namespace tessary
