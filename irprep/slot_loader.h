#pragma once
// Turning a library entry into a slot's raw stereo IR at the current sample
// rate: built-ins are synthesised, WAVE files decoded, folded to two channels,
// cut to six seconds and resampled. Every raw IR then loses its silent tail and
// is brought to one fixed energy, so slots compare by shape, not by level.

#include <atomic>
#include <vector>

#include "irprep/slot_state.h"
#include "library/catalogue.h"

namespace tessary {

// Longest stretch of a file that is used, in seconds at either rate.
inline constexpr double kMaxFileIrSeconds = 6.0;
// The tail trim stops here: a raw IR is never made shorter than this.
inline constexpr int kMinRawIrLength = 64;
// Tail samples quieter than this fraction of the peak are trimmed.
inline constexpr float kTailThreshold = 0.0005f;
// L2 norm of each channel after loading.
inline constexpr float kRawIrNorm = 0.5f;
// Twice the highest rate audio hardware runs at. Above it (a host's mistake)
// the slot stays empty: synthesising or resampling seconds of IR at such a
// rate would take gigabytes, of which the engine keeps 144000 samples.
inline constexpr double kMaxLoadRate = 1536000.0;

// Replaces the slot's rawL and rawR with the IR of `entry` at `rate` Hz, both
// of one length; empty when there is no entry or its file cannot be read or
// decoded, or when the rate is not a number from 0 to kMaxLoadRate. Nothing
// else of the slot is touched. Returns false, with the slot empty, when `stop`
// was set before the load was done; it is polled between the load's steps, so
// that a stop never waits for a whole file to be decoded and resampled.
// Called from the worker thread; reads files and allocates, never on the audio
// thread. Throws std::bad_alloc when the IR does not fit in memory.
bool loadSlotIr(SlotState& slot, const IrEntry* entry, double rate, const std::atomic<bool>* stop = nullptr);

}  // namespace tessary
