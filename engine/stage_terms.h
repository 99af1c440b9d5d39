#pragma once

// How a stage finds the terms of its multiply-accumulate: the partitions of an
// IR paired with the ring of input spectra, leaving out silent entries.

#include <array>
#include <cstddef>

#include "engine/engine_constants.h"

namespace tessary {

// Per channel: true where a buffer holds nothing but zeros (of either sign).
using ChannelFlags = std::array<bool, kChannels>;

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
// Any thread; allocates nothing.
inline int gatherTerms(const StageView& stage, int channel, int newest, int first, int end, TermPointers& x,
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

// Marks one ring entry, keeping the channel's count of entries with sound.
template <std::size_t n>
void markRingEntry(std::array<bool, n>& silentFlags, int& sounding, int slot, bool silent) {
  bool& flag = silentFlags[static_cast<std::size_t>(slot)];
  sounding += static_cast<int>(flag) - static_cast<int>(silent);
  flag = silent;
}

}  // namespace tessary
