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
// The exceptions are noteChange and noteAudioCall, counters any thread may bump: the
// worker looks at them before each pass. A change stored on the audio thread must not
// wake anyone, so while audio runs the worker looks on its own: often while changes
// come, seldom once they stop. Those seldom looks, and the rest it takes once no audio
// runs either, are waits that a change from a thread surely no audio thread
// (wakeIfResting), a request or the stop ends at once.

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
  // Worker thread, between passes while changes come: sleeps for `interval`, or less
  // when a request or a stop comes.
  void sleep(std::chrono::milliseconds interval);
  // Worker thread, idle for a while: sleeps for `interval`, or less when a request, a
  // stop or a change past `seenChanges` comes. Control threads that note a change wake
  // it through wakeIfResting.
  void rest(std::chrono::milliseconds interval, uint32_t seenChanges);
  // Any thread (tests, benches): how long the worker's current or latest wait lasts
  // unless cut short; zero before its first.
  std::chrono::milliseconds interval() const {
    return std::chrono::milliseconds(interval_.load(std::memory_order_relaxed));
  }
  // Any thread (the effect's destructor): asks the worker to stop, and ends its
  // current sleep so that it does so promptly.
  void requestStop();
  // Worker thread: whether a stop was asked for. Lock-free.
  bool stopRequested() const { return stop_.load(); }
  // Worker thread: the flag itself, for work that polls it deep inside a pass.
  const std::atomic<bool>& stopFlag() const { return stop_; }
  // Worker thread, as it ends: no pass will come, so every wait, now or later, ends at once.
  void retire();

  // Any thread, also audio: something the worker builds from has changed. One atomic
  // increment, no lock, no system call, no wake-up: the worker sees it at its next pass.
  void noteChange() { changes_.fetch_add(1); }
  // Any thread: the changes noted so far. A worker that reads it before a pass sees
  // every value stored before the changes it counts.
  uint32_t changeCount() const { return changes_.load(); }
  // A thread that is surely not an audio thread, after noteChange: ends a rest, so that the change
  // is built at once. Lock-free unless the worker rests; then locks briefly and wakes it.
  void wakeIfResting();
  // Any thread (tests): whether the worker is in a wait that wakeIfResting ends.
  bool resting() const { return resting_.load(); }

  // Audio thread, once per process call: audio runs. A plain store, no lock.
  void noteAudioCall() {
    audioCalls_.store(audioCalls_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }
  // Worker thread: process calls so far; while it moves, the worker does not rest.
  uint32_t audioCalls() const { return audioCalls_.load(std::memory_order_relaxed); }

  // Worker thread: a pass that looked at the parameters (not one skipped as idle).
  void countPassRun() { passesRun_.fetch_add(1, std::memory_order_relaxed); }
  // Any thread (tests, benches): the passes that did work so far.
  uint64_t passesRun() const { return passesRun_.load(std::memory_order_relaxed); }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t requested_ = 0;  // requests so far
  uint64_t begun_ = 0;      // requests the latest pass started with
  uint64_t completed_ = 0;  // requests answered by a completed pass
  bool retired_ = false;
  std::atomic<bool> stop_{false};
  // Sequentially consistent with resting_: a waker that bumps changes_ and then finds
  // resting_ false knows the resting worker's next look sees the bump.
  std::atomic<uint32_t> changes_{0};
  std::atomic<bool> resting_{false};
  std::atomic<uint32_t> audioCalls_{0};  // written by the audio thread alone
  std::atomic<int32_t> interval_{0};     // milliseconds, written by the worker alone
  std::atomic<uint64_t> passesRun_{0};
};

}  // namespace tessary
