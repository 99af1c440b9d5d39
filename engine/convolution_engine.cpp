#include "engine/convolution_engine.h"

#include "engine/silence.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace tessary {

namespace {

// Long partitions summed ahead of time, spread over the blocks of a frame;
// partition 0 waits for the newest input spectrum at the frame boundary.
int spreadShare(const PreparedIr& ir) { return std::max(ir.longPartitionCount - 1, 0); }

void clear(std::vector<float>& buffer) { std::fill(buffer.begin(), buffer.end(), 0.0f); }

// Marks one ring entry, keeping the channel's count of entries with sound.
template <std::size_t n>
void markRingEntry(std::array<bool, n>& silentFlags, int& sounding, int slot, bool silent) {
  bool& flag = silentFlags[static_cast<std::size_t>(slot)];
  sounding += static_cast<int>(flag) - static_cast<int>(silent);
  flag = silent;
}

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

// One stage of one channel as its terms are read: the input spectra ring with
// its silence flags, and an IR's partitions of that stage.
struct StageView {
  const float* ringRe;
  const float* ringIm;
  const bool* ringSilent;  // per ring entry of this channel
  bool allSounding;        // no entry is silent: the flags need no reading
  const float* irRe;
  const float* irIm;
  int partitions;  // ring entries and IR partitions per channel
  int bins;
};

// Partition k pairs with the ring entry k entries before `newest`. Collects
// partitions first .. end − 1 of `channel`, leaving out those whose input
// spectrum is silent (their terms add exactly zero); returns how many remain.
int gatherTerms(const StageView& stage, int channel, int newest, int first, int end, TermPointers& x,
                TermPointers& h) {
  int terms = 0;
  // No division: 32-bit ARMv7 has none, and calls a routine for each.
  int slot = newest - first;
  if (slot < 0) slot += stage.partitions;
  for (int k = first; k < end; ++k, slot = slot == 0 ? stage.partitions - 1 : slot - 1) {
    if (!stage.allSounding && stage.ringSilent[slot]) continue;
    const std::size_t input = static_cast<std::size_t>(channel * stage.partitions + slot) * stage.bins;
    const std::size_t partition = static_cast<std::size_t>(channel * stage.partitions + k) * stage.bins;
    x.re[terms] = stage.ringRe + input;
    x.im[terms] = stage.ringIm + input;
    h.re[terms] = stage.irRe + partition;
    h.im[terms] = stage.irIm + partition;
    ++terms;
  }
  return terms;
}

}  // namespace

ConvolutionEngine::ConvolutionEngine(const simd::Kernels& kernels)
    : shortFft_(kShortFftSize, kernels),
      longFft_(kLongFftSize, kernels),
      silentIr_(PreparedIr::NoSpectra{}),
      kernels_(kernels) {
  // Built without spectra rather than freed after: memory once touched and
  // freed stays resident in the allocator's heap.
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
    role->longOutputSilent.fill(true);
    role->shortOutputSilent.fill(true);
  }
  // Every buffer is zero again, so everything is known silent.
  inputSilent_.fill(true);
  previousInputSilent_.fill(true);
  for (auto& channel : shortRingSilent_) channel.fill(true);
  for (auto& channel : longRingSilent_) channel.fill(true);
  shortRingSounding_.fill(0);
  longRingSounding_.fill(0);
  previousHalfSilent_.fill(true);
  currentHalfSilent_.fill(true);
  outputSilent_.fill(true);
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

void ConvolutionEngine::processBlock(bool inputKnownSilent) {
  for (int ch = 0; ch < kChannels; ++ch)
    inputSilent_[ch] =
        silenceSkipping_ && (inputKnownSilent || isSilent(inputBlock_.data() + ch * kBlockSize, kBlockSize));

  takeShortInput();

  // Long-stage input: collect the frame's current half. Until this frame writes
  // it, the current half still holds what the last slide copied from it, which
  // is silent where the first half is: a silent block need not be written there.
  for (int ch = 0; ch < kChannels; ++ch) {
    if (!(inputSilent_[ch] && previousHalfSilent_[ch]))
      std::copy_n(inputBlock_.data() + ch * kBlockSize, kBlockSize,
                  longFrames_.data() + ch * kLongFftSize + kFrameSize + kBlockSize * blockCount_);
    currentHalfSilent_[ch] = currentHalfSilent_[ch] && inputSilent_[ch];
  }

  // This block's share of the long sums over past frames.
  if (phase_ == SwitchPhase::Idle || phase_ == SwitchPhase::Warming)
    accumulateSpread(*currentIr_, current_, blockCount_);
  if (nextIr_ != nullptr && (phase_ == SwitchPhase::Warming || phase_ == SwitchPhase::Crossfading))
    accumulateSpread(*nextIr_, next_, blockCount_);

  if (++blockCount_ == kBlocksPerFrame) endFrame();

  runShortStage(*currentIr_, current_);
  if (phase_ == SwitchPhase::Crossfading) runShortStage(*nextIr_, next_);
  writeOutput();

  shortSlot_ = (shortSlot_ + 1) % kShortPartitions;
}

void ConvolutionEngine::takeShortInput() {
  // Slide each channel's 256-sample frame by one block and transform it. A
  // frame of two silent blocks is left as it is: its second half, the block
  // the next frame starts with, already holds zeros.
  for (int ch = 0; ch < kChannels; ++ch) {
    const bool silent = inputSilent_[ch] && previousInputSilent_[ch];
    previousInputSilent_[ch] = inputSilent_[ch];
    markRingEntry(shortRingSilent_[ch], shortRingSounding_[ch], shortSlot_, silent);
    if (silent) continue;
    float* frame = shortFrames_.data() + ch * kShortFftSize;
    std::copy(frame + kBlockSize, frame + kShortFftSize, frame);
    std::copy_n(inputBlock_.data() + ch * kBlockSize, kBlockSize, frame + kBlockSize);
    shortFft_.forward(frame, shortRingRe_.data() + shortEntry(ch, shortSlot_),
                      shortRingIm_.data() + shortEntry(ch, shortSlot_));
    ++spectralWork_;
  }
}

void ConvolutionEngine::endFrame() {
  blockCount_ = 0;
  ChannelFlags frameSilent{};
  for (int ch = 0; ch < kChannels; ++ch) {
    frameSilent[ch] = previousHalfSilent_[ch] && currentHalfSilent_[ch];
    markRingEntry(longRingSilent_[ch], longRingSounding_[ch], longSlot_, frameSilent[ch]);
    if (frameSilent[ch]) continue;
    longFft_.forward(longFrames_.data() + ch * kLongFftSize, longRingRe_.data() + longEntry(ch, longSlot_),
                     longRingIm_.data() + longEntry(ch, longSlot_));
    ++spectralWork_;
  }
  advanceSwitch();
  // Slide the long frames by one frame; one of two silent halves holds zeros
  // already where the slide would put them.
  for (int ch = 0; ch < kChannels; ++ch) {
    if (!frameSilent[ch]) {
      float* frame = longFrames_.data() + ch * kLongFftSize;
      std::copy(frame + kFrameSize, frame + kLongFftSize, frame);
    }
    previousHalfSilent_[ch] = currentHalfSilent_[ch];
    currentHalfSilent_[ch] = true;
  }
  longSlot_ = (longSlot_ + 1) % kLongPartitions;
}

void ConvolutionEngine::advanceSwitch() {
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
      std::swap(current_.accumulatorEmpty, next_.accumulatorEmpty);
      std::swap(current_.longOutputSilent, next_.longOutputSilent);
      completeSwitch();
      phase_ = SwitchPhase::Idle;
      break;
  }
}

void ConvolutionEngine::writeOutput() {
  // The long output of the last frame is read in 16 slices of one block.
  const bool crossfading = phase_ == SwitchPhase::Crossfading;
  const int slice = kBlockSize * blockCount_;
  for (int ch = 0; ch < kChannels; ++ch) {
    float* out = outputBlock_.data() + ch * kBlockSize;
    const bool currentSilent = current_.shortOutputSilent[ch] && current_.longOutputSilent[ch];
    if (currentSilent && (!crossfading || (next_.shortOutputSilent[ch] && next_.longOutputSilent[ch]))) {
      silenceOutput(out, kBlockSize, outputSilent_[ch]);
      continue;
    }
    outputSilent_[ch] = false;
    const float* shortCurrent = current_.shortOutput.data() + ch * kBlockSize;
    const float* longCurrent = current_.longOutput.data() + ch * kFrameSize + slice;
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
}

void ConvolutionEngine::accumulateSpread(const PreparedIr& ir, Role& role, int blockInFrame) {
  const int share = spreadShare(ir);
  const int first = 1 + share * blockInFrame / kBlocksPerFrame;
  const int end = std::min(1 + share * (blockInFrame + 1) / kBlocksPerFrame, ir.longPartitionCount);
  if (end <= first) return;
  // The channels have accumulators of their own, so each takes all its terms
  // in one pass.
  for (int ch = 0; ch < kChannels; ++ch) {
    if (longRingSounding_[ch] == 0) continue;
    const StageView stage{longRingRe_.data(),
                          longRingIm_.data(),
                          longRingSilent_[ch].data(),
                          longRingSounding_[ch] == kLongPartitions,
                          ir.longSpectraRe.data(),
                          ir.longSpectraIm.data(),
                          kLongPartitions,
                          kLongBins};
    TermPointers x, h;
    const int terms = gatherTerms(stage, ch, longSlot_, first, end, x, h);
    if (terms == 0) continue;
    const std::size_t sums = static_cast<std::size_t>(ch) * kLongBins;
    kernels_.multiplyAccumulateTerms(x.re, x.im, h.re, h.im, terms, role.longAccumulatorRe.data() + sums,
                                     role.longAccumulatorIm.data() + sums, kLongBins);
    role.accumulatorEmpty[ch] = false;
    spectralWork_ += static_cast<std::uint64_t>(terms);
  }
}

void ConvolutionEngine::finishLongStage(const PreparedIr& ir, Role& role) {
  for (int ch = 0; ch < kChannels; ++ch) {
    float* sumsRe = role.longAccumulatorRe.data() + ch * kLongBins;
    float* sumsIm = role.longAccumulatorIm.data() + ch * kLongBins;
    float* output = role.longOutput.data() + ch * kFrameSize;
    if (ir.longPartitionCount >= 1 && !longRingSilent_[ch][longSlot_]) {
      const std::size_t input = longEntry(ch, longSlot_);
      const std::size_t partition = longEntry(ch, 0);
      kernels_.multiplyAccumulate(longRingRe_.data() + input, longRingIm_.data() + input,
                                  ir.longSpectraRe.data() + partition, ir.longSpectraIm.data() + partition,
                                  sumsRe, sumsIm, kLongBins);
      role.accumulatorEmpty[ch] = false;
      ++spectralWork_;
    }
    // Without a term the sums are zero, and so is their transform.
    if (ir.longPartitionCount < 1 || role.accumulatorEmpty[ch]) {
      silenceOutput(output, kFrameSize, role.longOutputSilent[ch]);
    } else {
      longFft_.inverse(sumsRe, sumsIm, longScratch_.data());
      std::copy_n(longScratch_.data() + kFrameSize, kFrameSize, output);
      role.longOutputSilent[ch] = false;
      ++spectralWork_;
    }
    if (!role.accumulatorEmpty[ch]) {
      std::fill_n(sumsRe, kLongBins, 0.0f);
      std::fill_n(sumsIm, kLongBins, 0.0f);
      role.accumulatorEmpty[ch] = true;
    }
  }
}

void ConvolutionEngine::runShortStage(const PreparedIr& ir, Role& role) {
  for (int ch = 0; ch < kChannels; ++ch) {
    float* output = role.shortOutput.data() + ch * kBlockSize;
    if (shortRingSounding_[ch] == 0) {
      silenceOutput(output, kBlockSize, role.shortOutputSilent[ch]);
      continue;
    }
    const StageView stage{shortRingRe_.data(),
                          shortRingIm_.data(),
                          shortRingSilent_[ch].data(),
                          shortRingSounding_[ch] == kShortPartitions,
                          ir.shortSpectraRe.data(),
                          ir.shortSpectraIm.data(),
                          kShortPartitions,
                          kShortBins};
    TermPointers x, h;
    const int terms = gatherTerms(stage, ch, shortSlot_, 0, ir.shortPartitionCount, x, h);
    if (terms == 0) {
      silenceOutput(output, kBlockSize, role.shortOutputSilent[ch]);
      continue;
    }
    clear(shortAccumulatorRe_);
    clear(shortAccumulatorIm_);
    kernels_.multiplyAccumulateTerms(x.re, x.im, h.re, h.im, terms, shortAccumulatorRe_.data(),
                                     shortAccumulatorIm_.data(), kShortBins);
    shortFft_.inverse(shortAccumulatorRe_.data(), shortAccumulatorIm_.data(), shortScratch_.data());
    std::copy_n(shortScratch_.data() + kBlockSize, kBlockSize, output);
    role.shortOutputSilent[ch] = false;
    spectralWork_ += static_cast<std::uint64_t>(terms) + 1;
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
  role.accumulatorEmpty.fill(true);
}

void ConvolutionEngine::silenceOutput(float* output, int length, bool& silent) {
  if (!silent) std::fill_n(output, length, 0.0f);
  silent = true;
}

}  // namespace tessary
