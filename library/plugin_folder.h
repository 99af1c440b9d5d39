#pragma once
// Where the plug-in lives: its base folder, found once per process, and the
// "Content" folder inside it that holds the IR library.

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace tessary {

// The environment variable that names the base folder directly.
inline constexpr const char* kPluginFolderVariable = "MPC_PLUGIN_FOLDER";
// A file whose presence marks a folder above the plug-in file as the base folder.
inline constexpr const char* kPluginMarkerFile = "plugin.json";
// How many folders, from the plug-in's own upwards, are tried for the marker.
inline constexpr int kMarkerSearchLevels = 4;

// Path helpers on plain byte strings with "/" as separator; pure, for any
// non-real-time thread (they allocate).
// Every "\" becomes "/"; trailing "/" are dropped while more than one byte is left.
std::string normalisePath(std::string_view path);
// Text before the last "/"; "/" when that slash is the first byte; empty without "/".
std::string pathParent(std::string_view path);
// Text after the last "/"; the whole path without "/".
std::string pathLeaf(std::string_view path);
// folder + "/" + name. Names come from directory listings, which never hold "/" or NUL.
std::string joinPath(std::string_view folder, std::string_view name);

// Absolute path of the shared object this code is linked into, or empty.
// Called from any non-real-time thread (reads /proc and asks the loader).
std::string pluginBinaryPath();

// The path column of the first mapping in `maps` (text in the /proc/self/maps
// format) whose range holds `probe`, without " (deleted)"; empty when none does.
// Called from any non-real-time thread (reads the stream).
std::string mappedFilePath(std::FILE* maps, unsigned long long probe);

// What the base folder is derived from; the real process uses the environment,
// pluginBinaryPath and the file system, tests put in their own.
struct PluginFolderSources {
  // Value of MPC_PLUGIN_FOLDER, or null when unset.
  const char* environmentValue = nullptr;
  // Asked only when the environment gives nothing.
  std::function<std::string()> binaryPath;
  // Whether the file at this path can be opened for reading.
  std::function<bool(const std::string&)> fileOpens;
};

// The base-folder rules: the environment, then the bundle layout, the marker
// file and the "VST" folder around the plug-in file. Empty means unknown.
// Called from any non-real-time thread (may touch the file system).
std::string resolvePluginFolder(const PluginFolderSources& sources);

// The process's base folder, computed by the first caller and fixed afterwards.
// Called from any non-real-time thread; the first call blocks on the file system.
const std::string& pluginFolder();

// pluginFolder + "/Content", or "Content" when the base folder is unknown.
// Called from any non-real-time thread.
std::string contentFolder();
// contentFolder + "/" + `relative` normalised and stripped of leading "/".
// Called from any non-real-time thread.
std::string contentPath(std::string_view relative);

// The same two, for a given base folder instead of the process's; pure.
std::string contentFolderOf(std::string_view baseFolder);
std::string contentPathOf(std::string_view baseFolder, std::string_view relative);

}  // namespace tessary
