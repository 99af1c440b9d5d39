#pragma once
// The effect: Tessary's parameters and programs on top of the framework, the
// real-time engine it owns, and the operations the framework calls.
//
// Members are declared in the order they are built; they are torn down in the
// reverse order, after the destructor has stopped the worker (which uses the
// library, the slot records, the pool and the parameter values).

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

#include "effect/parameter_layout.h"
#include "effect/slot_parameter_cells.h"
#include "engine/block_adapter.h"
#include "engine/convolution_engine.h"
#include "engine/prepared_ir.h"
#include "irprep/pending_slot_ids.h"
#include "irprep/slot_files.h"
#include "irprep/slot_state.h"
#include "irprep/worker.h"
#include "irprep/worker_signal.h"
#include "library/catalogue.h"
#include "plugin/plugin.h"

namespace tessary {

class Tessary final : public mpc::Plugin {
 public:
  // How long a host's control thread (or an offline render) waits at most for the
  // IRs: long enough for a large library on slow storage, short enough that a
  // stalled disk never hangs a host.
  static constexpr std::chrono::milliseconds kSettleBound{5000};

  // A face's instantiating thread: builds parameters, programs and members.
  Tessary();
  // The same, with the worker building its library through `buildLibrary` and
  // loading slots through `loadSlot`, and waits bounded by `settleBound` (tests, which
  // stand in a slow library or load and a short bound).
  explicit Tessary(LibraryBuilder buildLibrary, SlotLoader loadSlot = &loadSlotIr,
                   std::chrono::milliseconds settleBound = kSettleBound);
  // A face's closing thread: stops the worker, then frees everything.
  ~Tessary() override;

  // Audio thread (lazily, first block after a rate change) or a control thread at
  // resume: no allocation, no locks.
  void prepare(double sampleRate, int32_t maximumBlockLength) override;
  // Audio thread at a block start, or a control thread at resume: no allocation, no locks.
  void reset() override;
  // Audio thread: no allocation, no locks; waits for the worker only offline.
  void process(const mpc::ProcessData& data) override;
  // The faces' entry for one host block (the framework's, beside the override above).
  using mpc::Plugin::process;
  // Host threads, at any time alongside the worker: reads the library only once
  // it is ready, locks only the pending slot ids, briefly.
  void writeExtraState(std::vector<uint8_t>& out) override;
  // Host thread restoring a chunk: hands the ids to the worker, locks briefly.
  void readExtraState(const uint8_t* bytes, uint32_t size) override;
  // Host control thread, under the control lock: a program or state replaces the
  // selections, so restored ids still pending are dropped. Locks briefly.
  void replacingState() override;
  // Host control thread, under the control lock, after a program or chunk: wakes a
  // worker that looks seldom, so that the new state is built at once. Locks briefly.
  void stateReplaced() override;
  // Host threads asking for a display text: reads the library only once it is ready.
  bool formatValue(int32_t index, std::string& text, float plainValue) override;
  // Host threads reading a typed value: the names and pan texts formatValue shows.
  bool parseValue(int32_t index, const std::string& text, float& plainValue) override;
  // Whichever thread stored the value, also audio: counts a change of a parameter the
  // worker reads (not Master, Mix or the overviews). Lock-free and without a system
  // call unless the effect is suspended, when no audio thread calls and a resting
  // worker is woken.
  void parameterChanged(int32_t index, float plainValue) override;
  // Host control thread where the host allows waiting: hands the worker the host's
  // rate, asks it for a pass and waits until it has built and published the current
  // state, at most kSettleBound; at once while the work of a wait that ran out is
  // still unfinished.
  void settle() override;

  // Faces' threads other than audio: slot `slot`'s file as it plays. Once the
  // library is read, the entry of the choice's id gives the path (the one that exists
  // after the library moved), and a path inside the library gives the id.
  SlotFileChoice playingFile(int slot) const;
  // Slots' files chosen by path, for a face whose host offers a file property; a
  // slot no face gives a file plays its selection. The record is thread-safe.
  SlotFiles& slotFiles() { return slotFiles_; }
  // Faces' threads other than audio: whether a slot can play the file at `path`, a
  // readable RIFF/WAVE of a format the loader decodes, with at least one frame. Its
  // header says so; the worker decodes the samples, once. Opens the file.
  static bool playsWaveFile(const std::string& path);

  // Test and bench hooks, for what no host can see. The engine: the audio thread's
  // own, to watch between blocks, or to publish IRs into once the worker is stopped.
  ConvolutionEngine& engineForTesting() { return engine; }
  // Gain and mix around the engine; read between blocks.
  const BlockAdapter& blockAdapterForTesting() const { return blockAdapter; }
  const PreparedIrPool& preparedIrsForTesting() const { return preparedIrs; }
  // The rate the worker builds for, as prepare or settle last handed it over.
  double workerSampleRateForTesting() const { return sharedSampleRate.load(); }
  // The worker's slot records; read only while the worker rests or is stopped.
  const std::array<SlotState, kSlotCount>& slotsForTesting() const { return slots; }
  // The worker's requests, receipts and pass count.
  WorkerSignal& workerSignalForTesting() { return workerSignal; }
  // The worker thread, for its CPU clock.
  std::thread::native_handle_type workerThreadForTesting() { return worker.native_handle(); }
  // The thread that owns the effect: stops and joins the worker, so that the effect
  // is a state machine of its inputs alone (or the caller publishes IRs itself). The
  // destructor then finds no thread to join.
  void stopWorkerForTesting();

 private:
  // The audio thread's convolver; the worker touches only engine.pendingIr().
  ConvolutionEngine engine;
  // Records that carry prepared IRs from the worker to the engine (every
  // vector at full size).
  PreparedIrPool preparedIrs;

  // Built once by the worker, then read-only for every thread that saw `ready`.
  IrLibrary library_;

  // Slots A to D as the worker last loaded and shaped them; worker only.
  std::array<SlotState, kSlotCount> slots;

  // The host's rate for the worker: written by prepare, read once per pass.
  std::atomic<double> sharedSampleRate{44100.0};
  static_assert(std::atomic<double>::is_always_lock_free);
  // Requests for a worker pass and their receipts (control threads at resume and
  // restore, the audio thread only in an offline render), the destructor's stop, and
  // the count of changes the worker has to build (parameters it reads, restored slot
  // ids, the rate): an idle worker looks only at that count, and the audio thread of
  // an offline render compares it with the count it last saw built.
  WorkerSignal workerSignal;
  uint32_t changesBuiltOffline = ~0u;  // audio thread only

  // Slot ids read from a state and not yet resolved by the worker.
  PendingSlotIds pendingSlotIds;
  // The parameters as the worker and the display texts reach them.
  SlotParameterCells slotParameters{*this};
  // Started last in the constructor, joined first in the destructor.
  std::thread worker;

  SlotFiles slotFiles_;

  // Mix and master gain around the engine: target, current and coefficient of
  // each, audio thread only.
  BlockAdapter blockAdapter;

  // A control value as the audio thread last converted it: the conversion
  // (std::pow for the gain) runs again only when the stored value changes,
  // since in silence it would be the dearest part of a block.
  struct ConvertedValue {
    float normalised = -1.0f;  // never a stored value
    float converted = 0.0f;
  };
  // Audio thread, or a control thread at resume (never both at once).
  float gainTarget();
  float mixTarget();
  float convertOnChange(ConvertedValue& seen, int32_t index, float (*convert)(float plain));
  // prepare (audio or control thread) and settle (control thread): the rate the
  // worker builds for, counted as a change when it is new. Lock-free.
  void handRateToWorker(double rate);
  // Any thread, also audio: counts a change for the worker, and wakes a resting one
  // while suspended (only then surely not on the audio thread).
  void noteWorkerChange();
  ConvertedValue gainSeen;
  ConvertedValue mixSeen;
  enum class Awaited {
    Built,     // a pass that began after the request has published
    TimedOut,  // the bound ran out first
    NotAgain,  // not waited: a wait before ran out and its build is still unfinished
  };
  // Any thread but the worker: asks for a pass and waits for it, at most the bound.
  // Waits do not add up: while the request a wait ran out on is unanswered, the
  // worker is still on that slow build, and a host that gave it one bound is not
  // made to wait again. Locks the worker signal; never the control lock.
  Awaited awaitWorker();

  const std::chrono::milliseconds settleBound_;
  // The request a wait ran out on, while no pass has answered it; 0 for none.
  // Control threads and the audio thread of an offline render may wait at once.
  std::atomic<uint64_t> unansweredRequest_{0};
  // Audio thread, offline only: before a host block in which the engine reaches a
  // frame boundary, lets the worker build what the host changed since, so that
  // automation takes effect at the same frame however fast the machine is.
  void settleBeforeFrameBoundary(int32_t length);
  // Audio thread, offline only: waits for the worker when the host changed something
  // since the last such wait (at most the bound, and not again after a timeout).
  void settleChanges();

  // Audio thread: some input sample since the last reset was neither +0 nor −0.
  // Written by reset too, on a control thread at resume, never during a process call.
  bool heardSinceReset_ = false;
  // Audio thread, while nothing was heard since the reset: zeros up to the block's
  // first sound, then a reset and the rest of the block. No allocation, no locks;
  // waits only offline.
  void playFromFirstSound(const mpc::ProcessData& data);
  // Audio thread: the first sample of the block that is neither +0 nor −0 on an
  // input the adapter reads, the block's length when there is none.
  static int32_t firstSoundOf(const mpc::ProcessData& data);
  // Audio thread: zeros on the adapter's outputs for the block's first `length` samples.
  static void writeSilence(const mpc::ProcessData& data, int32_t length);
};

}  // namespace tessary
