#pragma once
// What the plug-in will make of one IR file: its format, and whether it will
// sound, with the reason in plain words when it will not.

#include <cstdint>
#include <string>

namespace tessary {

struct IrFileVerdict {
  bool plays = false;
  // Read from the file's format chunk; empty / 0 when it was never reached.
  std::string encoding;  // "24-bit integer", "64-bit float", "A-law", ...
  double sampleRate = 0.0;
  unsigned channels = 0;
  double seconds = 0.0;      // what the plug-in uses, after its six-second cut
  double fileSeconds = 0.0;  // the whole file
  std::string problem;       // why it will be silent; empty when it plays
  std::string advice;        // what to do about it
};

// Reads the file's header and decodes it with the plug-in's own reader and loader.
// Called from the tool's main thread; blocks on the file system.
IrFileVerdict inspectIrFile(const std::string& path);

}  // namespace tessary
