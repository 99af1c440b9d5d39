#pragma once
// Measuring the impulse response of a ready plug-in and reading its decay.

#include <optional>
#include <string>
#include <vector>

#include "tools/audio/audio_file.h"
#include "tools/audio/decay_analysis.h"
#include "tools/session/plugin_host.h"

namespace tessary {

struct ImpulseResponse {
  Audio audio;                  // the plug-in's answer to one full-scale sample, tail included
  std::vector<double> curveDb;  // energy decay curve of both channels
  DecayTime decay;
};

// Restarts the plug-in's signal and renders a unit impulse through it.
// Called from the tool's main thread, which acts as the host's audio thread here.
ImpulseResponse measureImpulseResponse(PluginHost& plugin, double sampleRate, int32_t blockSize);

// "2.41 s (T30)", "1.10 s (T20)" or "n/a" when the response does not decay 25 dB;
// "(T30, curved)" when T20 and T30 disagree, so the number is to be taken lightly;
// "not exponential" when the line fit would contradict the curve (DecayTime::exponential).
std::string decayText(const DecayTime& decay);

// The fitted line worth drawing over the curve: best(), unless the decay is not exponential.
std::optional<DecayFit> drawnFit(const DecayTime& decay);

// "2.60 s": where the energy decay curve is 60 dB down; "n/a" when it never is.
std::string sixtyDownText(const DecayTime& decay);

}  // namespace tessary
