#pragma once
// The six factory programs as CLAP presets: a preset discovery factory whose one
// provider lists them inside the plug-in (load key: the program's index), and the
// reading of a load key that the plug-in's preset-load extension applies.

#include <cstdint>
#include <optional>

#include "clap/clap_abi.h"

namespace tessary::clap {

// The factory clap_entry hands out for either of its two ids. Any thread.
const PresetDiscoveryFactory& presetDiscoveryFactory();

// The program a preset location and load key name: a location inside the plug-in
// and a key "0".."5" as the provider lists them. Any thread; pure.
std::optional<int32_t> factoryProgramOf(uint32_t locationKind, const char* loadKey, int32_t programCount);

}  // namespace tessary::clap
