/*
 * Turns command-line options into a loaded plug-in with the wanted state. openPlugin sets the
 * environment and loads the shared object; applySettings then works on the open plug-in, running
 * from state file through program to parameters, so later steps act on what earlier ones left.
 * Text keys are resolved to indices by the find functions, which return -1, and the callers here
 * turn that into an exception with a message. Changes made before such an exception are not rolled
 * back.
 */
#include "tools/session/plugin_setup.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "tools/library/selector_names.h"
#include "tools/session/clamp_note.h"
#include "tools/session/fxp.h"

namespace tessary {

namespace {

constexpr const char* kDefaultPlugin = "Tessary.so";

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Accepts plain digits below count. Nine digits at most keep the value within int32_t (999999999
// fits), so atoi cannot overflow. On a false result index may already hold the rejected number, so
// callers must go by the return value.
bool parseIndex(const std::string& text, int32_t count, int32_t& index) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  index = std::atoi(text.c_str());
  return index < count;
}

uint32_t littleWord(const std::vector<uint8_t>& bytes, size_t at) {
  return uint32_t(bytes[at]) | (uint32_t(bytes[at + 1]) << 8) | (uint32_t(bytes[at + 2]) << 16) |
         (uint32_t(bytes[at + 3]) << 24);
}

// Parameter ids as a framework chunk ("MPCP": little-endian version and count,
// then per parameter a length byte, the id, and one or two floats) lists them,
// in parameter order. Empty for any other chunk.
std::vector<std::string> chunkParameterIds(const std::vector<uint8_t>& chunk, int32_t expected) {
  std::vector<std::string> ids;
  if (chunk.size() < 12 || std::memcmp(chunk.data(), "MPCP", 4) != 0) return ids;
  const uint32_t version = littleWord(chunk, 4);
  const uint32_t count = littleWord(chunk, 8);
  // A count that differs from the plug-in's own would pair ids with the wrong indices, so the list
  // is dropped as a whole.
  if (count != uint32_t(expected)) return ids;
  // Bytes of float data after each id: two floats from version 2 on, one before.
  const size_t values = version >= 2 ? 8 : 4;
  size_t at = 12;
  for (uint32_t i = 0; i < count; ++i) {
    if (at >= chunk.size()) return {};
    const size_t length = chunk[at];
    // Checks the whole record before reading it. In version 2 a 7-byte id takes 1 + 7 + 8 = 16
    // bytes; if fewer remain, the ids gathered so far are discarded too, so a caller never sees a
    // partial list.
    if (at + 1 + length + values > chunk.size()) return {};
    ids.emplace_back(reinterpret_cast<const char*>(chunk.data() + at + 1), length);
    at += 1 + length + values;
  }
  return ids;
}

std::string executableFolder() {
  std::vector<char> buffer(4096);
  // readlink writes no terminating NUL, so the path is built from the returned length.
  const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return ".";
  std::string path(buffer.data(), size_t(length));
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::vector<uint8_t> readBinaryFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) throw std::runtime_error("cannot read " + path);
  return bytes;
}

}  // namespace

std::string pluginPathFor(const Options& options) {
  if (!options.pluginPath.empty()) return options.pluginPath;
  return executableFolder() + "/" + kDefaultPlugin;
}

std::unique_ptr<PluginHost> openPlugin(const Options& options) {
  if (!options.libraryPath.empty()) {
    // A folder needs read permission to be listed and execute permission to be entered. Checking
    // here gives a clear message before any plug-in code runs.
    if (access(options.libraryPath.c_str(), R_OK | X_OK) != 0) {
      throw std::runtime_error("cannot open library folder " + options.libraryPath + ": " +
                               std::strerror(errno));
    }
    // Must come before the PluginHost is constructed, since that loads the plug-in. The final 1
    // replaces a value already in the environment.
    setenv("MPC_PLUGIN_FOLDER", options.libraryPath.c_str(), 1);
  }
  return std::make_unique<PluginHost>(pluginPathFor(options));
}

std::vector<std::string> parameterIds(PluginHost& plugin) {
  if (!plugin.hasChunks()) return {};
  return chunkParameterIds(plugin.chunk(), plugin.numParams());
}

// Tries index, then id, then name, and the first hit wins. A key such as "12" is therefore an
// index while the plug-in has more than 12 parameters; otherwise it falls through to the id and
// name searches. Ids must match exactly. Unless the key is an index, each call fetches the
// plug-in's chunk again to read the ids.
int32_t findParameter(PluginHost& plugin, const std::string& key) {
  int32_t index = -1;
  if (parseIndex(key, plugin.numParams(), index)) return index;
  const std::vector<std::string> ids = parameterIds(plugin);
  for (size_t i = 0; i < ids.size(); ++i) {
    if (ids[i] == key) return int32_t(i);
  }
  const std::string wanted = lower(key);
  for (int32_t i = 0; i < plugin.numParams(); ++i) {
    if (lower(plugin.paramName(i)) == wanted) return i;
  }
  return -1;
}

// Same order as findParameter without the id step: a number in range wins over a program name made
// of digits, and of equal names the lowest index is returned.
int32_t findProgram(PluginHost& plugin, const std::string& key) {
  int32_t index = -1;
  if (parseIndex(key, plugin.numPrograms(), index)) return index;
  const std::string wanted = lower(key);
  for (int32_t i = 0; i < plugin.numPrograms(); ++i) {
    if (lower(plugin.programNameIndexed(i)) == wanted) return i;
  }
  return -1;
}

void loadStateFile(PluginHost& plugin, const std::string& path) {
  std::string error;
  const std::optional<Preset> preset = decodePreset(readBinaryFile(path), error);
  if (!preset) throw std::runtime_error(path + ": " + error);
  // Checked before the plug-in is changed, so a foreign preset leaves its state as it was.
  if (preset->pluginId != plugin.uniqueId()) {
    throw std::runtime_error(path + " is a preset of plug-in '" + fourCharCode(preset->pluginId) +
                             "', not of '" + fourCharCode(plugin.uniqueId()) + "'");
  }
  if (preset->isChunk) {
    if (!plugin.hasChunks()) throw std::runtime_error(path + ": the plug-in takes no chunks");
    if (!plugin.setChunk(preset->chunk)) {
      throw std::runtime_error(path + ": the plug-in refused the state in it");
    }
    return;
  }
  // Stops at the shorter of the two lists: with 10 values for 12 parameters the last two keep
  // their current value, and surplus values are ignored.
  for (size_t i = 0; i < preset->parameters.size() && i < size_t(plugin.numParams()); ++i) {
    plugin.setParameter(int32_t(i), preset->parameters[i]);
  }
}

void saveStateFile(PluginHost& plugin, const std::string& path) {
  if (!plugin.hasChunks()) throw std::runtime_error("the plug-in keeps no state chunk to save");
  Preset preset;
  preset.pluginId = plugin.uniqueId();
  preset.pluginVersion = plugin.vendorVersion();
  preset.programName = plugin.programName();
  preset.chunk = plugin.chunk();
  // All that can fail on the plug-in's side is done before the stream below truncates the target,
  // so an existing file survives such a failure.
  if (preset.chunk.empty()) throw std::runtime_error("the plug-in handed over an empty state");
  const std::vector<uint8_t> bytes = encodeChunkProgram(preset, plugin.numParams());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  // Closing flushes the buffer and records a failure in the stream, so the one test after it
  // covers opening, writing and flushing.
  file.close();
  if (!file) throw std::runtime_error("cannot write " + path);
}

void applySettings(PluginHost& plugin, const Options& options) {
  // The state comes first because loading it after the program or the assignments could overwrite
  // them.
  if (!options.statePath.empty()) loadStateFile(plugin, options.statePath);
  if (!options.program.empty()) {
    const int32_t program = findProgram(plugin, options.program);
    if (program < 0) {
      std::string names;
      for (int32_t i = 0; i < plugin.numPrograms(); ++i) {
        names += (i ? ", " : "") + std::to_string(i) + " \"" + plugin.programNameIndexed(i) + "\"";
      }
      throw std::runtime_error("no program '" + options.program + "'; the plug-in has " + names);
    }
    plugin.setProgram(program);
  }
  // Slot selectors wait until the other assignments are made, then go slot by
  // slot in Category, Type, Pack, IR order, so that each name is looked up in
  // the list the selectors before it chose, whatever order the line gave.
  SlotSelectors selectors(plugin);
  struct SelectorAssignment {
    SlotSelectors::Selector selector;
    int32_t index;
    std::string value;
  };
  std::vector<SelectorAssignment> selectorAssignments;
  for (const std::string& assignment : options.assignments) {
    const size_t equals = assignment.find('=');
    const std::string key = assignment.substr(0, equals);
    const std::string value = assignment.substr(equals + 1);
    const int32_t index = findParameter(plugin, key);
    if (index < 0) {
      throw std::runtime_error("no parameter '" + key + "' (see `tessary info` for the list)");
    }
    // Selectors are set aside with their text untouched; other parameters are set right here, in
    // command-line order.
    if (const std::optional<SlotSelectors::Selector> selector = selectors.selectorAt(index)) {
      selectorAssignments.push_back({*selector, index, value});
      continue;
    }
    if (!plugin.setParameterText(index, value)) {
      throw std::runtime_error("parameter " + plugin.paramName(index) + " does not take '" + value + "'");
    }
    // Needs the value just set, because clampNote judges by what the plug-in stored for this text.
    if (const std::optional<std::string> note = clampNote(plugin, index, value)) {
      std::fprintf(stderr, "tessary: note: %s\n", note->c_str());
    }
  }
  for (const std::string& choice : options.slotChoices) selectors.choose(choice);
  // Lower slots go first, then the lower kind within a slot. The sort is stable, so when the same
  // selector is given twice the later assignment is still applied last and wins.
  std::stable_sort(selectorAssignments.begin(), selectorAssignments.end(),
                   [](const SelectorAssignment& a, const SelectorAssignment& b) {
                     if (a.selector.slot != b.selector.slot) return a.selector.slot < b.selector.slot;
                     return a.selector.kind < b.selector.kind;
                   });
  for (const SelectorAssignment& assignment : selectorAssignments) {
    if (const std::optional<std::string> note = selectors.set(assignment.index, assignment.value)) {
      std::fprintf(stderr, "tessary: note: %s\n", note->c_str());
    }
  }
}

}  // namespace tessary
