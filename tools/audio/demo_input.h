#pragma once
// The dry signal `demo` plays through every program: a kick, a snare and a hat,
// then two plucked-string notes, followed by room for the reverb to ring.

#include "tools/audio/audio_file.h"

namespace tessary {

// Default length of the demo input.
constexpr double kDemoSeconds = 4.0;

// Mono, deterministic, peaking at -6 dBFS. Events sit at fixed fractions of
// `seconds`, so a short variant holds the same sounds, closer together.
Audio makeDemoInput(double sampleRate, double seconds = kDemoSeconds);

}  // namespace tessary
