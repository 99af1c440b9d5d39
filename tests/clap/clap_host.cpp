/*
 * Plays the host's side of CLAP for tests: it loads a plug-in library, creates its single plug-in
 * and drives it. The constructor fills the callback tables, then goes from library to entry to
 * factory to plug-in, and stops with loadError_ set at the first step that fails. Events from
 * queueValue reach the plug-in at the next processBlock or flush, which then empties the queue;
 * what the plug-in pushes back gathers in reported_ until takeReported. Calls that drive the
 * plug-in use plugin_ directly, so loading must have succeeded first.
 */
#include "tests/clap/clap_host.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

namespace tessary::test {

namespace {

// Room for every event a test queues for one call, so processBlock never grows it.
constexpr std::size_t kQueueCapacity = 4096;

// The read position travels with the bytes because a stream callback gets a single context
// pointer.
struct ByteReader {
  const std::vector<uint8_t>* bytes;
  std::size_t at = 0;
};

// Returns the count it took, so a plug-in saving 2500 bytes needs three calls: 1000, 1000 and 500.
int64_t writeBytes(const clap::OutputStream* stream, const void* buffer, uint64_t size) {
  auto* out = static_cast<std::vector<uint8_t>*>(stream->context);
  // Short writes, as some hosts make: the plug-in must go on writing.
  const auto part = static_cast<std::size_t>(std::min<uint64_t>(size, 1000));
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  out->insert(out->end(), bytes, bytes + part);
  return static_cast<int64_t>(part);
}

int64_t readBytes(const clap::InputStream* stream, void* buffer, uint64_t size) {
  auto* reader = static_cast<ByteReader*>(stream->context);
  const std::size_t left = reader->bytes->size() - reader->at;
  // Reads come up short as well: 1000 stored bytes read into a large buffer arrive as 777, then
  // 223, then 0, which marks the end.
  const auto part = static_cast<std::size_t>(std::min<uint64_t>({size, left, 777}));
  if (part == 0) return 0;
  std::memcpy(buffer, reader->bytes->data() + reader->at, part);
  reader->at += part;
  return static_cast<int64_t>(part);
}

}  // namespace

const char* ClapHost::pluginPath() { return TESSARY_CLAP_PATH; }

ClapHost::ClapHost(const std::string& path) {
  queued_.reserve(kQueueCapacity);
  // pushEvent takes this capacity as its limit, so without the reservation it would refuse the
  // first event.
  reported_.reserve(kQueueCapacity);
  out_.context = this;
  out_.tryPush = pushEvent;
  events_.context = this;
  events_.size = eventCount;
  events_.get = eventAt;
  hostParams_.rescan = hostRescan;
  hostPresets_.loaded = [](const clap::Host* host, uint32_t, const char*, const char*) {
    ++static_cast<ClapHost*>(host->hostData)->presetsLoaded_;
  };
  host_.interfaceVersion = clap::kInterfaceVersion;
  // The callbacks find their way back through this address, so the object must stay where it is
  // while the plug-in lives.
  host_.hostData = this;
  host_.name = "Tessary test host";
  host_.vendor = "";
  host_.url = "";
  host_.version = "1";
  host_.getExtension = hostExtension;
  host_.requestRestart = [](const clap::Host*) {};
  host_.requestProcess = [](const clap::Host*) {};
  host_.requestCallback = [](const clap::Host*) {};

  // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of a test; RTLD_LOCAL
  // keeps the library's symbols from serving libraries loaded later.
  library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library_ == nullptr) {
    loadError_ = dlerror();
    return;
  }
  entry_ = static_cast<const clap::PluginEntry*>(dlsym(library_, "clap_entry"));
  if (entry_ == nullptr || !entry_->init(path.c_str())) {
    loadError_ = "no clap_entry, or its init failed";
    // Cleared so that the destructor does not call deinit on an entry whose init failed. The
    // library handle stays set and is still closed.
    entry_ = nullptr;
    return;
  }
  factory_ = static_cast<const clap::PluginFactory*>(entry_->getFactory(clap::kPluginFactoryId));
  // Index 0 is used below, so a factory with none or several plug-ins is turned down. From here on
  // entry_ stays set, and the destructor pairs the init with a deinit.
  if (factory_ == nullptr || factory_->pluginCount(factory_) != 1) {
    loadError_ = "no factory with one plug-in";
    return;
  }
  const clap::PluginDescriptor* descriptor = factory_->pluginDescriptor(factory_, 0);
  const clap::Plugin* plugin = factory_->createPlugin(factory_, &host_, descriptor->id);
  if (plugin == nullptr || !plugin->init(plugin)) {
    loadError_ = "the plug-in could not be created";
    // plugin_ is not set yet, so the destructor would not destroy an instance whose init failed.
    if (plugin != nullptr) plugin->destroy(plugin);
    return;
  }
  plugin_ = plugin;
}

// Undoes the loading in reverse. The code behind destroy and deinit lives in the library, so
// dlclose has to come last. After a partial load the null checks skip the steps that were not
// reached.
ClapHost::~ClapHost() {
  if (plugin_ != nullptr) {
    if (active_) plugin_->deactivate(plugin_);
    plugin_->destroy(plugin_);
  }
  if (entry_ != nullptr) entry_->deinit();
  if (library_ != nullptr) dlclose(library_);
}

// Offers the parameter and preset-load extensions; null tells the plug-in that the host lacks the
// one it asked for.
const void* ClapHost::hostExtension(const clap::Host* host, const char* id) {
  auto* self = static_cast<ClapHost*>(host->hostData);
  if (std::strcmp(id, clap::kExtParams) == 0) return &self->hostParams_;
  if (std::strcmp(id, clap::kExtPresetLoad) == 0) return &self->hostPresets_;
  return nullptr;
}

void ClapHost::hostRescan(const clap::Host* host, uint32_t flags) {
  // Flags are a bit set: a rescan that asks for values along with other things counts once, one
  // without the values bit not at all.
  if ((flags & clap::kParamRescanValues) != 0) ++static_cast<ClapHost*>(host->hostData)->valueRescans_;
}

uint32_t ClapHost::eventCount(const clap::InputEvents* list) {
  return static_cast<uint32_t>(static_cast<const ClapHost*>(list->context)->queued_.size());
}

// The pointer leads into queued_ itself, so it holds only until the queue is emptied or grows. An
// index past the end gives null.
const clap::EventHeader* ClapHost::eventAt(const clap::InputEvents* list, uint32_t index) {
  const auto& queued = static_cast<const ClapHost*>(list->context)->queued_;
  return index < queued.size() ? &queued[index].header : nullptr;
}

bool ClapHost::pushEvent(const clap::OutputEvents* list, const clap::EventHeader* event) {
  auto& reported = static_cast<ClapHost*>(list->context)->reported_;
  // A full queue refuses, as a host's would; it never grows on the audio thread.
  if (reported.size() == reported.capacity() || event->type != clap::kEventParamValue) return false;
  // The cast relies on the header being the first member of the event, and on the type check above
  // having let only parameter values through.
  reported.push_back(*reinterpret_cast<const clap::ParamValueEvent*>(event));
  return true;
}

std::vector<clap::ParamValueEvent> ClapHost::takeReported() {
  // Copied, not moved: a move would take the reserved storage away, and pushEvent would then
  // refuse events because size and capacity were both zero.
  std::vector<clap::ParamValueEvent> taken = reported_;
  reported_.clear();
  return taken;
}

bool ClapHost::activate(double rate, uint32_t maxFrames) {
  active_ = plugin_->activate(plugin_, rate, 1, maxFrames);
  if (active_) plugin_->startProcessing(plugin_);
  return active_;
}

void ClapHost::deactivate() {
  if (!active_) return;
  // CLAP wants processing stopped before deactivation. The check above makes a second call
  // harmless.
  plugin_->stopProcessing(plugin_);
  plugin_->deactivate(plugin_);
  active_ = false;
}

uint32_t ClapHost::paramCount() const {
  const auto* params = extension<clap::PluginParams>(clap::kExtParams);
  return params->count(plugin_);
}

std::optional<clap::ParamInfo> ClapHost::paramInfo(uint32_t index) const {
  clap::ParamInfo info{};
  if (!extension<clap::PluginParams>(clap::kExtParams)->info(plugin_, index, &info)) return std::nullopt;
  return info;
}

double ClapHost::value(clap::Id id) const {
  // Stays -1 when the plug-in writes nothing, for instance for an unknown id.
  double value = -1.0;
  extension<clap::PluginParams>(clap::kExtParams)->value(plugin_, id, &value);
  return value;
}

std::optional<std::string> ClapHost::text(clap::Id id, double value) const {
  char text[clap::kNameSize] = {};
  if (!extension<clap::PluginParams>(clap::kExtParams)->valueToText(plugin_, id, value, text, sizeof text))
    return std::nullopt;
  return std::string(text);
}

std::optional<double> ClapHost::valueOf(clap::Id id, const std::string& text) const {
  double value = 0.0;
  if (!extension<clap::PluginParams>(clap::kExtParams)->textToValue(plugin_, id, text.c_str(), &value))
    return std::nullopt;
  return value;
}

void ClapHost::flush() {
  extension<clap::PluginParams>(clap::kExtParams)->flush(plugin_, &events_, &out_);
  queued_.clear();
}

// An empty result stands for a failed save. The stream points at a local vector, so it is good for
// this call only.
std::vector<uint8_t> ClapHost::saveState() const {
  std::vector<uint8_t> bytes;
  const clap::OutputStream stream{&bytes, writeBytes};
  if (!extension<clap::PluginState>(clap::kExtState)->save(plugin_, &stream)) return {};
  return bytes;
}

bool ClapHost::loadState(const std::vector<uint8_t>& bytes) const {
  ByteReader reader{&bytes};
  const clap::InputStream stream{&reader, readBytes};
  return extension<clap::PluginState>(clap::kExtState)->load(plugin_, &stream);
}

bool ClapHost::setRenderMode(clap::RenderMode mode) const {
  return extension<clap::PluginRender>(clap::kExtRender)->set(plugin_, mode);
}

// Lists the presets by walking the plug-in's discovery factory. The provider declares its
// locations during init, and only then is each one read through the receiver. Without exactly one
// provider the index comes back as constructed.
ClapHost::PresetIndex ClapHost::indexPresets(const char* factoryId) const {
  PresetIndex index;
  const auto* factory = static_cast<const clap::PresetDiscoveryFactory*>(entry_->getFactory(factoryId));
  if (factory == nullptr || factory->count(factory) != 1) return index;
  clap::PresetIndexer indexer{};
  indexer.interfaceVersion = clap::kInterfaceVersion;
  indexer.name = "Tessary test host";
  indexer.indexerData = &index;
  indexer.declareLocation = [](const clap::PresetIndexer* self, const clap::PresetLocation* location) {
    static_cast<PresetIndex*>(self->indexerData)->locations.push_back(*location);
    return true;
  };
  const clap::PresetProvider* provider =
      factory->create(factory, &indexer, factory->descriptor(factory, 0)->id);
  if (provider == nullptr) return index;
  if (provider->init(provider)) {
    clap::PresetMetadataReceiver receiver{};
    receiver.receiverData = &index.presets;
    receiver.beginPreset = [](const clap::PresetMetadataReceiver* r, const char* name, const char* key) {
      static_cast<std::vector<PresetListing>*>(r->receiverData)->push_back({name, key, {}, 0});
      return true;
    };
    // Ids and flags belong to the preset begun last, so beginPreset must have come first. An abi
    // "x" with id "y" is kept as "x:y".
    receiver.addPluginId = [](const clap::PresetMetadataReceiver* r, const clap::UniversalPluginId* id) {
      static_cast<std::vector<PresetListing>*>(r->receiverData)
          ->back()
          .pluginIds.push_back(std::string(id->abi) + ":" + id->id);
    };
    receiver.setFlags = [](const clap::PresetMetadataReceiver* r, uint32_t flags) {
      static_cast<std::vector<PresetListing>*>(r->receiverData)->back().flags = flags;
    };
    // Looping over a copy keeps the iteration valid if the provider declares another location
    // while its metadata is read.
    const std::vector<clap::PresetLocation> locations = index.locations;
    index.listed = !locations.empty();
    // The metadata call stands left of the &&, so a failure at one location does not keep the
    // later ones from being read. One failure makes listed false for good, and so does having no
    // location at all.
    for (const clap::PresetLocation& location : locations)
      index.listed =
          provider->metadata(provider, location.kind, location.location, &receiver) && index.listed;
  }
  provider->destroy(provider);
  return index;
}

// Passes the load key without a location path. A plug-in lacking the extension gives false, like a
// refused load.
bool ClapHost::loadPreset(const char* loadKey, uint32_t locationKind) const {
  const auto* presets = extension<clap::PluginPresetLoad>(clap::kExtPresetLoad);
  return presets != nullptr && presets->fromLocation(plugin_, locationKind, nullptr, loadKey);
}

// Queues a change for the sample offset `time` in the next block. CLAP expects events in time
// order and nothing here sorts them, so queue them in ascending order. The -1 fields are
// wildcards: the value applies to the whole parameter, not to one note, port, channel or key.
void ClapHost::queueValue(clap::Id id, double value, uint32_t time) {
  clap::ParamValueEvent event{};
  event.header = {sizeof event, time, clap::kCoreEventSpace, clap::kEventParamValue, 0};
  event.paramId = id;
  event.noteId = -1;
  event.portIndex = -1;
  event.channel = -1;
  event.key = -1;
  event.value = value;
  queued_.push_back(event);
}

clap::ProcessStatus ClapHost::processBlock(float* const in[2], float* const out[2], uint32_t frames) {
  float* inputs[2] = {in[0], in[1]};
  float* outputs[2] = {out[0], out[1]};
  const clap::AudioBuffer input{inputs, nullptr, 2, 0, 0};
  clap::AudioBuffer output{outputs, nullptr, 2, 0, 0};
  // The -1 says there is no steady sample time, and the null transport that the host runs freely.
  // One stereo 32-bit port goes each way.
  const clap::Process process{-1, frames, nullptr, &input, &output, 1, 1, &events_, &out_};
  const clap::ProcessStatus status = plugin_->process(plugin_, &process);
  queued_.clear();
  return status;
}

// Cycles through blockSizes until the input is used up, passing over zeros, so at least one size
// must be nonzero. With 1000 frames and sizes 512, 0, 64 the blocks are 512, 64 and a last one cut
// from 512 to 424. The output is as long as the input, so a tail beyond it is not rendered.
StereoBuffer ClapHost::processInBlocks(const StereoBuffer& input,
                                       const std::vector<std::size_t>& blockSizes) {
  StereoBuffer output = silence(input.frames());
  // The plug-in takes non-const channel pointers, so it gets a copy and the caller's input stays
  // untouched.
  StereoBuffer source = input;
  std::size_t at = 0;
  for (std::size_t b = 0; at < input.frames(); ++b) {
    const std::size_t size = blockSizes[b % blockSizes.size()];
    if (size == 0) continue;
    const auto frames = static_cast<uint32_t>(std::min(size, input.frames() - at));
    float* const in[2] = {source.left.data() + at, source.right.data() + at};
    float* const out[2] = {output.left.data() + at, output.right.data() + at};
    processBlock(in, out, frames);
    at += frames;
  }
  return output;
}

}  // namespace tessary::test
