#include "plugin/process_gate.h"

#include <thread>

namespace mpc {

bool ProcessGate::close() {
  closed_.store(true, std::memory_order_seq_cst);
  const auto deadline = std::chrono::steady_clock::now() + kDrainBound;
  // A host block lasts a few milliseconds: yielding at first keeps the resume quick,
  // short sleeps afterwards keep a long offline block from costing a whole core.
  for (int spins = 0; callsInside_.load(std::memory_order_seq_cst) != 0; ++spins) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (spins < 1000)
      std::this_thread::yield();
    else
      std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

}  // namespace mpc
