#pragma once

#include <bit>
#include <cstdint>

namespace tessary {

// Any thread, no allocation: true when every sample is +0 or −0 (only the
// sign bit may be set), the silence whose work can be skipped exactly.
inline bool isSilent(const float* samples, int count) {
  // The sign bits are dropped once at the end: a shift distributes over or.
  std::uint32_t bits = 0;
#pragma GCC unroll 4
  for (int i = 0; i < count; ++i) bits |= std::bit_cast<std::uint32_t>(samples[i]);
  return (bits << 1) == 0;
}

}  // namespace tessary
