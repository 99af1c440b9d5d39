#pragma once

// Fixed sizes of the three-stage partitioned convolution. Everything the audio
// thread touches is sized from these at construction.

namespace tessary {

// The engine runs on blocks of this many samples per channel.
inline constexpr int kBlockSize = 128;
// IR switches and crossfades run on frames of 16 blocks.
inline constexpr int kBlocksPerFrame = 16;
inline constexpr int kFrameSize = kBlockSize * kBlocksPerFrame;  // 2048

inline constexpr int kChannels = 2;

// Short stage: 128-sample partitions, overlap-save on 256-point frames, all of
// its work in the block whose output it is.
inline constexpr int kShortFftSize = 2 * kBlockSize;      // 256
inline constexpr int kShortBins = kShortFftSize / 2 + 1;  // 129
inline constexpr int kShortPartitions = 7;
inline constexpr int kShortCoverage = kShortPartitions * kBlockSize;  // 896 IR samples

// The spread stages. A stage of partition size P collects P input samples (a
// period), then spreads the transform, multiply-accumulate and inverse of that
// period evenly over the P / 128 blocks of the next period; its output is first
// heard in the last of them. Output of a period ending at time T starts at
// T + P − 128, so the stage starts at IR sample 2P − 128, exactly where the
// stage before it ends.
inline constexpr int kMiddlePartitionSize = 512;
inline constexpr int kMiddleBlocks = kMiddlePartitionSize / kBlockSize;  // 4
inline constexpr int kMiddleFftSize = 2 * kMiddlePartitionSize;          // 1024
inline constexpr int kMiddleBins = kMiddleFftSize / 2 + 1;               // 513
inline constexpr int kMiddlePartitions = 6;
inline constexpr int kMiddleStart = kShortCoverage;                                         // 896
inline constexpr int kLongStart = kMiddleStart + kMiddlePartitions * kMiddlePartitionSize;  // 3968

inline constexpr int kLongPartitionSize = kFrameSize;
inline constexpr int kLongBlocks = kBlocksPerFrame;     // 16
inline constexpr int kLongFftSize = 2 * kFrameSize;     // 4096
inline constexpr int kLongBins = kLongFftSize / 2 + 1;  // 2049
inline constexpr int kLongPartitions = 69;

// Longest IR per channel, and the tail the plug-in reports to hosts.
inline constexpr int kMaxIrLength = 144000;
inline constexpr int kReportedTail = kMaxIrLength + kFrameSize;  // 146048
static_assert(kMiddleStart == 2 * kMiddlePartitionSize - kBlockSize);
static_assert(kLongStart == 2 * kLongPartitionSize - kBlockSize);
static_assert(kBlocksPerFrame % kMiddleBlocks == 0);
static_assert(kLongStart + kLongPartitions * kLongPartitionSize >= kMaxIrLength);
static_assert(kLongStart + (kLongPartitions - 1) * kLongPartitionSize < kMaxIrLength);

// Spectrum sets: entry (channel × partitions + partition) × bins + bin.
inline constexpr int kShortSpectraSize = kChannels * kShortPartitions * kShortBins;     // 1806
inline constexpr int kMiddleSpectraSize = kChannels * kMiddlePartitions * kMiddleBins;  // 6156
inline constexpr int kLongSpectraSize = kChannels * kLongPartitions * kLongBins;        // 282762

// Unit gain through the unscaled transforms: IR partitions are scaled by 1/N.
inline constexpr float kShortScale = 1.0f / kShortFftSize;    // 0.00390625
inline constexpr float kMiddleScale = 1.0f / kMiddleFftSize;  // 0.0009765625
inline constexpr float kLongScale = 1.0f / kLongFftSize;      // 0.000244140625

}  // namespace tessary
