#pragma once
// The offline render: feeds a stereo signal through a resumed plug-in in host
// blocks and collects its output, then lets the tail ring out.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "tools/audio/audio_file.h"
#include "tools/session/plugin_host.h"

namespace tessary {

// The tail ends when the output stays below this level (dBFS) ...
constexpr double kTailFloorDb = -90.0;
// ... for this long, or when the plug-in's tailSize is used up.
constexpr double kTailQuietSeconds = 1.0;
// Tail budget for plug-ins that report no tail size (0 means "unknown" in VST 2.4).
constexpr double kUnknownTailSeconds = 10.0;

struct RenderOptions {
  int32_t blockSize = 512;
  bool appendTail = true;
  // Told the finished fraction (0..1) now and then; may be empty.
  std::function<void(double)> progress;
};

// Mono input is fed to both plug-in inputs; the first two channels are used otherwise.
// The output has two channels at the input's rate: the input's length, the plug-in's
// latency removed, plus the tail cut after its last sample above the floor.
// Called from the tool's main thread, which acts as the host's audio thread here.
Audio renderThrough(PluginHost& plugin, const Audio& input, const RenderOptions& options);

// "rendered in 0.42 s, 85x real time": how long `audioSeconds` of output took.
// The clock starts when the timer is made.
class RenderTimer {
 public:
  RenderTimer();
  std::string report(double audioSeconds) const;

 private:
  std::chrono::steady_clock::time_point start_;
};

}  // namespace tessary
