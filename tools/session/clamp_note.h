#pragma once
// Telling a person that a number given to a parameter lay outside its range and
// what the plug-in made of it, learnt through the VST interface alone.

#include <cstdint>
#include <optional>
#include <string>

#include "tools/session/plugin_host.h"

namespace tessary {

// After `text` was set on parameter `index` as text: "Mix 150 is above its
// range: clamped to 100 %", or nothing when the number lay inside the range, the
// text is no number, or the parameter is a switch (any number is off or on).
// May set the parameter to a nearby value and back: the stored value ends as `text` left it.
// Called from the tool's main thread, before the plug-in processes.
std::optional<std::string> clampNote(PluginHost& plugin, int32_t index, const std::string& text);

// "A Category 3 is above its positions from 0 to 1: clamped to 1 (Misc)" for a selector given a
// position outside 0..1; `shown` names the item it lands on.
std::string positionClampNote(PluginHost& plugin, int32_t index, double given, double clamped,
                              const std::string& shown);

}  // namespace tessary
