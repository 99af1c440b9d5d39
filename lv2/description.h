#pragma once
// The bundle's Turtle files, written from the effect's own parameter table and
// programs at build time: manifest.ttl, tessary.ttl (ports, file properties,
// features) and presets.ttl (the factory programs).

#include <string>

#include "plugin/plugin.h"

namespace tessary::lv2 {

struct BundleText {
  std::string manifest;
  std::string plugin;
  std::string presets;
};

// The three files for an effect with Tessary's parameters and programs, whose
// binary is `binaryName` inside the bundle. Called from the description tool
// (any non-real-time thread): allocates.
BundleText describeBundle(const mpc::Plugin& effect, const std::string& binaryName);

// `value` as a Turtle decimal or double literal that reads back as exactly
// this float through a double, as LV2 hosts read numbers. Any thread; allocates.
std::string turtleNumber(float value);

}  // namespace tessary::lv2
