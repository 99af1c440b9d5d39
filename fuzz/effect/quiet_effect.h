#pragma once
// A Tessary for fuzz targets and their replays: built as the host builds it,
// with the worker stopped once it has built the library. What remains is a
// state machine that depends on its inputs alone, so that a finding replays.

#include <memory>

#include "effect/tessary.h"
#include "plugin/plugin.h"

namespace tessary::fuzz {

// Stops and joins the worker after its library build; the destructor then
// finds no thread to join. Called from the thread that owns the effect.
inline void stopWorker(Tessary& effect) { effect.stopWorkerForTesting(); }

inline std::unique_ptr<Tessary> quietTessary() {
  auto effect = std::make_unique<Tessary>();
  stopWorker(*effect);
  return effect;
}

}  // namespace tessary::fuzz
