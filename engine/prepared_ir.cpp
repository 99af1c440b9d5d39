#include "engine/prepared_ir.h"

#include <algorithm>

namespace tessary {

PreparedIr::PreparedIr()
    : shortSpectraRe(kShortSpectraSize),
      shortSpectraIm(kShortSpectraSize),
      longSpectraRe(kLongSpectraSize),
      longSpectraIm(kLongSpectraSize) {}

void prepareIr(PartitionPreparer& context, PreparedIr& target, std::array<const float*, kChannels> channels,
               int length) {
  const int usable = std::min(std::max(length, 0), kMaxIrLength);
  int shortCount = 0;
  int longCount = 0;
  if (length >= 1) {
    shortCount = std::min((usable + kBlockSize - 1) / kBlockSize, kShortPartitions);
    // Partitions of 2048 needed for samples 1920 .. usable − 1.
    longCount = length > kShortCoverage ? (usable + kBlockSize - 1) / kFrameSize : 0;
  }
  target.shortPartitionCount = shortCount;
  target.longPartitionCount = longCount;

  const int shortEnd = std::min(usable, kShortCoverage);
  float* shortFrame = context.shortFrame.data();
  float* longFrame = context.longFrame.data();
  for (int c = 0; c < kChannels; ++c) {
    const float* samples = channels[c];
    for (int k = 0; k < shortCount; ++k) {
      std::fill(shortFrame, shortFrame + kShortFftSize, 0.0f);
      for (int i = 0; i < kBlockSize && kBlockSize * k + i < shortEnd; ++i)
        shortFrame[i] = samples[kBlockSize * k + i] * kShortScale;
      const std::size_t entry = static_cast<std::size_t>(c * kShortPartitions + k) * kShortBins;
      context.shortFft.forward(shortFrame, target.shortSpectraRe.data() + entry,
                               target.shortSpectraIm.data() + entry);
    }
    for (int k = 0; k < longCount; ++k) {
      std::fill(longFrame, longFrame + kLongFftSize, 0.0f);
      const int start = kShortCoverage + kFrameSize * k;
      for (int i = 0; i < kFrameSize && start + i < usable; ++i)
        longFrame[i] = samples[start + i] * kLongScale;
      const std::size_t entry = static_cast<std::size_t>(c * kLongPartitions + k) * kLongBins;
      context.longFft.forward(longFrame, target.longSpectraRe.data() + entry,
                              target.longSpectraIm.data() + entry);
    }
  }
}

PreparedIr* claimPreparedIr(PreparedIrPool& pool, std::atomic<PreparedIr*>& pendingIr,
                            PreparedIr*& lastPublished) {
  for (PreparedIr& record : pool) {
    PreparedIrState expected = PreparedIrState::Free;
    // Acquire side of the engine's give-back: its last reads of the
    // spectra happen before we overwrite them.
    if (record.state.compare_exchange_strong(expected, PreparedIrState::Filling)) return &record;
  }
  // All busy: refill our own last record in place if the engine has not
  // taken it yet. Once it is out of pendingIr the engine can no longer see it.
  PreparedIr* mine = lastPublished;
  if (mine != nullptr && pendingIr.compare_exchange_strong(mine, nullptr)) {
    lastPublished->state.store(PreparedIrState::Filling, std::memory_order_relaxed);
    PreparedIr* reclaimed = lastPublished;
    lastPublished = nullptr;
    return reclaimed;
  }
  return nullptr;
}

void publishPreparedIr(PreparedIr& record, std::atomic<PreparedIr*>& pendingIr, PreparedIr*& lastPublished) {
  record.state.store(PreparedIrState::Published, std::memory_order_release);
  // The exchange releases the spectra to the engine's exchange at its take.
  PreparedIr* displaced = pendingIr.exchange(&record);
  if (displaced != nullptr) displaced->state.store(PreparedIrState::Free, std::memory_order_release);
  lastPublished = &record;
}

}  // namespace tessary
