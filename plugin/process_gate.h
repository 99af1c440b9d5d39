#pragma once
// Keeps a host's suspend or resume on a control thread out of a process call running
// on the audio thread, without the audio thread ever waiting. A host must not overlap
// the two, but some do (a second thread toggling the effect while audio runs); the
// resume resets the engine the process call is reading.
//
//   audio:    enter() ............ process ............ leave()
//   control:         close() waits for leave() -> reconfigure -> open()
//   audio:    enter() while closed: false, the block is skipped at once
//
// Each side stores its own flag, then loads the other's, all sequentially
// consistent: at least one of the two sees the other, so a process call either
// stays out or is waited for, never neither.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace mpc {

class ProcessGate {
 public:
  // How long close() waits at most for a process call to leave. A process call is
  // one host block; only an offline render's call waits for the effect's own work
  // (a few seconds at most), so this bound is only reached by a host that stopped
  // an audio thread inside our call.
  static constexpr std::chrono::milliseconds kDrainBound{10000};

  // Audio thread: true when the call may go on into the engine, which it must then
  // follow with leave(); false while a control thread reconfigures. Lock-free.
  bool enter() {
    callsInside_.fetch_add(1, std::memory_order_seq_cst);
    if (!closed_.load(std::memory_order_seq_cst)) return true;
    leave();
    return false;
  }
  // Audio thread: the call has left the engine. Lock-free.
  void leave() { callsInside_.fetch_sub(1, std::memory_order_release); }

  // Control threads, serialised by the caller: keeps new process calls out and
  // waits, yielding, until the one in flight (if any) has left. False when
  // kDrainBound passed first; the gate is closed either way and must be opened.
  bool close();
  // Control thread that closed the gate: process calls may enter again.
  void open() { closed_.store(false, std::memory_order_release); }

 private:
  std::atomic<int32_t> callsInside_{0};
  std::atomic<bool> closed_{false};
};

}  // namespace mpc
