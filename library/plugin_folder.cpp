/*
 * Finds the folder that holds the plug-in's data by locating its own binary and looking at the
 * folders around it. resolvePluginFolder holds the rules and gets its inputs through
 * PluginFolderSources; pluginFolder passes it the real environment, pluginBinaryPath and a file
 * check, and keeps the answer in a static. pluginBinaryPath asks /proc/self/maps first and the
 * loader second, both about the address of probeFunction. The content functions only build text on
 * top of that folder and do not check that the result exists.
 */
#include "library/plugin_folder.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tessary {
namespace {

// One line of /proc/self/maps: an address range, permissions and a path of up
// to PATH_MAX (4096) bytes fit comfortably.
constexpr std::size_t kMapsLineBytes = 4608;
// getcwd buffer for a relative loader path.
constexpr std::size_t kWorkingFolderBytes = 4096;

constexpr std::string_view kDeletedSuffix = " (deleted)";

// A file that exists but cannot be opened counts as absent, so an unreadable marker does not stop
// the search.
bool fileOpensForReading(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

// A function of this library whose address the loader can place in our file.
void probeFunction() {}

}  // namespace

std::string normalisePath(std::string_view path) {
  std::string result(path);
  for (char& c : result) {
    if (c == '\\') c = '/';
  }
  while (result.size() > 1 && result.back() == '/') result.pop_back();
  return result;
}

std::string pathParent(std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string pathLeaf(std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::string(path);
  return std::string(path.substr(slash + 1));
}

std::string joinPath(std::string_view folder, std::string_view name) {
  std::string result;
  result.reserve(folder.size() + 1 + name.size());
  result.append(folder).append(1, '/').append(name);
  return result;
}

std::string mappedFilePath(std::FILE* maps, unsigned long long probe) {
  char line[kMapsLineBytes];
  bool continuation = false;  // the buffer holds the rest of an overlong line
  while (std::fgets(line, sizeof line, maps) != nullptr) {
    const bool wasContinuation = continuation;
    // The last line of the stream may lack its line break without being cut, hence the feof test.
    continuation = std::strchr(line, '\n') == nullptr && !std::feof(maps);
    if (wasContinuation) continue;
    unsigned long long start = 0;
    unsigned long long end = 0;
    char permissions[8] = {};
    int pathAt = -1;
    // The starred fields skip offset, device and inode, and %n stores where the path begins
    // without adding to the count, so a full line gives 3. pathAt stays -1 when the line ends too
    // early.
    const int fields = std::sscanf(line, "%llx-%llx %7s %*s %*s %*s %n", &start, &end, permissions, &pathAt);
    if (fields < 3 || pathAt < 0) continue;
    // The end is exclusive: 1000-2000 holds 1fff, while 2000 may already belong to the next
    // mapping.
    if (!(start <= probe && probe < end)) continue;
    std::string path(line + pathAt);
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    // The kernel adds this suffix when the mapped file has been unlinked. The line break must be
    // gone first, or the suffix would not be at the end.
    if (path.ends_with(kDeletedSuffix)) path.resize(path.size() - kDeletedSuffix.size());
    return path;
  }
  return {};
}

std::string pluginBinaryPath() {
  void (*probe)() = &probeFunction;
  const auto probeAddress = reinterpret_cast<std::uintptr_t>(probe);
  if (std::FILE* maps = std::fopen("/proc/self/maps", "r")) {
    std::string path = mappedFilePath(maps, probeAddress);
    std::fclose(maps);
    if (!path.empty()) return path;
  }
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(probe), &info) == 0 || info.dli_fname == nullptr) return {};
  std::string file(info.dli_fname);
  // The loader may report the name as it was given, so a relative one is completed with the
  // current working folder. That is right only while the process has not changed folder since
  // loading.
  if (!file.empty() && file.front() != '/') {
    char cwd[kWorkingFolderBytes];
    if (getcwd(cwd, sizeof cwd) != nullptr) return joinPath(cwd, file);
  }
  return file;
}

std::string resolvePluginFolder(const PluginFolderSources& sources) {
  // A variable that is set but empty counts as unset. Any other value wins without a look at the
  // disk.
  if (sources.environmentValue != nullptr && sources.environmentValue[0] != '\0') {
    return normalisePath(sources.environmentValue);
  }
  const std::string binary = sources.binaryPath ? normalisePath(sources.binaryPath()) : "";
  if (binary.empty()) return {};
  const std::string folder = pathParent(binary);

  // A bundle keeps its binary in Contents/MacOS and its data in Contents/Resources.
  const std::string contents = pathParent(folder);
  // For example, /p/X.vst/Contents/MacOS/X gives /p/X.vst/Contents/Resources, and no marker is
  // looked for.
  if (pathLeaf(folder) == "MacOS" && pathLeaf(contents) == "Contents") {
    return contents + "/Resources";
  }

  std::string candidate = folder;
  for (int level = 0; level < kMarkerSearchLevels && !candidate.empty(); ++level) {
    if (sources.fileOpens && sources.fileOpens(joinPath(candidate, kPluginMarkerFile))) {
      return candidate;
    }
    std::string parent = pathParent(candidate);
    // The parent of "/" is "/" itself, so the root would otherwise be tried again until the levels
    // run out.
    if (parent == candidate) break;
    candidate = std::move(parent);
  }

  // Plug-ins installed into a "VST" folder keep their content beside that folder.
  if (pathLeaf(folder) == "VST") return pathParent(folder);
  return folder;
}

const std::string& pluginFolder() {
  // A function-local static is initialised once; concurrent first callers wait for it.
  static const std::string folder = resolvePluginFolder({
      .environmentValue = std::getenv(kPluginFolderVariable),
      .binaryPath = pluginBinaryPath,
      .fileOpens = fileOpensForReading,
  });
  return folder;
}

std::string contentFolderOf(std::string_view baseFolder) {
  if (baseFolder.empty()) return "Content";
  return joinPath(baseFolder, "Content");
}

std::string contentPathOf(std::string_view baseFolder, std::string_view relative) {
  std::string tail = normalisePath(relative);
  // Keeps the join to one slash: "\irs\hall.wav" becomes "irs/hall.wav". For a tail of slashes
  // only, the search gives npos and erase empties it.
  tail.erase(0, tail.find_first_not_of('/'));
  return joinPath(contentFolderOf(baseFolder), tail);
}

std::string contentFolder() { return contentFolderOf(pluginFolder()); }

std::string contentPath(std::string_view relative) { return contentPathOf(pluginFolder(), relative); }

}  // namespace tessary
