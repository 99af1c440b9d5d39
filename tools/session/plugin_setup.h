#pragma once
// Bringing a plug-in into the state the command line asks for: which plug-in,
// which library folder, then state file, program and parameter assignments.

#include <memory>
#include <string>
#include <vector>

#include "tools/commands/arguments.h"
#include "tools/session/plugin_host.h"

namespace tessary {

// The plug-in the options name, or Tessary.so beside the running executable.
std::string pluginPathFor(const Options& options);

// Sets MPC_PLUGIN_FOLDER when --library is given (before loading: the plug-in reads
// it once per process), then loads the plug-in.
std::unique_ptr<PluginHost> openPlugin(const Options& options);

// Applies --state, --program, --slot and --set, in this order (slot selectors
// set by name last, see selector_names.h); throws std::runtime_error for an
// unreadable or foreign state file, an unknown program, parameter or IR name,
// or a value the plug-in refuses.
void applySettings(PluginHost& plugin, const Options& options);

// Parameter by index ("12"), by id where the plug-in's chunk names its parameters
// ("a_decay"), or by name ("A Decay"; letter case ignored); -1 when there is none.
int32_t findParameter(PluginHost& plugin, const std::string& key);

// Parameter ids, in parameter order, where the plug-in's chunk names them (the
// framework's "MPCP" chunk does); empty otherwise.
std::vector<std::string> parameterIds(PluginHost& plugin);

// Program by index or name (letter case ignored); -1 when there is none.
int32_t findProgram(PluginHost& plugin, const std::string& key);

// Loads a .fxp/.fxb preset file into the plug-in.
void loadStateFile(PluginHost& plugin, const std::string& path);

// Saves the plug-in's chunk as a chunk program file.
void saveStateFile(PluginHost& plugin, const std::string& path);

}  // namespace tessary
