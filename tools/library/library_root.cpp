/*
 * Works out which library folder applies, starting from a plug-in file, a plug-in folder or the
 * command's arguments. Whenever a plug-in folder is the base, one helper turns it into candidates
 * and picks the root among them. A bare library folder skips that step and is its own sole
 * candidate.
 */
#include "tools/library/library_root.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "library/folder_scan.h"
#include "library/plugin_folder.h"
#include "tools/session/plugin_setup.h"

namespace tessary {
namespace {

// stat follows links, so a link to a folder counts as a folder.
bool isFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Falls back on the path as given when it cannot be resolved. realpath allocates the buffer here,
// hence the free.
std::string resolvedPath(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string result(resolved);
  std::free(resolved);
  return result;
}

LibraryLocation locationOf(const std::string& pluginFolder) {
  LibraryLocation location;
  location.pluginFolder = pluginFolder;
  location.candidates = libraryRootCandidates(pluginFolder);
  location.root = findLibraryRootAmong(location.candidates);
  return location;
}

}  // namespace

LibraryLocation libraryOfPlugin(const std::string& pluginPath) {
  PluginFolderSources sources;
  sources.environmentValue = std::getenv(kPluginFolderVariable);
  // Holds pluginPath by reference, so the sources must not outlive this call.
  sources.binaryPath = [&pluginPath] { return resolvedPath(pluginPath); };
  sources.fileOpens = [](const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    std::fclose(file);
    return true;
  };
  return locationOf(resolvePluginFolder(sources));
}

LibraryLocation libraryOfPluginFolder(const std::string& folder) { return locationOf(normalisePath(folder)); }

LibraryLocation libraryForCommand(const Options& options) {
  // A folder among the arguments wins over --library, which in turn wins over the plug-in's own
  // rules.
  if (options.files.empty()) {
    if (!options.libraryPath.empty()) return libraryOfPluginFolder(options.libraryPath);
    return libraryOfPlugin(pluginPathFor(options));
  }
  const std::string folder = normalisePath(options.files[0]);
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) {
    throw std::runtime_error("cannot open library folder " + folder + ": " + std::strerror(errno));
  }
  if (!S_ISDIR(info.st_mode)) throw std::runtime_error(folder + " is not a folder");
  if (isFolder(joinPath(folder, "Content"))) return libraryOfPluginFolder(folder);
  // pluginFolder stays empty here, since the folder given is the library and not a plug-in's base
  // folder.
  LibraryLocation location;
  location.candidates = {folder};
  location.root = findLibraryRootAmong(location.candidates);
  return location;
}

}  // namespace tessary
