#pragma once
// Preset files as published for VST 2 hosts: a big-endian "CcnK" container
// holding either one program ("FxCk" parameter list, "FPCh" opaque chunk) or a
// bank ("FxBk", "FBCh"). We write chunk programs; we read all but parameter banks.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessary {

struct Preset {
  int32_t pluginId = 0;       // the plug-in's unique id ('TQRN')
  int32_t pluginVersion = 0;  // the plug-in's version when the preset was saved
  std::string programName;    // at most 27 bytes survive in a program file
  bool isChunk = true;        // true: `chunk` holds the plug-in's state; false: `parameters`
  std::vector<uint8_t> chunk;
  std::vector<float> parameters;  // normalised values, parameter 0 first
};

// Encodes a chunk program file ("FPCh"); `parameterCount` fills its numParams field.
std::vector<uint8_t> encodeChunkProgram(const Preset& preset, int32_t parameterCount);

// Decodes a program or bank file; an empty result with `error` set when it is not one.
std::optional<Preset> decodePreset(const std::vector<uint8_t>& bytes, std::string& error);

}  // namespace tessary
