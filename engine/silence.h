#pragma once

#include <bit>
#include <cstdint>

namespace tessary {

// Any thread, no allocation: true when every sample is +0 or −0 (only the
// sign bit may be set), the silence whose work can be skipped exactly.
inline bool isSilent(const float* samples, int count) {
  // In chunks, so that sound (nearly always loud from its first samples) is
  // told after one; the sign bits are dropped once per chunk, since a shift
  // distributes over or.
  constexpr int kChunk = 32;
  int i = 0;
  for (; i + kChunk <= count; i += kChunk) {
    std::uint32_t bits = 0;
    for (int j = 0; j < kChunk; ++j) bits |= std::bit_cast<std::uint32_t>(samples[i + j]);
    if ((bits << 1) != 0) return false;
  }
  std::uint32_t bits = 0;
  for (; i < count; ++i) bits |= std::bit_cast<std::uint32_t>(samples[i]);
  return (bits << 1) == 0;
}

// Any thread, no allocation: the index of the first sample that is neither +0 nor
// −0, or `count` when there is none.
inline int firstSound(const float* samples, int count) {
  constexpr int kChunk = 32;
  int i = 0;
  while (i + kChunk <= count && isSilent(samples + i, kChunk)) i += kChunk;
  for (; i < count; ++i)
    if ((std::bit_cast<std::uint32_t>(samples[i]) << 1) != 0) return i;
  return count;
}

}  // namespace tessary
