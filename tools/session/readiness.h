#pragma once
// Letting a plug-in get ready before an offline render, for plug-ins that do not
// ask the host's process level (Tessary asks, hears "offline" and has its IRs built
// when resume returns). An effect that builds its IRs on a thread of its own would
// otherwise start the render, which runs much faster than real time, while it still
// convolves with silence. So the host plays silence at real-time pace until the
// slots' wave parameters (a level overview written after an IR is shaped) have been
// written and have settled, then long enough for the engine to take the new IR at a
// frame boundary and crossfade to it, and finally suspends and resumes the effect,
// which clears the silence's history but keeps the IR.

#include <cstdint>
#include <vector>

#include "tools/session/plugin_host.h"

namespace tessary {

struct ReadinessReport {
  bool hasWaveParameters = false;  // false: any other effect, nothing to wait for
  bool wavesWritten = false;       // the worker wrote the overview in time
  double waitedSeconds = 0.0;
};

// Indices of parameters named like "A Wave 01": a slot letter, " Wave " and digits.
std::vector<int32_t> waveParameters(PluginHost& plugin);

// Runs the pre-roll on a resumed plug-in and leaves it suspended and resumed again.
// At most `maxWaitSeconds` of real time are spent waiting for the wave parameters;
// 0 skips the wait and the pre-roll. With `forgetStoredWaves` the wave values a
// loaded state brought along are cleared first, so only the worker's own count.
// Called from the tool's main thread, which acts as the host's audio thread here.
ReadinessReport letPluginGetReady(PluginHost& plugin, double sampleRate, int32_t blockSize,
                                  double maxWaitSeconds, bool forgetStoredWaves);

}  // namespace tessary
