#include "engine/prepared_ir.h"

#include <algorithm>

namespace tessary {

PreparedIr::PreparedIr()
    : shortSpectraRe(kShortSpectraSize),
      shortSpectraIm(kShortSpectraSize),
      middleSpectraRe(kMiddleSpectraSize),
      middleSpectraIm(kMiddleSpectraSize),
      longSpectraRe(kLongSpectraSize),
      longSpectraIm(kLongSpectraSize) {}

namespace {

// One stage's share of the IR: partitions of `partitionSize` samples from
// IR sample `start` on, each zero-padded to twice its size and transformed.
struct StageCut {
  RealFft& fft;
  int partitionSize;
  int partitions;  // per channel, as the spectra are laid out
  int start;
  float scale;
  float* re;
  float* im;
};

// Partitions needed for IR samples start .. usable − 1, at most `partitions`.
int partitionsNeeded(int usable, int start, int partitionSize, int partitions) {
  if (usable <= start) return 0;
  return std::min((usable - start + partitionSize - 1) / partitionSize, partitions);
}

void cutStage(const StageCut& cut, int count, std::array<const float*, kChannels> channels, int usable,
              float* frame) {
  const int bins = cut.partitionSize + 1;
  for (int c = 0; c < kChannels; ++c) {
    for (int k = 0; k < count; ++k) {
      std::fill(frame, frame + 2 * cut.partitionSize, 0.0f);
      const int start = cut.start + cut.partitionSize * k;
      for (int i = 0; i < cut.partitionSize && start + i < usable; ++i)
        frame[i] = channels[c][start + i] * cut.scale;
      const std::size_t entry =
          static_cast<std::size_t>(c * cut.partitions + k) * static_cast<std::size_t>(bins);
      cut.fft.forward(frame, cut.re + entry, cut.im + entry);
    }
  }
}

}  // namespace

void prepareIr(PartitionPreparer& context, PreparedIr& target, std::array<const float*, kChannels> channels,
               int length) {
  const int usable = length >= 1 ? std::min(length, kMaxIrLength) : 0;
  target.shortPartitionCount = partitionsNeeded(usable, 0, kBlockSize, kShortPartitions);
  target.middlePartitionCount =
      partitionsNeeded(usable, kMiddleStart, kMiddlePartitionSize, kMiddlePartitions);
  target.longPartitionCount = partitionsNeeded(usable, kLongStart, kLongPartitionSize, kLongPartitions);
  float* frame = context.frame.data();
  cutStage({context.shortFft, kBlockSize, kShortPartitions, 0, kShortScale, target.shortSpectraRe.data(),
            target.shortSpectraIm.data()},
           target.shortPartitionCount, channels, std::min(usable, kMiddleStart), frame);
  cutStage({context.middleFft, kMiddlePartitionSize, kMiddlePartitions, kMiddleStart, kMiddleScale,
            target.middleSpectraRe.data(), target.middleSpectraIm.data()},
           target.middlePartitionCount, channels, std::min(usable, kLongStart), frame);
  cutStage({context.longFft, kLongPartitionSize, kLongPartitions, kLongStart, kLongScale,
            target.longSpectraRe.data(), target.longSpectraIm.data()},
           target.longPartitionCount, channels, usable, frame);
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
