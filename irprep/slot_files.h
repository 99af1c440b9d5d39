#pragma once
// Files chosen for slots by path, as a host's file chooser hands them over,
// which take the place of a slot's four selection parameters while the slot
// is switched to its file. A file may lie anywhere; when it came with a
// library id (a restored state), the library's entry of that id wins over the
// path, so a project whose library moved finds its file again.
//
// Three threads meet here: host threads choose files (under the mutex), the
// audio thread switches slots between their file and their selection (one
// atomic flag per slot), and the worker copies the choices at the start of a
// pass into entries of its own.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "irprep/slot_parameters.h"
#include "irprep/slot_state.h"
#include "library/catalogue.h"

namespace tessary {

struct SlotFileChoice {
  std::string path;       // the file as chosen; empty: no file
  std::string libraryId;  // id of a library entry to prefer over the path; may be empty
};

class SlotFiles {
 public:
  // Host threads: replaces slot `slot`'s file; locks briefly, allocates.
  void choose(int slot, SlotFileChoice choice);
  // Host threads: a copy of slot `slot`'s file; locks briefly, allocates.
  SlotFileChoice chosen(int slot) const;

  // Any thread, also audio: whether slot `slot` plays its file; lock-free.
  // Release and acquire: a worker that sees the flag cleared also sees the
  // selection parameters written before it.
  // A switch counts as a change of the choices, so that a worker with nothing else
  // to do notices it.
  void setActive(int slot, bool active) {
    if (active_[index(slot)].exchange(active, std::memory_order_acq_rel) != active)
      generation_.fetch_add(1, std::memory_order_release);
  }
  bool active(int slot) const { return active_[index(slot)].load(std::memory_order_acquire); }
  // Any thread: counts choices and switches; a worker that sees it unchanged since
  // its last pass has no file to take. Lock-free.
  std::uint64_t generation() const { return generation_.load(std::memory_order_acquire); }

  // Worker thread at the start of a pass, after the library is ready: takes
  // the choices made since the last call into the worker's entries and marks
  // the slots whose file changed for reloading. Locks only when something
  // changed; allocates then.
  void takeChoices(const IrLibrary& library, std::array<SlotState, kSlotCount>& slots);
  // Worker thread: the entry slot `slot` loads while it plays its file; null
  // when it has no file.
  const IrEntry* fileEntry(int slot) const;

 private:
  static std::size_t index(int slot) { return static_cast<std::size_t>(slot); }

  mutable std::mutex mutex_;
  std::array<SlotFileChoice, kSlotCount> choices_;  // guarded by mutex_
  std::atomic<std::uint64_t> generation_{0};        // counts changes of choices_
  std::array<std::atomic<bool>, kSlotCount> active_{};

  // The worker's alone.
  std::uint64_t takenGeneration_ = 0;
  std::array<IrEntry, kSlotCount> entries_;
};

// The library entry whose file is `path`, or null. Compares the paths as
// bytes after normalising separators. Called from any thread after
// libraryReady; never locks, allocates one normalised copy.
const IrEntry* libraryEntryAt(const IrLibrary& library, const std::string& path);
// The library entry with persistent id `id`, or null. Called from any thread
// after libraryReady; never allocates or locks.
const IrEntry* libraryEntryWithId(const IrLibrary& library, std::string_view id);

}  // namespace tessary
