// The functions of the plug-in record and of its extensions: each finds its
// instance, keeps exceptions inside, and hands the call on. Their threads are
// the ones clap_abi.h marks.
#include <cstring>
#include <new>

#include "clap/instance.h"
#include "clap/plugin_record.h"

namespace tessary::clap {

namespace {

// Forms the boundary between a CLAP host and Instance. fillPluginRecord puts these functions into
// a record; the host calls them through it, or through the tables that extension finds by id, and
// Instance::of turns the record back into its object. The address of initialise doubles as the
// mark of our own records, so a record must be filled before any call can find its instance. The
// file keeps no changing state: the tables are constant and shared.
bool initialise(const Plugin* plugin) {
  Instance* instance = Instance::of(plugin);
  return instance != nullptr && instance->init();
}

// The record is a member of the Instance, so the host's pointer is dead once this returns. For a
// null or foreign record, deleting null does nothing.
void destroy(const Plugin* plugin) { delete Instance::of(plugin); }

// The unnamed argument is the host's smallest block size; only the largest is passed on.
bool activate(const Plugin* plugin, double rate, uint32_t, uint32_t maxFrames) {
  Instance* instance = Instance::of(plugin);
  try {
    return instance != nullptr && instance->activate(rate, maxFrames);
  } catch (...) {
    return false;
  }
}

void deactivate(const Plugin* plugin) {
  if (Instance* instance = Instance::of(plugin)) instance->deactivate();
}

bool startProcessing(const Plugin*) { return true; }

void stopProcessing(const Plugin*) {}

void reset(const Plugin* plugin) {
  if (Instance* instance = Instance::of(plugin)) instance->reset();
}

ProcessStatus process(const Plugin* plugin, const Process* data) {
  Instance* instance = Instance::of(plugin);
  if (instance == nullptr || data == nullptr) return kProcessError;
  try {
    return instance->process(*data);
  } catch (...) {
    // An exception must not unwind into the host, so it becomes a failed block.
    return kProcessError;
  }
}

void onMainThread(const Plugin*) {}

uint32_t audioPortCount(const Plugin*, bool) { return 1; }

bool audioPort(const Plugin*, uint32_t index, bool isInput, AudioPortInfo* info) {
  // There is one port each way, so only index 0 exists.
  if (index != 0 || info == nullptr) return false;
  *info = AudioPortInfo{};
  // Input and output both use id 0, and inPlacePair below refers to that id; change them together.
  info->id = 0;
  std::strcpy(info->name, isInput ? "In" : "Out");
  info->flags = kAudioPortIsMain;
  info->channelCount = 2;
  info->portType = kPortStereo;
  // Input and output may share buffers: the core processes in place.
  info->inPlacePair = 0;
  return true;
}

uint32_t paramCount(const Plugin* plugin) {
  const Instance* instance = Instance::of(plugin);
  return instance != nullptr ? instance->paramCount() : 0;
}

bool paramInfo(const Plugin* plugin, uint32_t index, ParamInfo* info) {
  const Instance* instance = Instance::of(plugin);
  // The null test must come before *info is formed; && stops there.
  return instance != nullptr && info != nullptr && instance->paramInfo(index, *info);
}

bool paramValue(const Plugin* plugin, Id id, double* value) {
  const Instance* instance = Instance::of(plugin);
  return instance != nullptr && value != nullptr && instance->paramValue(id, *value);
}

bool valueToText(const Plugin* plugin, Id id, double value, char* text, uint32_t capacity) {
  Instance* instance = Instance::of(plugin);
  try {
    return instance != nullptr && instance->valueToText(id, value, text, capacity);
  } catch (...) {
    return false;
  }
}

bool textToValue(const Plugin* plugin, Id id, const char* text, double* value) {
  Instance* instance = Instance::of(plugin);
  try {
    return instance != nullptr && value != nullptr && instance->textToValue(id, text, *value);
  } catch (...) {
    return false;
  }
}

void flush(const Plugin* plugin, const InputEvents* in, const OutputEvents* out) {
  if (Instance* instance = Instance::of(plugin)) {
    // The host's changes go in first, then the worker's values go out, all without an audio block.
    instance->applyEvents(in);
    instance->reportWorkerValues(out);
  }
}

bool saveState(const Plugin* plugin, const OutputStream* stream) {
  Instance* instance = Instance::of(plugin);
  try {
    return instance != nullptr && stream != nullptr && instance->saveState(*stream);
  } catch (...) {
    return false;
  }
}

bool loadState(const Plugin* plugin, const InputStream* stream) {
  Instance* instance = Instance::of(plugin);
  try {
    return instance != nullptr && stream != nullptr && instance->loadState(*stream);
  } catch (...) {
    return false;
  }
}

// The reverb reports none: the wet signal's delay is part of its sound.
uint32_t latency(const Plugin*) { return 0; }

uint32_t tail(const Plugin* plugin) {
  const Instance* instance = Instance::of(plugin);
  return instance != nullptr ? instance->tail() : 0;
}

// False tells the host it may render offline, which setRenderMode then announces.
bool hasHardRealtimeRequirement(const Plugin*) { return false; }

bool setRenderMode(const Plugin* plugin, RenderMode mode) {
  Instance* instance = Instance::of(plugin);
  return instance != nullptr && instance->setRenderMode(mode);
}

bool loadPreset(const Plugin* plugin, uint32_t locationKind, const char* location, const char* loadKey) {
  Instance* instance = Instance::of(plugin);
  try {
    return instance != nullptr && instance->loadPreset(locationKind, location, loadKey);
  } catch (...) {
    return false;
  }
}

// The tables are filled by position, so the functions must keep the field order of their structs.
// Static storage keeps the pointers given to the host valid while the library is loaded.
constexpr PluginAudioPorts kAudioPorts{audioPortCount, audioPort};
constexpr PluginParams kParams{paramCount, paramInfo, paramValue, valueToText, textToValue, flush};
constexpr PluginState kState{saveState, loadState};
constexpr PluginLatency kLatency{latency};
constexpr PluginTail kTail{tail};
constexpr PluginRender kRender{hasHardRealtimeRequirement, setRenderMode};
constexpr PluginPresetLoad kPresetLoad{loadPreset};

const void* extension(const Plugin*, const char* id) {
  if (id == nullptr) return nullptr;
  // Compares the characters, because the host's id is its own string at another address.
  const auto is = [id](const char* name) { return std::strcmp(id, name) == 0; };
  if (is(kExtAudioPorts)) return &kAudioPorts;
  if (is(kExtParams)) return &kParams;
  if (is(kExtState)) return &kState;
  if (is(kExtLatency)) return &kLatency;
  if (is(kExtTail)) return &kTail;
  if (is(kExtRender)) return &kRender;
  // Hosts asking by the draft id get the same table as those using the final one.
  if (is(kExtPresetLoad) || is(kExtPresetLoadDraft)) return &kPresetLoad;
  return nullptr;
}

}  // namespace

// Leaves the descriptor and pluginData alone; whoever creates the record must set them.
void fillPluginRecord(Plugin& record) {
  record.init = initialise;
  record.destroy = destroy;
  record.activate = activate;
  record.deactivate = deactivate;
  record.startProcessing = startProcessing;
  record.stopProcessing = stopProcessing;
  record.reset = reset;
  record.process = process;
  record.getExtension = extension;
  record.onMainThread = onMainThread;
}

Instance* Instance::of(const Plugin* plugin) {
  // Another plug-in's record has a different init address, so its pluginData is never read as
  // ours.
  if (plugin == nullptr || plugin->init != initialise) return nullptr;
  // The cast is valid only if pluginData was stored as an Instance pointer.
  return static_cast<Instance*>(plugin->pluginData);
}

}  // namespace tessary::clap
