#pragma once
// Our declarations of the CLAP binary interface: the records a CLAP host and
// plug-in exchange, with the names of this code base. Only what Tessary uses is
// declared; a record the plug-in merely passes on is left opaque. Every layout is
// checked below against the sizes and offsets the interface has on the 32-bit and
// 64-bit targets we build for, so a slip in a field's type or order stops the build.
//
// Threads are the interface's own: a call marked "main" comes from the host's main
// thread, "audio" from its audio thread (see the face, clap/instance.h).

#include <cstddef>
#include <cstdint>

namespace tessary::clap {

// The version of the interface this plug-in speaks; hosts accept any 1.x.
struct Version {
  uint32_t major;
  uint32_t minor;
  uint32_t revision;
};
inline constexpr Version kInterfaceVersion{1, 2, 0};

// Identifiers of parameters and ports; this value names none.
using Id = uint32_t;
inline constexpr Id kInvalidId = UINT32_MAX;

// Lengths of the fixed text fields, terminator included.
inline constexpr std::size_t kNameSize = 256;
inline constexpr std::size_t kPathSize = 1024;

struct Host;
struct Plugin;

struct PluginDescriptor {
  Version interfaceVersion;
  const char* id;
  const char* name;
  const char* vendor;
  const char* url;
  const char* manualUrl;
  const char* supportUrl;
  const char* version;
  const char* description;
  const char* const* features;  // null-terminated list of feature words
};

// What the host gives the plug-in at creation; it outlives the plug-in.
struct Host {
  Version interfaceVersion;
  void* hostData;
  const char* name;
  const char* vendor;
  const char* url;
  const char* version;
  const void* (*getExtension)(const Host* host, const char* extensionId);
  void (*requestRestart)(const Host* host);
  void (*requestProcess)(const Host* host);
  void (*requestCallback)(const Host* host);
};

// Event records. Every event starts with the header; `size` covers the whole record.
struct EventHeader {
  uint32_t size;
  uint32_t time;  // sample offset inside the current process call
  uint16_t spaceId;
  uint16_t type;
  uint32_t flags;
};
inline constexpr uint16_t kCoreEventSpace = 0;
inline constexpr uint16_t kEventParamValue = 5;

struct ParamValueEvent {
  EventHeader header;
  Id paramId;
  void* cookie;
  int32_t noteId;  // -1: every note
  int16_t portIndex;
  int16_t channel;
  int16_t key;
  double value;
};

// Read by the plug-in only through its functions; `context` is the host's.
struct InputEvents {
  void* context;
  uint32_t (*size)(const InputEvents* list);
  const EventHeader* (*get)(const InputEvents* list, uint32_t index);
};

struct OutputEvents {
  void* context;
  bool (*tryPush)(const OutputEvents* list, const EventHeader* event);
};

struct AudioBuffer {
  float** data32;
  double** data64;
  uint32_t channelCount;
  uint32_t latency;
  uint64_t constantMask;  // bit c set: channel c holds one value throughout
};

// The transport record is passed through untouched.
struct TransportEvent;

struct Process {
  int64_t steadyTime;  // -1 when the host has no sample clock
  uint32_t frames;
  const TransportEvent* transport;
  const AudioBuffer* audioInputs;
  AudioBuffer* audioOutputs;
  uint32_t audioInputCount;
  uint32_t audioOutputCount;
  const InputEvents* inEvents;
  const OutputEvents* outEvents;
};

using ProcessStatus = int32_t;
inline constexpr ProcessStatus kProcessError = 0;
inline constexpr ProcessStatus kProcessContinue = 1;

struct Plugin {
  const PluginDescriptor* descriptor;
  void* pluginData;
  bool (*init)(const Plugin* plugin);                                                           // main
  void (*destroy)(const Plugin* plugin);                                                        // main
  bool (*activate)(const Plugin* plugin, double rate, uint32_t minFrames, uint32_t maxFrames);  // main
  void (*deactivate)(const Plugin* plugin);                                                     // main
  bool (*startProcessing)(const Plugin* plugin);                                                // audio
  void (*stopProcessing)(const Plugin* plugin);                                                 // audio
  void (*reset)(const Plugin* plugin);                                                          // audio
  ProcessStatus (*process)(const Plugin* plugin, const Process* process);                       // audio
  const void* (*getExtension)(const Plugin* plugin, const char* extensionId);                   // any
  void (*onMainThread)(const Plugin* plugin);                                                   // main
};

inline constexpr char kPluginFactoryId[] = "clap.plugin-factory";

struct PluginFactory {
  uint32_t (*pluginCount)(const PluginFactory* factory);
  const PluginDescriptor* (*pluginDescriptor)(const PluginFactory* factory, uint32_t index);
  const Plugin* (*createPlugin)(const PluginFactory* factory, const Host* host, const char* pluginId);
};

// The record the shared object exports under the name clap_entry.
struct PluginEntry {
  Version interfaceVersion;
  bool (*init)(const char* pluginPath);
  void (*deinit)();
  const void* (*getFactory)(const char* factoryId);
};

// Audio ports.
inline constexpr char kExtAudioPorts[] = "clap.audio-ports";
inline constexpr char kPortStereo[] = "stereo";
inline constexpr uint32_t kAudioPortIsMain = 1u << 0;

struct AudioPortInfo {
  Id id;
  char name[kNameSize];
  uint32_t flags;
  uint32_t channelCount;
  const char* portType;
  Id inPlacePair;
};

struct PluginAudioPorts {
  uint32_t (*count)(const Plugin* plugin, bool isInput);                                 // main
  bool (*get)(const Plugin* plugin, uint32_t index, bool isInput, AudioPortInfo* info);  // main
};

// Parameters.
inline constexpr char kExtParams[] = "clap.params";
inline constexpr uint32_t kParamIsStepped = 1u << 0;
inline constexpr uint32_t kParamIsReadOnly = 1u << 3;
inline constexpr uint32_t kParamIsAutomatable = 1u << 5;
inline constexpr uint32_t kParamIsEnum = 1u << 16;

struct ParamInfo {
  Id id;
  uint32_t flags;
  void* cookie;
  char name[kNameSize];
  char module[kPathSize];
  double minValue;
  double maxValue;
  double defaultValue;
};

struct PluginParams {
  uint32_t (*count)(const Plugin* plugin);                                                             // main
  bool (*info)(const Plugin* plugin, uint32_t index, ParamInfo* info);                                 // main
  bool (*value)(const Plugin* plugin, Id paramId, double* value);                                      // main
  bool (*valueToText)(const Plugin* plugin, Id paramId, double value, char* text, uint32_t capacity);  // main
  bool (*textToValue)(const Plugin* plugin, Id paramId, const char* text, double* value);              // main
  // Main thread while inactive, audio thread while active and not processing.
  void (*flush)(const Plugin* plugin, const InputEvents* in, const OutputEvents* out);
};

inline constexpr uint32_t kParamRescanValues = 1u << 0;

struct HostParams {
  void (*rescan)(const Host* host, uint32_t flags);             // main
  void (*clear)(const Host* host, Id paramId, uint32_t flags);  // main
  void (*requestFlush)(const Host* host);                       // any
};

// State: opaque bytes through the host's streams.
inline constexpr char kExtState[] = "clap.state";

struct OutputStream {
  void* context;
  // Bytes written (possibly fewer than asked), or -1 on an error.
  int64_t (*write)(const OutputStream* stream, const void* buffer, uint64_t size);
};

struct InputStream {
  void* context;
  // Bytes read, 0 at the end, -1 on an error.
  int64_t (*read)(const InputStream* stream, void* buffer, uint64_t size);
};

struct PluginState {
  bool (*save)(const Plugin* plugin, const OutputStream* stream);  // main
  bool (*load)(const Plugin* plugin, const InputStream* stream);   // main
};

// Latency, tail and render mode.
inline constexpr char kExtLatency[] = "clap.latency";
inline constexpr char kExtTail[] = "clap.tail";
inline constexpr char kExtRender[] = "clap.render";

struct PluginLatency {
  uint32_t (*get)(const Plugin* plugin);  // main, while active
};

struct PluginTail {
  uint32_t (*get)(const Plugin* plugin);  // main or audio
};

using RenderMode = int32_t;
inline constexpr RenderMode kRenderRealtime = 0;
inline constexpr RenderMode kRenderOffline = 1;

struct PluginRender {
  bool (*hasHardRealtimeRequirement)(const Plugin* plugin);  // main
  bool (*set)(const Plugin* plugin, RenderMode mode);        // main
};

// Presets: the factory programs, listed through the preset discovery factory and
// loaded through the plug-in's preset-load extension by their index as load key.
inline constexpr char kPresetDiscoveryFactoryId[] = "clap.preset-discovery-factory/2";
inline constexpr char kPresetDiscoveryFactoryIdDraft[] = "clap.preset-discovery-factory/draft-2";
inline constexpr char kExtPresetLoad[] = "clap.preset-load/2";
inline constexpr char kExtPresetLoadDraft[] = "clap.preset-load.draft/2";
inline constexpr uint32_t kPresetLocationFile = 0;
inline constexpr uint32_t kPresetLocationPlugin = 1;  // inside the plug-in; no location text
inline constexpr uint32_t kPresetIsFactoryContent = 1u << 0;

// Names a plug-in of any format: the format ("clap") and its id there.
struct UniversalPluginId {
  const char* abi;
  const char* id;
};

struct PresetMetadataReceiver {
  void* receiverData;
  void (*onError)(const PresetMetadataReceiver* receiver, int32_t osError, const char* message);
  // False: the host wants no more presets from this location.
  bool (*beginPreset)(const PresetMetadataReceiver* receiver, const char* name, const char* loadKey);
  void (*addPluginId)(const PresetMetadataReceiver* receiver, const UniversalPluginId* pluginId);
  void (*setSoundpackId)(const PresetMetadataReceiver* receiver, const char* soundpackId);
  void (*setFlags)(const PresetMetadataReceiver* receiver, uint32_t flags);
  void (*addCreator)(const PresetMetadataReceiver* receiver, const char* creator);
  void (*setDescription)(const PresetMetadataReceiver* receiver, const char* description);
  void (*setTimestamps)(const PresetMetadataReceiver* receiver, uint64_t created, uint64_t modified);
  void (*addFeature)(const PresetMetadataReceiver* receiver, const char* feature);
  void (*addExtraInfo)(const PresetMetadataReceiver* receiver, const char* key, const char* value);
};

struct PresetLocation {
  uint32_t flags;
  const char* name;
  uint32_t kind;
  const char* location;  // null for kPresetLocationPlugin
};

struct PresetProviderDescriptor {
  Version interfaceVersion;
  const char* id;
  const char* name;
  const char* vendor;
};

// Every function of the provider and the indexer runs on the host's indexing thread.
struct PresetProvider {
  const PresetProviderDescriptor* descriptor;
  void* providerData;
  bool (*init)(const PresetProvider* provider);
  void (*destroy)(const PresetProvider* provider);
  bool (*metadata)(const PresetProvider* provider, uint32_t locationKind, const char* location,
                   const PresetMetadataReceiver* receiver);
  const void* (*getExtension)(const PresetProvider* provider, const char* extensionId);
};

struct PresetIndexer {
  Version interfaceVersion;
  const char* name;
  const char* vendor;
  const char* url;
  const char* version;
  void* indexerData;
  bool (*declareFiletype)(const PresetIndexer* indexer, const void* filetype);
  bool (*declareLocation)(const PresetIndexer* indexer, const PresetLocation* location);
  bool (*declareSoundpack)(const PresetIndexer* indexer, const void* soundpack);
  const void* (*getExtension)(const PresetIndexer* indexer, const char* extensionId);
};

struct PresetDiscoveryFactory {
  uint32_t (*count)(const PresetDiscoveryFactory* factory);
  const PresetProviderDescriptor* (*descriptor)(const PresetDiscoveryFactory* factory, uint32_t index);
  const PresetProvider* (*create)(const PresetDiscoveryFactory* factory, const PresetIndexer* indexer,
                                  const char* providerId);
};

struct PluginPresetLoad {
  // Main thread.
  bool (*fromLocation)(const Plugin* plugin, uint32_t locationKind, const char* location,
                       const char* loadKey);
};

struct HostPresetLoad {
  void (*onError)(const Host* host, uint32_t locationKind, const char* location, const char* loadKey,
                  int32_t osError, const char* message);
  void (*loaded)(const Host* host, uint32_t locationKind, const char* location, const char* loadKey);
};

// The layouts, as the interface has them on ILP32 with 64-bit types aligned to 8
// (armhf) and on LP64 (x86_64, aarch64).
namespace layout {
constexpr bool wide = sizeof(void*) == 8;
constexpr std::size_t pick(std::size_t narrow, std::size_t wideValue) { return wide ? wideValue : narrow; }
static_assert(sizeof(void*) == 4 || sizeof(void*) == 8);
static_assert(alignof(int64_t) == 8 && alignof(double) == 8, "64-bit fields are aligned to 8");

static_assert(sizeof(Version) == 12);
static_assert(sizeof(PluginDescriptor) == pick(48, 88));
static_assert(offsetof(PluginDescriptor, id) == pick(12, 16));
static_assert(offsetof(PluginDescriptor, features) == pick(44, 80));
static_assert(sizeof(Host) == pick(48, 88));
static_assert(offsetof(Host, getExtension) == pick(32, 56));
static_assert(offsetof(Host, requestCallback) == pick(44, 80));
static_assert(sizeof(EventHeader) == 16);
static_assert(offsetof(EventHeader, spaceId) == 8 && offsetof(EventHeader, type) == 10);
static_assert(offsetof(ParamValueEvent, paramId) == 16);
static_assert(offsetof(ParamValueEvent, noteId) == pick(24, 32));
static_assert(offsetof(ParamValueEvent, key) == pick(32, 40));
static_assert(offsetof(ParamValueEvent, value) == pick(40, 48));
static_assert(sizeof(ParamValueEvent) == pick(48, 56));
static_assert(sizeof(InputEvents) == pick(12, 24));
static_assert(sizeof(OutputEvents) == pick(8, 16));
static_assert(sizeof(AudioBuffer) == pick(24, 32));
static_assert(offsetof(AudioBuffer, constantMask) == pick(16, 24));
static_assert(offsetof(Process, frames) == 8);
static_assert(offsetof(Process, transport) == pick(12, 16));
static_assert(offsetof(Process, audioInputCount) == pick(24, 40));
static_assert(offsetof(Process, inEvents) == pick(32, 48));
static_assert(sizeof(Process) == pick(40, 64));
static_assert(sizeof(Plugin) == pick(48, 96));
static_assert(offsetof(Plugin, process) == pick(36, 72));
static_assert(sizeof(PluginFactory) == pick(12, 24));
static_assert(sizeof(PluginEntry) == pick(24, 40));
static_assert(offsetof(PluginEntry, init) == pick(12, 16));
static_assert(offsetof(AudioPortInfo, flags) == 260);
static_assert(offsetof(AudioPortInfo, portType) == pick(268, 272));
static_assert(sizeof(AudioPortInfo) == pick(276, 288));
static_assert(offsetof(ParamInfo, name) == pick(12, 16));
static_assert(offsetof(ParamInfo, module) == pick(268, 272));
static_assert(offsetof(ParamInfo, minValue) == 1296);
static_assert(sizeof(ParamInfo) == 1320);
static_assert(sizeof(PluginParams) == pick(24, 48));
static_assert(sizeof(HostParams) == pick(12, 24));
static_assert(sizeof(PluginState) == pick(8, 16));
static_assert(sizeof(OutputStream) == pick(8, 16) && sizeof(InputStream) == pick(8, 16));
static_assert(sizeof(PluginRender) == pick(8, 16));
static_assert(sizeof(UniversalPluginId) == pick(8, 16));
static_assert(sizeof(PresetMetadataReceiver) == pick(44, 88));
static_assert(offsetof(PresetMetadataReceiver, setTimestamps) == pick(32, 64));
static_assert(sizeof(PresetLocation) == pick(16, 32));
static_assert(offsetof(PresetLocation, kind) == pick(8, 16));
static_assert(sizeof(PresetProviderDescriptor) == pick(24, 40));
static_assert(sizeof(PresetProvider) == pick(24, 48));
static_assert(sizeof(PresetIndexer) == pick(48, 88));
static_assert(offsetof(PresetIndexer, declareLocation) == pick(36, 64));
static_assert(sizeof(PresetDiscoveryFactory) == pick(12, 24));
static_assert(sizeof(PluginPresetLoad) == pick(4, 8));
static_assert(sizeof(HostPresetLoad) == pick(8, 16));
}  // namespace layout

}  // namespace tessary::clap
