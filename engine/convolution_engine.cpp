#include "engine/convolution_engine.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tessary {

namespace {

// Long partitions summed ahead of time, spread over the blocks of a frame;
// partition 0 waits for the newest input spectrum at the frame boundary.
int spreadShare(const PreparedIr& ir) { return std::max(ir.longPartitionCount - 1, 0); }

void clear(std::vector<float>& buffer) { std::fill(buffer.begin(), buffer.end(), 0.0f); }

std::size_t shortEntry(int channel, int slot) {
  return static_cast<std::size_t>(channel * kShortPartitions + slot) * kShortBins;
}

std::size_t longEntry(int channel, int slot) {
  return static_cast<std::size_t>(channel * kLongPartitions + slot) * kLongBins;
}

// The spectra of the terms of one multiply-accumulate pass, on the stack.
struct TermPointers {
  const float* re[kLongPartitions];
  const float* im[kLongPartitions];
};

}  // namespace

ConvolutionEngine::ConvolutionEngine(const simd::Kernels& kernels)
    : shortFft_(kShortFftSize, kernels), longFft_(kLongFftSize, kernels), kernels_(kernels) {
  silentIr_.isStatic = true;
  silentIr_.state.store(PreparedIrState::InUse, std::memory_order_relaxed);
  currentIr_ = &silentIr_;
  reset();
}

void ConvolutionEngine::reset() {
  for (std::vector<float>* buffer : {&shortFrames_, &shortRingRe_, &shortRingIm_, &longFrames_, &longRingRe_,
                                     &longRingIm_, &inputBlock_, &outputBlock_})
    clear(*buffer);
  for (Role* role : {&current_, &next_}) {
    clearLongAccumulators(*role);
    clear(role->longOutput);
    clear(role->shortOutput);
  }
  shortSlot_ = 0;
  longSlot_ = 0;
  blockCount_ = 0;
  blockPosition_ = 0;
  if (nextIr_ != nullptr) completeSwitch();
  phase_ = SwitchPhase::Idle;
  // With no history left there is nothing to crossfade from: a record waiting for
  // the next boundary becomes the current IR at once, heard from the first block.
  PreparedIr* taken = pendingIr_.exchange(nullptr);
  if (taken == nullptr) return;
  taken->state.store(PreparedIrState::InUse, std::memory_order_release);
  nextIr_ = taken;
  completeSwitch();
}

void ConvolutionEngine::processBlock() {
  // Short-stage input: slide the 256-sample frame by one block, transform it.
  for (int ch = 0; ch < kChannels; ++ch) {
    float* frame = shortFrames_.data() + ch * kShortFftSize;
    std::copy(frame + kBlockSize, frame + kShortFftSize, frame);
    std::copy_n(inputBlock_.data() + ch * kBlockSize, kBlockSize, frame + kBlockSize);
    shortFft_.forward(frame, shortRingRe_.data() + shortEntry(ch, shortSlot_),
                      shortRingIm_.data() + shortEntry(ch, shortSlot_));
  }

  // Long-stage input: collect the frame's current half.
  for (int ch = 0; ch < kChannels; ++ch)
    std::copy_n(inputBlock_.data() + ch * kBlockSize, kBlockSize,
                longFrames_.data() + ch * kLongFftSize + kFrameSize + kBlockSize * blockCount_);

  // This block's share of the long sums over past frames.
  if (phase_ == SwitchPhase::Idle || phase_ == SwitchPhase::Warming)
    accumulateSpread(*currentIr_, current_, blockCount_);
  if (nextIr_ != nullptr && (phase_ == SwitchPhase::Warming || phase_ == SwitchPhase::Crossfading))
    accumulateSpread(*nextIr_, next_, blockCount_);

  if (++blockCount_ == kBlocksPerFrame) {
    blockCount_ = 0;
    for (int ch = 0; ch < kChannels; ++ch)
      longFft_.forward(longFrames_.data() + ch * kLongFftSize, longRingRe_.data() + longEntry(ch, longSlot_),
                       longRingIm_.data() + longEntry(ch, longSlot_));
    switch (phase_) {
      case SwitchPhase::Idle:
        finishLongStage(*currentIr_, current_);
        takePending();
        break;
      case SwitchPhase::Warming:
        finishLongStage(*currentIr_, current_);
        finishLongStage(*nextIr_, next_);
        phase_ = SwitchPhase::Crossfading;
        break;
      case SwitchPhase::Crossfading:
        finishLongStage(*nextIr_, next_);
        // The output just finished for the next IR becomes the current one.
        std::swap(current_.longAccumulatorRe, next_.longAccumulatorRe);
        std::swap(current_.longAccumulatorIm, next_.longAccumulatorIm);
        std::swap(current_.longOutput, next_.longOutput);
        completeSwitch();
        phase_ = SwitchPhase::Idle;
        break;
    }
    for (int ch = 0; ch < kChannels; ++ch) {
      float* frame = longFrames_.data() + ch * kLongFftSize;
      std::copy(frame + kFrameSize, frame + kLongFftSize, frame);
    }
    longSlot_ = (longSlot_ + 1) % kLongPartitions;
  }

  runShortStage(*currentIr_, current_);
  const bool crossfading = phase_ == SwitchPhase::Crossfading;
  if (crossfading) runShortStage(*nextIr_, next_);

  // The long output of the last frame is read in 16 slices of one block.
  const int slice = kBlockSize * blockCount_;
  for (int ch = 0; ch < kChannels; ++ch) {
    const float* shortCurrent = current_.shortOutput.data() + ch * kBlockSize;
    const float* longCurrent = current_.longOutput.data() + ch * kFrameSize + slice;
    float* out = outputBlock_.data() + ch * kBlockSize;
    if (!crossfading) {
      for (int i = 0; i < kBlockSize; ++i) out[i] = shortCurrent[i] + longCurrent[i];
      continue;
    }
    const float* shortNext = next_.shortOutput.data() + ch * kBlockSize;
    const float* longNext = next_.longOutput.data() + ch * kFrameSize + slice;
    for (int i = 0; i < kBlockSize; ++i) {
      const float a = shortCurrent[i] + longCurrent[i];
      const float b = shortNext[i] + longNext[i];
      // Linear over the frame: 1/2048 at its first sample, 1 at its last.
      const float weight = static_cast<float>(static_cast<unsigned>(slice + i + 1)) * (1.0f / kFrameSize);
      out[i] = std::fma(weight, b - a, a);
    }
  }

  shortSlot_ = (shortSlot_ + 1) % kShortPartitions;
}

void ConvolutionEngine::accumulateSpread(const PreparedIr& ir, Role& role, int blockInFrame) {
  const int share = spreadShare(ir);
  const int first = 1 + share * blockInFrame / kBlocksPerFrame;
  const int end = std::min(1 + share * (blockInFrame + 1) / kBlocksPerFrame, ir.longPartitionCount);
  if (end <= first) return;
  // Partition k pairs with the input spectrum of k frames ago; the channels
  // have accumulators of their own, so each takes all its terms in one pass.
  const int terms = end - first;
  for (int ch = 0; ch < kChannels; ++ch) {
    TermPointers x, h;
    for (int t = 0; t < terms; ++t) {
      const int k = first + t;
      const std::size_t input = longEntry(ch, (longSlot_ - k + kLongPartitions) % kLongPartitions);
      const std::size_t partition = longEntry(ch, k);
      x.re[t] = longRingRe_.data() + input;
      x.im[t] = longRingIm_.data() + input;
      h.re[t] = ir.longSpectraRe.data() + partition;
      h.im[t] = ir.longSpectraIm.data() + partition;
    }
    const std::size_t sums = static_cast<std::size_t>(ch) * kLongBins;
    kernels_.multiplyAccumulateTerms(x.re, x.im, h.re, h.im, terms, role.longAccumulatorRe.data() + sums,
                                     role.longAccumulatorIm.data() + sums, kLongBins);
  }
}

void ConvolutionEngine::finishLongStage(const PreparedIr& ir, Role& role) {
  for (int ch = 0; ch < kChannels; ++ch) {
    float* sumsRe = role.longAccumulatorRe.data() + ch * kLongBins;
    float* sumsIm = role.longAccumulatorIm.data() + ch * kLongBins;
    float* output = role.longOutput.data() + ch * kFrameSize;
    if (ir.longPartitionCount < 1) {
      std::fill_n(output, kFrameSize, 0.0f);
    } else {
      const std::size_t input = longEntry(ch, longSlot_);
      const std::size_t partition = longEntry(ch, 0);
      kernels_.multiplyAccumulate(longRingRe_.data() + input, longRingIm_.data() + input,
                                  ir.longSpectraRe.data() + partition, ir.longSpectraIm.data() + partition,
                                  sumsRe, sumsIm, kLongBins);
      longFft_.inverse(sumsRe, sumsIm, longScratch_.data());
      std::copy_n(longScratch_.data() + kFrameSize, kFrameSize, output);
    }
    std::fill_n(sumsRe, kLongBins, 0.0f);
    std::fill_n(sumsIm, kLongBins, 0.0f);
  }
}

void ConvolutionEngine::runShortStage(const PreparedIr& ir, Role& role) {
  for (int ch = 0; ch < kChannels; ++ch) {
    float* output = role.shortOutput.data() + ch * kBlockSize;
    if (ir.shortPartitionCount == 0) {
      std::fill_n(output, kBlockSize, 0.0f);
      continue;
    }
    // Partition k pairs with the spectrum of the block k blocks ago.
    TermPointers x, h;
    for (int k = 0; k < ir.shortPartitionCount; ++k) {
      const std::size_t input = shortEntry(ch, (shortSlot_ - k + kShortPartitions) % kShortPartitions);
      const std::size_t partition = shortEntry(ch, k);
      x.re[k] = shortRingRe_.data() + input;
      x.im[k] = shortRingIm_.data() + input;
      h.re[k] = ir.shortSpectraRe.data() + partition;
      h.im[k] = ir.shortSpectraIm.data() + partition;
    }
    clear(shortAccumulatorRe_);
    clear(shortAccumulatorIm_);
    kernels_.multiplyAccumulateTerms(x.re, x.im, h.re, h.im, ir.shortPartitionCount, shortAccumulatorRe_.data(),
                                     shortAccumulatorIm_.data(), kShortBins);
    shortFft_.inverse(shortAccumulatorRe_.data(), shortAccumulatorIm_.data(), shortScratch_.data());
    std::copy_n(shortScratch_.data() + kBlockSize, kBlockSize, output);
  }
}

void ConvolutionEngine::takePending() {
  // Pairs with the worker's publishing exchange: the spectra are complete.
  PreparedIr* taken = pendingIr_.exchange(nullptr);
  if (taken == nullptr) return;
  taken->state.store(PreparedIrState::InUse, std::memory_order_release);
  nextIr_ = taken;
  phase_ = SwitchPhase::Warming;
  clearLongAccumulators(next_);
}

void ConvolutionEngine::completeSwitch() {
  // Our last reads of the old spectra happen before the worker may refill it.
  if (!currentIr_->isStatic) currentIr_->state.store(PreparedIrState::Free, std::memory_order_release);
  currentIr_ = nextIr_;
  nextIr_ = nullptr;
}

void ConvolutionEngine::clearLongAccumulators(Role& role) {
  clear(role.longAccumulatorRe);
  clear(role.longAccumulatorIm);
}

}  // namespace tessary
