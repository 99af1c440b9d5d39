#pragma once

// Small helpers shared by the engine tests.

#include <algorithm>
#include <vector>

#include "engine/convolution_engine.h"
#include "engine/prepared_ir.h"
#include "tests/support/noise.h"

namespace tessary::testing {

// A stereo IR in the time domain.
struct StereoIr {
  std::vector<float> left;
  std::vector<float> right;
  int length() const { return static_cast<int>(left.size()); }
};

inline StereoIr noiseIr(int length, unsigned seed) {
  const auto n = static_cast<std::size_t>(std::max(length, 0));
  // A decaying envelope keeps the output level like a real reverb's.
  StereoIr ir{noise(n, seed), noise(n, seed + 1000)};
  for (std::size_t i = 0; i < n; ++i) {
    const float envelope = 1.0f / (1.0f + static_cast<float>(i) / 4000.0f);
    ir.left[i] *= envelope;
    ir.right[i] *= envelope;
  }
  return ir;
}

inline StereoIr impulseIr(int position) {
  StereoIr ir{std::vector<float>(static_cast<std::size_t>(position + 1)),
              std::vector<float>(static_cast<std::size_t>(position + 1))};
  ir.left[static_cast<std::size_t>(position)] = 1.0f;
  ir.right[static_cast<std::size_t>(position)] = 1.0f;
  return ir;
}

inline void fill(PreparedIr& record, const StereoIr& ir, int length = -1) {
  PartitionPreparer preparer;
  prepareIr(preparer, record, {ir.left.data(), ir.right.data()}, length < 0 ? ir.length() : length);
}

// Publishes `record` and lets the engine take it, then resets: the record is
// the current IR at once and the signal history is empty.
inline void install(ConvolutionEngine& engine, PreparedIr& record) {
  record.state.store(PreparedIrState::Published);
  engine.pendingIr().store(&record);
  while (engine.nextIr() != &record) engine.processBlock();
  engine.reset();
}

// Runs one 128-sample stereo block: channel 0 from left, channel 1 from right
// at block index `block`; returns the output block.
inline std::vector<float> runBlock(ConvolutionEngine& engine, const std::vector<float>& left,
                                   const std::vector<float>& right, int block) {
  float* in = engine.inputBlock();
  for (int i = 0; i < kBlockSize; ++i) {
    const std::size_t t = static_cast<std::size_t>(block * kBlockSize + i);
    in[i] = t < left.size() ? left[t] : 0.0f;
    in[kBlockSize + i] = t < right.size() ? right[t] : 0.0f;
  }
  engine.processBlock();
  return {engine.outputBlock(), engine.outputBlock() + 2 * kBlockSize};
}

}  // namespace tessary::testing
