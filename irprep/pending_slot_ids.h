#pragma once
// Slot ids read from a restored state that the worker has not yet turned into
// selections. Host threads restore and save states, the worker resolves the ids;
// the mutex is held only while the four strings are copied or replaced.

#include <array>
#include <mutex>
#include <optional>
#include <string>

#include "irprep/slot_parameters.h"

namespace tessary {

using SlotIdStrings = std::array<std::string, kSlotCount>;

class PendingSlotIds {
 public:
  // Host threads restoring a state: replaces the ids, pending until resolved.
  // Locks briefly, allocates.
  void set(const SlotIdStrings& ids);
  // Host threads whose program or state replaces the selections: nothing is pending,
  // and ids the worker is about to write are not written. Locks briefly.
  void clear();
  // Any thread but the audio thread: a copy of the ids while they are pending,
  // none once resolved. Locks briefly, allocates.
  std::optional<SlotIdStrings> pending() const;
  // Worker thread: calls write() and then no longer holds `ids` pending, but only
  // while `ids` are still the pending ones, so that a program or state that came
  // meanwhile is never overwritten by older ids. Holds the lock during write(),
  // which must only store parameter values.
  template <typename Write>
  void resolve(const SlotIdStrings& ids, Write&& write) {
    const std::lock_guard lock(mutex_);
    if (!isSet_ || ids_ != ids) return;
    write();
    isSet_ = false;
  }

 private:
  mutable std::mutex mutex_;
  SlotIdStrings ids_;   // guarded by mutex_
  bool isSet_ = false;  // guarded by mutex_
};

}  // namespace tessary
