/*
 * Holds one set of restored slot ids behind a mutex until they are resolved or cleared.
 */
#include "irprep/pending_slot_ids.h"

namespace tessary {

void PendingSlotIds::set(const SlotIdStrings& ids) {
  const std::lock_guard lock(mutex_);
  ids_ = ids;
  isSet_ = true;
}

std::optional<SlotIdStrings> PendingSlotIds::pending() const {
  const std::lock_guard lock(mutex_);
  if (!isSet_) return std::nullopt;
  return ids_;
}

// A different set stored while the worker was resolving these stays pending.
void PendingSlotIds::resolved(const SlotIdStrings& ids) {
  const std::lock_guard lock(mutex_);
  if (ids_ == ids) isSet_ = false;
}

void PendingSlotIds::clear() {
  const std::lock_guard lock(mutex_);
  isSet_ = false;
}

}  // namespace tessary
