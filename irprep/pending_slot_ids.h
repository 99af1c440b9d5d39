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
  // so a worker that has not yet read the ids never writes them. Locks briefly.
  void clear();
  // Any thread but the audio thread: a copy of the ids while they are pending,
  // none once resolved. Locks briefly, allocates.
  std::optional<SlotIdStrings> pending() const;
  // Worker thread, after writing the selections `ids` name: no longer pending,
  // unless ids restored again meanwhile replaced them. Locks briefly.
  void resolved(const SlotIdStrings& ids);

 private:
  mutable std::mutex mutex_;
  SlotIdStrings ids_;   // guarded by mutex_
  bool isSet_ = false;  // guarded by mutex_
};

}  // namespace tessary
