#include "irprep/worker_signal.h"

namespace tessary {

uint64_t WorkerSignal::request() {
  uint64_t ticket = 0;
  {
    const std::lock_guard lock(mutex_);
    ticket = ++requested_;
  }
  changed_.notify_all();
  return ticket;
}

bool WorkerSignal::awaitPass(uint64_t ticket, std::chrono::milliseconds bound) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, bound, [&] { return retired_ || completed_ >= ticket; });
}

uint64_t WorkerSignal::beginPass() {
  const std::lock_guard lock(mutex_);
  begun_ = requested_;
  return begun_;
}

void WorkerSignal::completePass(uint64_t ticket) {
  {
    const std::lock_guard lock(mutex_);
    if (ticket > completed_) completed_ = ticket;
  }
  changed_.notify_all();
}

void WorkerSignal::sleep(std::chrono::milliseconds interval) {
  interval_.store(static_cast<int32_t>(interval.count()), std::memory_order_relaxed);
  std::unique_lock lock(mutex_);
  // Only requests newer than the latest pass cut the sleep short: a pass that could
  // not finish (no free record) is retried at the normal pace, not in a busy loop.
  changed_.wait_for(lock, interval, [&] { return stop_.load() || requested_ > begun_; });
}

void WorkerSignal::rest(std::chrono::milliseconds interval, uint32_t seenChanges) {
  interval_.store(static_cast<int32_t>(interval.count()), std::memory_order_relaxed);
  std::unique_lock lock(mutex_);
  resting_.store(true);
  changed_.wait_for(lock, interval,
                    [&] { return stop_.load() || requested_ > begun_ || changes_.load() != seenChanges; });
  resting_.store(false);
}

void WorkerSignal::wakeIfResting() {
  if (!resting_.load()) return;
  {
    // Taken once, so that a worker between its last look and its wait is waiting by now.
    const std::lock_guard lock(mutex_);
  }
  changed_.notify_all();
}

void WorkerSignal::requestStop() {
  {
    // Under the lock, so that a worker about to sleep sees it before it waits.
    const std::lock_guard lock(mutex_);
    stop_.store(true);
  }
  changed_.notify_all();
}

void WorkerSignal::retire() {
  {
    const std::lock_guard lock(mutex_);
    retired_ = true;
  }
  changed_.notify_all();
}

}  // namespace tessary
