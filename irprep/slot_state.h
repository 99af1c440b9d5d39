#pragma once
// What the worker keeps for one slot between passes: the entry and rate its
// raw IR was made for, the raw and shaped IRs, and the shaping values the
// shaped IR was made with, so that each pass redoes only what changed.

#include <vector>

#include "irprep/ir_shaping.h"
#include "library/catalogue.h"

namespace tessary {

// Owned by the effect, one per slot A..D; touched only by the worker once it runs.
struct SlotState {
  const IrEntry* selected = nullptr;  // entry the raw IR came from; null: no IR
  double loadedRate = 0.0;            // Hz; 0 never equals a real rate, so the first pass loads
  std::vector<float> rawL;            // raw IR, both channels of one length
  std::vector<float> rawR;
  std::vector<float> shapedL;  // shaped IR; shapedLength samples are valid
  std::vector<float> shapedR;
  int shapedLength = 0;
  SlotSnapshot snapshot;  // what shapedL/shapedR were made with
  bool snapshotValid = false;
};

}  // namespace tessary
