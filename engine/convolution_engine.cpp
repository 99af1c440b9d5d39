#include "engine/convolution_engine.h"

#include "engine/silence.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace tessary {

namespace {

void clear(std::vector<float>& buffer) { std::fill(buffer.begin(), buffer.end(), 0.0f); }

std::size_t shortEntry(int channel, int slot) {
  return static_cast<std::size_t>(channel * kShortPartitions + slot) * kShortBins;
}

// Whether a role works on a spread stage of `blocks` blocks per period in
// the block `blockInFrame` (0: the block that completes a frame). A period's
// work runs over the blocks after it and is heard from its last one, so the
// next IR starts on the period whose result the crossfade frame first hears,
// and the current IR stops after the last one it still plays. The warm-up's
// first frame, where the current IR's long stage still runs in full, carries
// the next IR's long-stage terms but partition 0's for the frame after it.
bool currentWorks(SwitchPhase phase, int blockInFrame, int blocks) {
  return phase != SwitchPhase::Crossfading || blockInFrame <= kBlocksPerFrame - blocks;
}

bool nextWorks(SwitchPhase phase, int warmingFrame, int blockInFrame, int blocks) {
  return phase == SwitchPhase::Crossfading ||
         (phase == SwitchPhase::Warming && warmingFrame == 1 && blockInFrame > kBlocksPerFrame - blocks);
}

bool nextAhead(SwitchPhase phase, int warmingFrame, int blockInFrame, int blocks) {
  // The boundary block already counts as the warm-up's second frame.
  return blocks == kBlocksPerFrame && phase == SwitchPhase::Warming &&
         (warmingFrame == 0 ? blockInFrame > 0 : blockInFrame == 0);
}

}  // namespace

ConvolutionEngine::ConvolutionEngine(const simd::Kernels& kernels)
    : shortFft_(kShortFftSize, kernels),
      silentIr_(PreparedIr::NoSpectra{}),
      middle_(kMiddlePartitionSize, kMiddlePartitions, kernels),
      long_(kLongPartitionSize, kLongPartitions, kernels),
      kernels_(kernels) {
  // Built without spectra rather than freed after: memory once touched and
  // freed stays resident in the allocator's heap.
  silentIr_.isStatic = true;
  silentIr_.state.store(PreparedIrState::InUse, std::memory_order_relaxed);
  currentIr_ = &silentIr_;
  bindSpectra(currentRole_, currentIr_);
  reset();
}

void ConvolutionEngine::reset() {
  // The block adapter stores samples between blocks.
  clear(inputBlock_);
  // Only a processed block writes the rest: a reset again before one (the effect
  // resets at the first sound after silence) finds them zero and spares a few
  // megabytes of stores on the audio thread.
  if (!buffersZero_) {
    for (std::vector<float>* buffer : {&shortFrames_, &shortRingRe_, &shortRingIm_, &outputBlock_})
      clear(*buffer);
    for (ShortOutput& output : shortOutputs_) clear(output.samples);
    middle_.reset();
    long_.reset();
    buffersZero_ = true;
  }
  for (ShortOutput& output : shortOutputs_) output.silent.fill(true);
  // Every buffer is zero again, so everything is known silent.
  inputSilent_.fill(true);
  previousInputSilent_.fill(true);
  for (auto& channel : shortRingSilent_) channel.fill(true);
  shortRingSounding_.fill(0);
  outputSilent_.fill(true);
  shortSlot_ = 0;
  blockCount_ = 0;
  blockPosition_ = 0;
  asleep_ = false;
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
  buffersZero_ = false;
  for (int ch = 0; ch < kChannels; ++ch)
    inputSilent_[ch] =
        silenceSkipping_ && (inputKnownSilent || isSilent(inputBlock_.data() + ch * kBlockSize, kBlockSize));

  const bool silent = inputSilent_[0] && inputSilent_[1];
  // Asleep, the short stage's slide and flags would stay as they are.
  if (!(asleep_ && silent)) takeShortInput();
  if (++blockCount_ == kBlocksPerFrame) {
    blockCount_ = 0;
    advanceSwitch();
  }
  if (asleep_ && silent && phase_ == SwitchPhase::Idle) {
    middle_.sleepBlock();
    long_.sleepBlock();
    shortSlot_ = shortSlot_ + 1 == kShortPartitions ? 0 : shortSlot_ + 1;
    return;
  }
  runSpreadStages();

  runShortStage(*currentIr_, shortOutputs_[static_cast<std::size_t>(currentRole_)]);
  if (phase_ == SwitchPhase::Crossfading)
    runShortStage(*nextIr_, shortOutputs_[static_cast<std::size_t>(currentRole_ ^ 1)]);
  writeOutput();

  shortSlot_ = shortSlot_ + 1 == kShortPartitions ? 0 : shortSlot_ + 1;
  const ShortOutput& shortOutput = shortOutputs_[static_cast<std::size_t>(currentRole_)];
  asleep_ = silent && phase_ == SwitchPhase::Idle && outputSilent_[0] && outputSilent_[1] &&
            shortRingSounding_[0] == 0 && shortRingSounding_[1] == 0 && shortOutput.silent[0] &&
            shortOutput.silent[1] && middle_.asleep() && long_.asleep();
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

void ConvolutionEngine::advanceSwitch() {
  switch (phase_) {
    case SwitchPhase::Idle:
      takePending();
      break;
    case SwitchPhase::Warming:
      if (warmingFrame_ == 0)
        warmingFrame_ = 1;
      else
        phase_ = SwitchPhase::Crossfading;
      break;
    case SwitchPhase::Crossfading:
      // The next IR's outputs become the current ones.
      currentRole_ ^= 1;
      completeSwitch();
      phase_ = SwitchPhase::Idle;
      break;
  }
}

void ConvolutionEngine::runSpreadStages() {
  const int next = currentRole_ ^ 1;
  SpreadStage* stages[2] = {&middle_, &long_};
  for (int s = 0; s < 2; ++s) {
    SpreadStage& stage = *stages[s];
    std::array<const StageSpectra*, SpreadStage::kRoles> working{}, ahead{};
    if (currentWorks(phase_, blockCount_, stage.blocks())) working[currentRole_] = &spectra_[s][currentRole_];
    if (nextIr_ != nullptr && nextWorks(phase_, warmingFrame_, blockCount_, stage.blocks()))
      working[next] = &spectra_[s][next];
    if (nextIr_ != nullptr && nextAhead(phase_, warmingFrame_, blockCount_, stage.blocks()))
      ahead[next] = &spectra_[s][next];
    stage.processBlock(inputBlock_.data(), inputSilent_, working, ahead);
  }
}

void ConvolutionEngine::bindSpectra(int role, const PreparedIr* ir) {
  spectra_[0][role] = {ir->middleSpectraRe.data(), ir->middleSpectraIm.data(), ir->middlePartitionCount};
  spectra_[1][role] = {ir->longSpectraRe.data(), ir->longSpectraIm.data(), ir->longPartitionCount};
}

bool ConvolutionEngine::roleSilent(int role, int channel) const {
  return shortOutputs_[static_cast<std::size_t>(role)].silent[static_cast<std::size_t>(channel)] &&
         middle_.outputSilent(role, channel) && long_.outputSilent(role, channel);
}

void ConvolutionEngine::writeOutput() {
  // The crossfade runs over the 16 blocks of a frame, the boundary block first.
  const bool crossfading = phase_ == SwitchPhase::Crossfading;
  const int slice = kBlockSize * blockCount_;
  const int current = currentRole_;
  const int next = currentRole_ ^ 1;
  for (int ch = 0; ch < kChannels; ++ch) {
    float* out = outputBlock_.data() + ch * kBlockSize;
    if (roleSilent(current, ch) && (!crossfading || roleSilent(next, ch))) {
      silenceOutput(out, kBlockSize, outputSilent_[ch]);
      continue;
    }
    outputSilent_[ch] = false;
    const float* shortCurrent =
        shortOutputs_[static_cast<std::size_t>(current)].samples.data() + ch * kBlockSize;
    const float* middleCurrent = middle_.output(current, ch);
    const float* longCurrent = long_.output(current, ch);
    if (!crossfading) {
      for (int i = 0; i < kBlockSize; ++i) out[i] = shortCurrent[i] + middleCurrent[i] + longCurrent[i];
      continue;
    }
    const float* shortNext = shortOutputs_[static_cast<std::size_t>(next)].samples.data() + ch * kBlockSize;
    const float* middleNext = middle_.output(next, ch);
    const float* longNext = long_.output(next, ch);
    for (int i = 0; i < kBlockSize; ++i) {
      const float a = shortCurrent[i] + middleCurrent[i] + longCurrent[i];
      const float b = shortNext[i] + middleNext[i] + longNext[i];
      // Linear over the frame: 1/2048 at its first sample, 1 at its last.
      const float weight = static_cast<float>(static_cast<unsigned>(slice + i + 1)) * (1.0f / kFrameSize);
      out[i] = std::fma(weight, b - a, a);
    }
  }
}

void ConvolutionEngine::runShortStage(const PreparedIr& ir, ShortOutput& result) {
  for (int ch = 0; ch < kChannels; ++ch) {
    float* output = result.samples.data() + ch * kBlockSize;
    bool& silent = result.silent[static_cast<std::size_t>(ch)];
    if (shortRingSounding_[ch] == 0) {
      silenceOutput(output, kBlockSize, silent);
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
      silenceOutput(output, kBlockSize, silent);
      continue;
    }
    clear(shortAccumulatorRe_);
    clear(shortAccumulatorIm_);
    kernels_.multiplyAccumulateTerms(x.re, x.im, h.re, h.im, terms, shortAccumulatorRe_.data(),
                                     shortAccumulatorIm_.data(), kShortBins);
    shortFft_.inverse(shortAccumulatorRe_.data(), shortAccumulatorIm_.data(), shortScratch_.data());
    std::copy_n(shortScratch_.data() + kBlockSize, kBlockSize, output);
    silent = false;
    spectralWork_ += static_cast<std::uint64_t>(terms) + 1;
  }
}

void ConvolutionEngine::takePending() {
  // Pairs with the worker's publishing exchange: the spectra are complete.
  PreparedIr* taken = pendingIr_.exchange(nullptr);
  if (taken == nullptr) return;
  taken->state.store(PreparedIrState::InUse, std::memory_order_release);
  nextIr_ = taken;
  bindSpectra(currentRole_ ^ 1, taken);
  phase_ = SwitchPhase::Warming;
  warmingFrame_ = 0;
}

void ConvolutionEngine::completeSwitch() {
  // Our last reads of the old spectra happen before the worker may refill it.
  if (!currentIr_->isStatic) currentIr_->state.store(PreparedIrState::Free, std::memory_order_release);
  currentIr_ = nextIr_;
  nextIr_ = nullptr;
  bindSpectra(currentRole_, currentIr_);
}

void ConvolutionEngine::silenceOutput(float* output, int length, bool& silent) {
  if (!silent) std::fill_n(output, length, 0.0f);
  silent = true;
}

}  // namespace tessary
