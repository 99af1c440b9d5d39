#pragma once
// Which IR library folder a plug-in reads, worked out from outside it with the
// plug-in's own rules, so that the tool lists and names what the plug-in plays.

#include <string>
#include <vector>

#include "tools/commands/arguments.h"

namespace tessary {

struct LibraryLocation {
  std::string pluginFolder;             // the base folder; empty when unknown
  std::vector<std::string> candidates;  // folders tried for the library, in order
  std::string root;                     // the library root; empty: built-ins only
};

// Where the plug-in at `pluginPath` finds its library: MPC_PLUGIN_FOLDER when
// it is set, else the folder rules around the plug-in's file (links resolved,
// as the loader maps it).
// Called from the tool's main thread; touches the file system.
LibraryLocation libraryOfPlugin(const std::string& pluginPath);

// The library of a plug-in folder given by hand (as MPC_PLUGIN_FOLDER would).
// Called from the tool's main thread; touches the file system.
LibraryLocation libraryOfPluginFolder(const std::string& folder);

// `tessary library [DIR]`: DIR is a plug-in folder when it holds a "Content"
// folder, else the library folder itself (its Content/IRs); without DIR,
// --library or the plug-in's own rules decide. Throws std::runtime_error when
// DIR is not a folder.
// Called from the tool's main thread; touches the file system.
LibraryLocation libraryForCommand(const Options& options);

}  // namespace tessary
