#pragma once
// The worker's doorbell and receipt. A thread that must hear the effect's current
// state (a host control thread at resume or restore, the audio thread of an offline
// render at a frame boundary) rings, then waits until a whole pass that began after
// its ring has ended: every change it made before ringing is then built and published.
//
//   waiter:  ticket = request()  ........................  awaitPass(ticket, bound)
//   worker:        sleep() wakes -> ticket = beginPass() -> pass -> completePass(ticket)
//
// Never used by the audio thread of a real-time host: request and awaitPass lock.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tessary {

class WorkerSignal {
 public:
  // Any thread but the worker: asks for a pass and wakes the worker. Locks briefly.
  uint64_t request();
  // Any thread but the worker: waits until a pass that began after `request` returned
  // `ticket` has completed; false when `bound` ran out first. Locks and waits.
  bool awaitPass(uint64_t ticket, std::chrono::milliseconds bound);

  // Worker thread, at the start of a pass: the requests this pass answers.
  uint64_t beginPass();
  // Worker thread, after a pass that built and published all it had to.
  void completePass(uint64_t ticket);
  // Worker thread, between passes: sleeps for `interval`, or less when a request
  // or a stop comes.
  void sleep(std::chrono::milliseconds interval);
  // Any thread (the effect's destructor): asks the worker to stop, and ends its
  // current sleep so that it does so promptly.
  void requestStop();
  // Worker thread: whether a stop was asked for. Lock-free.
  bool stopRequested() const { return stop_.load(); }
  // Worker thread: the flag itself, for work that polls it deep inside a pass.
  const std::atomic<bool>& stopFlag() const { return stop_; }
  // Worker thread, as it ends: no pass will come, so every wait, now or later, ends at once.
  void retire();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t requested_ = 0;  // requests so far
  uint64_t begun_ = 0;      // requests the latest pass started with
  uint64_t completed_ = 0;  // requests answered by a completed pass
  bool retired_ = false;
  std::atomic<bool> stop_{false};
};

}  // namespace tessary
