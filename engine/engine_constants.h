#pragma once

// Fixed sizes of the two-stage partitioned convolution. Everything the audio
// thread touches is sized from these at construction.

namespace tessary {

// The engine runs on blocks of this many samples per channel.
inline constexpr int kBlockSize = 128;
// The long stage works on frames of 16 blocks.
inline constexpr int kBlocksPerFrame = 16;
inline constexpr int kFrameSize = kBlockSize * kBlocksPerFrame;  // 2048

inline constexpr int kChannels = 2;

// Short stage: 128-sample partitions, overlap-save on 256-point frames.
inline constexpr int kShortFftSize = 2 * kBlockSize;      // 256
inline constexpr int kShortBins = kShortFftSize / 2 + 1;  // 129
inline constexpr int kShortPartitions = 15;
inline constexpr int kShortCoverage = kShortPartitions * kBlockSize;  // 1920 IR samples

// Long stage: 2048-sample partitions, overlap-save on 4096-point frames. Its
// output for a frame is read back over the 15 blocks after the frame, so it
// starts exactly where the short stage ends.
inline constexpr int kLongFftSize = 2 * kFrameSize;     // 4096
inline constexpr int kLongBins = kLongFftSize / 2 + 1;  // 2049
inline constexpr int kLongPartitions = 70;

// Longest IR per channel, and the tail the plug-in reports to hosts.
inline constexpr int kMaxIrLength = 144000;
inline constexpr int kReportedTail = kMaxIrLength + kFrameSize;  // 146048
static_assert(kShortCoverage == kFrameSize - kBlockSize);
static_assert(kShortCoverage + kLongPartitions * kFrameSize >= kMaxIrLength);

// Spectrum sets: entry (channel × partitions + partition) × bins + bin.
inline constexpr int kShortSpectraSize = kChannels * kShortPartitions * kShortBins;  // 3870
inline constexpr int kLongSpectraSize = kChannels * kLongPartitions * kLongBins;     // 286860

// Unit gain through the unscaled transforms: IR partitions are scaled by 1/N.
inline constexpr float kShortScale = 1.0f / kShortFftSize;  // 0.00390625
inline constexpr float kLongScale = 1.0f / kLongFftSize;    // 0.000244140625

}  // namespace tessary
