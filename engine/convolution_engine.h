#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/engine_constants.h"
#include "engine/prepared_ir.h"
#include "engine/real_fft.h"
#include "engine/simd.h"
#include "engine/spread_stage.h"
#include "engine/stage_terms.h"

namespace tessary {

// Where an IR switch stands. A record taken at a frame boundary warms up over
// two frames while the old IR plays (its long stage's terms in the first, its
// inverse transforms in the second, so that no block carries both IRs' long
// stages in full), then the output
// crossfades over the next frame, then the new IR plays alone.
enum class SwitchPhase : int { Idle = 0, Warming = 1, Crossfading = 2 };

// The audio thread's three-stage partitioned convolver: a short stage done in
// each block, and two spread stages (engine_constants.h) whose work every
// block shares evenly, so that no block costs much more than another. Construction allocates
// every buffer at full size; reset and processBlock allocate nothing, take no
// lock and never wait. The worker touches only pendingIr().
//
// Buffers of two channels hold channel 0 then channel 1. Ring and spectra
// layout as in PreparedIr: entry (channel × P + slot) × B + bin.
//
// Work on silence is skipped where it provably adds nothing: a frame of
// input that is exactly zero has an all-zero spectrum, so its
// multiply-accumulate terms and its transform are left out, and a stage with
// no term left outputs zeros without an inverse transform. The output is bit
// for bit that of full processing, except that a zero may differ in sign. The
// frame schedule, the switch phases and every IR hand-over run unchanged.
class ConvolutionEngine {
 public:
  // Any non-real-time thread, before the worker starts: allocates everything, then resets.
  explicit ConvolutionEngine(const simd::Kernels& kernels = simd::fastestKernels());
  ConvolutionEngine(const ConvolutionEngine&) = delete;
  ConvolutionEngine& operator=(const ConvolutionEngine&) = delete;
  // Runs after the worker has ended: frees the buffers (the pool is not the engine's).
  ~ConvolutionEngine() = default;

  // Audio thread, or the dispatcher thread on resume; never while processBlock
  // runs. No allocation, no locks. A switch in progress completes at once, and a
  // published record waiting in pendingIr() becomes the current IR. With no block
  // processed since the last reset it clears only the input block.
  void reset();

  // Audio thread only, after all 128 positions of both channels of the input
  // block are filled: no allocation, no locks, no waiting. `inputKnownSilent`
  // promises that every sample of the block is +0 or -0 (the caller wrote
  // only zeros), which spares the scan.
  void processBlock(bool inputKnownSilent = false);

  // Worker (publish, take back) and audio thread (take at a frame boundary):
  // the one field they share; only atomic exchanges, never a wait.
  std::atomic<PreparedIr*>& pendingIr() { return pendingIr_; }

  // Audio thread (the block adapter): the 2 × 128 input and output blocks.
  float* inputBlock() { return inputBlock_.data(); }
  const float* outputBlock() const { return outputBlock_.data(); }
  int blockPosition() const { return blockPosition_; }
  void setBlockPosition(int position) { blockPosition_ = position; }

  // Audio thread (and tests): where the schedule stands.
  SwitchPhase phase() const { return phase_; }
  const PreparedIr* currentIr() const { return currentIr_; }
  const PreparedIr* nextIr() const { return nextIr_; }
  const PreparedIr* silentIr() const { return &silentIr_; }
  int blockCount() const { return blockCount_; }
  // Audio thread: input samples still to come until the block that ends the current
  // long-stage frame has run (the next frame boundary), 1 to 2048.
  int samplesToFrameBoundary() const {
    return (kBlocksPerFrame - 1 - blockCount_) * kBlockSize + (kBlockSize - blockPosition_);
  }

  // Tests only: false processes silence in full, the reference that skipping
  // must equal. Same threads as reset; takes effect from the next block.
  void setSilenceSkipping(bool enabled) { silenceSkipping_ = enabled; }
  // Audio thread (and tests): spectrum-sized operations done so far, each
  // multiply-accumulate term and each transform counting one.
  std::uint64_t spectralWork() const { return spectralWork_ + middle_.spectralWork() + long_.spectralWork(); }
  // Audio thread (the block adapter): true when the whole output block is
  // known to be zero; never while skipping is off.
  bool outputBlockSilent() const { return silenceSkipping_ && outputSilent_[0] && outputSilent_[1]; }
  // Audio thread (the block adapter): true when the block last processed (or
  // the reset) left only zeros in the input block, so that positions not yet
  // written since hold zeros; never while skipping is off.
  bool inputBlockSilent() const { return inputSilent_[0] && inputSilent_[1]; }

 private:
  // Roles of the spread stages and the short outputs: the current IR's and
  // the next one's; a completed switch swaps them.
  struct ShortOutput {
    std::vector<float> samples = std::vector<float>(kChannels * kBlockSize);
    ChannelFlags silent{};
  };

  void takeShortInput();
  void advanceSwitch();
  void runSpreadStages();
  void writeOutput();
  void runShortStage(const PreparedIr& ir, ShortOutput& output);
  void takePending();
  void completeSwitch();
  bool roleSilent(int role, int channel) const;
  void bindSpectra(int role, const PreparedIr* ir);
  static void silenceOutput(float* output, int length, bool& silent);

  RealFft shortFft_;
  PreparedIr silentIr_;
  PreparedIr* currentIr_ = nullptr;  // never null
  PreparedIr* nextIr_ = nullptr;     // set exactly while Warming or Crossfading
  std::atomic<PreparedIr*> pendingIr_{nullptr};
  SwitchPhase phase_ = SwitchPhase::Idle;
  int warmingFrame_ = 0;  // 0 or 1 while Warming
  int currentRole_ = 0;   // the other role is the next IR's

  // Short stage: per channel the previous and the current block.
  std::vector<float> shortFrames_ = std::vector<float>(kChannels * kShortFftSize);
  std::vector<float> shortRingRe_ = std::vector<float>(kShortSpectraSize);  // last 7 block spectra
  std::vector<float> shortRingIm_ = std::vector<float>(kShortSpectraSize);
  std::vector<float> shortAccumulatorRe_ = std::vector<float>(kShortBins);
  std::vector<float> shortAccumulatorIm_ = std::vector<float>(kShortBins);
  std::vector<float> shortScratch_ = std::vector<float>(kShortFftSize);
  std::array<ShortOutput, SpreadStage::kRoles> shortOutputs_;

  SpreadStage middle_;
  SpreadStage long_;
  // Per spread stage (middle, long) and role: the spectra of the role's IR.
  std::array<std::array<StageSpectra, SpreadStage::kRoles>, 2> spectra_{};

  std::vector<float> inputBlock_ = std::vector<float>(kChannels * kBlockSize);
  std::vector<float> outputBlock_ = std::vector<float>(kChannels * kBlockSize);

  int shortSlot_ = 0;      // 0..6, ring entry of the newest short spectrum
  int blockCount_ = 0;     // 0..15, blocks since the last frame boundary
  int blockPosition_ = 0;  // 0..127, next free input block position

  // What is known to be silent, so that work on it can be skipped. Every
  // flag starts true: construction and reset leave all buffers zero.
  bool silenceSkipping_ = true;
  ChannelFlags inputSilent_{};          // this block of the input block
  ChannelFlags previousInputSilent_{};  // the block before: the short frame's first half
  std::array<std::array<bool, kShortPartitions>, kChannels> shortRingSilent_{};
  // Ring entries per channel that are not silent: with none, the stage's
  // terms need no search.
  std::array<int, kChannels> shortRingSounding_{};
  ChannelFlags outputSilent_{};
  // Idle and every buffer holds zeros: a silent block changes nothing but
  // where the schedule stands.
  bool asleep_ = false;
  // No block processed since the last reset, which left every buffer zero.
  bool buffersZero_ = false;
  std::uint64_t spectralWork_ = 0;

  const simd::Kernels& kernels_;
};

}  // namespace tessary
