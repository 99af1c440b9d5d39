/*
 * Drives the plug-in through the LV2 C interface the way a host would, one block at a time on the
 * calling thread. Construction finds the binary, lists its ports and presets, instantiates it and
 * connects each port to memory this host owns. A block then goes through prepareBlock, runBlock
 * and finishBlock in that order: messages and silence in, worker answers and run, then notices out
 * and worker requests served. Requests and answers lie flat in byte buffers with a parallel list
 * of sizes, so readers must walk them from the front. State is kept by URI rather than by URID, so
 * another instance with other numbers can restore it.
 */
#include "tests/lv2/lv2_host.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#ifdef TESSARY_HAVE_LILV
#include <lilv/lilv.h>
#endif

#include "effect/factory_programs.h"
#include "effect/parameter_table.h"
#include "lv2/port_layout.h"
#include "lv2/uris.h"

namespace tessary::test {

namespace {

// Bytes of each atom buffer. Must stay a multiple of 8, as the buffers are allocated as 65536 / 8
// = 8192 words of 64 bits.
constexpr std::size_t kSequenceBytes = 65536;
// Bytes that the requests of one block may take together; schedule refuses what goes beyond
// instead of growing the buffer.
constexpr std::size_t kRequestRoom = 1 << 20;
constexpr std::size_t kMaxRequests = 256;

// Tessary's parameters and programs, for hosts that read no description.
class EffectDescription final : public mpc::Plugin {
 public:
  EffectDescription() {
    addTessaryParameters(*this);
    addFactoryPrograms(*this);
  }
  // Does nothing because only the parameter and program tables of this object are read; no audio
  // goes through it.
  void process(const mpc::ProcessData&) override {}
};

}  // namespace

// Has to stay at one address from construction on: `features` points at members of this same
// object, and the plug-in is handed those pointers. Copying or moving it would leave them pointing
// at the old place.
struct Lv2Host::Library {
  const LV2_Descriptor* descriptor = nullptr;
  LV2_Handle handle = nullptr;
  void* binary = nullptr;  // without lilv
#ifdef TESSARY_HAVE_LILV
  LilvWorld* world = nullptr;
  LilvInstance* lilvInstance = nullptr;
#endif
  // The constructor fills `map` and `schedule` before anything is instantiated, since the plug-in
  // may call them from within instantiate.
  LV2_URID_Map map{};
  LV2_Worker_Schedule schedule{};
  LV2_Feature mapFeature{LV2_URID__map, &map};
  LV2_Feature scheduleFeature{LV2_WORKER__schedule, &schedule};
  // LV2 expects the feature list to end with a null pointer.
  const LV2_Feature* features[3] = {&mapFeature, &scheduleFeature, nullptr};
  // Both interfaces stay null when the plug-in does not offer them, and each user checks for that
  // first.
  const LV2_Worker_Interface* worker = nullptr;
  const LV2_State_Interface* state = nullptr;
};

// The C callbacks the plug-in calls back into.
struct Lv2HostCallbacks {
  static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri) {
    return static_cast<Lv2Host*>(handle)->map(uri);
  }
  // Audio thread: copies into room reserved at start; allocates nothing.
  static LV2_Worker_Status schedule(LV2_Worker_Schedule_Handle handle, uint32_t size, const void* data) {
    auto* host = static_cast<Lv2Host*>(handle);
    // A refused request leaves the queue untouched. With 1048570 bytes used, a request of 10 would
    // end at 1048580, past the room of 1048576, and gets the error.
    if (host->requestCount_ == kMaxRequests || host->requestUsed_ + size > host->requestBytes_.size())
      return LV2_WORKER_ERR_NO_SPACE;
    // The plug-in's data need only live for this call, while the work happens after run, so the
    // bytes are copied.
    std::memcpy(host->requestBytes_.data() + host->requestUsed_, data, size);
    host->requestUsed_ += size;
    // Only the size is noted; serveWorker finds the offset by adding up the sizes before it, so
    // bytes and sizes must be appended together.
    host->requestSizes_[host->requestCount_++] = size;
    return LV2_WORKER_SUCCESS;
  }
  static LV2_Worker_Status respond(LV2_Worker_Respond_Handle handle, uint32_t size, const void* data) {
    auto* host = static_cast<Lv2Host*>(handle);
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Called from within work, that is after run, so growing past the reserved room here would not
    // happen during run.
    host->responseBytes_.insert(host->responseBytes_.end(), bytes, bytes + size);
    host->responseSizes_.push_back(size);
    return LV2_WORKER_SUCCESS;
  }
};

namespace {

// The two directions of the host's path mapping. With an empty folder both hand the path back
// unchanged.
struct PathMap {
  std::string folder;
  static char* abstractPath(LV2_State_Map_Path_Handle handle, const char* path) {
    const std::string& folder = static_cast<PathMap*>(handle)->folder;
    std::string p(path);
    // The slash is part of the comparison, so a sibling folder with the same beginning does not
    // match. With folder /songs/take, /songs/take/Room.wav becomes Room.wav, but
    // /songs/take-moved/Room.wav stays whole.
    if (!folder.empty() && p.rfind(folder + "/", 0) == 0) p = p.substr(folder.size() + 1);
    // A heap copy, as `p` ends with this function; the caller owns it and releases it with free.
    return strdup(p.c_str());
  }
  static char* absolutePath(LV2_State_Map_Path_Handle handle, const char* path) {
    const std::string& folder = static_cast<PathMap*>(handle)->folder;
    std::string p(path);
    // Room.wav under /songs/new becomes /songs/new/Room.wav. An absolute path was outside the
    // folder when saved and is kept, and an empty one stays empty rather than turning into the
    // folder.
    if (!folder.empty() && !p.empty() && p[0] != '/') p = folder + "/" + p;
    return strdup(p.c_str());
  }
};

// What save passes through the C interface's untyped handle, so that the store callback reaches
// the target map and the URI lookup.
struct StateContext {
  Lv2Host* host;
  Lv2State* state;
  std::function<std::string(uint32_t)> uri;
};

}  // namespace

// Everything the callbacks touch is set up before loadDescription, because that is where the
// plug-in is instantiated. On failure loadError_ holds the reason and instance_ stays null, which
// is what loaded() reports.
Lv2Host::Lv2Host(double sampleRate) : sampleRate_(sampleRate), library_(std::make_unique<Library>()) {
  uriOf_.push_back("");  // URID 0 is no URI
  requestBytes_.resize(kRequestRoom);
  requestSizes_.resize(kMaxRequests);
  responseBytes_.reserve(kRequestRoom);
  responseSizes_.reserve(kMaxRequests);
  controlSequence_.resize(kSequenceBytes / 8);
  notifySequence_.resize(kSequenceBytes / 8);
  library_->map = {this, &Lv2HostCallbacks::map};
  library_->schedule = {this, &Lv2HostCallbacks::schedule};
  loadDescription();
  if (library_->descriptor == nullptr) return;
  // connectAll hands out addresses of these cells, so `controls_` must not change its size
  // afterwards.
  controls_.assign(ports_.size(), 0.0f);
  audio_.resize(ports_.size());
  // Output cells keep 0 until the plug-in writes to them.
  for (const Lv2Port& p : ports_)
    if (p.control && p.input) controls_[p.index] = p.defaultValue;
  // LV2 lets a plug-in leave extension_data null, in which case it has no worker and no state
  // interface here.
  if (library_->descriptor->extension_data != nullptr) {
    library_->worker =
        static_cast<const LV2_Worker_Interface*>(library_->descriptor->extension_data(LV2_WORKER__interface));
    library_->state =
        static_cast<const LV2_State_Interface*>(library_->descriptor->extension_data(LV2_STATE__interface));
  }
  // The handle can be null although the descriptor is known: the binary loaded but refused to
  // instantiate.
  instance_ = library_->handle;
  if (instance_ != nullptr) connectAll();
}

// Teardown runs from the inside out: the instance first, as its cleanup code lives in the binary,
// then the world or the library that held it.
Lv2Host::~Lv2Host() {
  if (library_->descriptor != nullptr && library_->handle != nullptr) {
#ifdef TESSARY_HAVE_LILV
    // lilv_instance_free calls the plug-in's cleanup itself, so the direct call is for an instance
    // made without lilv.
    if (library_->lilvInstance != nullptr) {
      lilv_instance_free(library_->lilvInstance);
    } else
#endif
      library_->descriptor->cleanup(library_->handle);
  }
#ifdef TESSARY_HAVE_LILV
  if (library_->world != nullptr) lilv_world_free(library_->world);
#endif
  if (library_->binary != nullptr) dlclose(library_->binary);
}

std::string Lv2Host::bundlePath() { return TESSARY_LV2_BUNDLE_PATH; }

bool Lv2Host::readsDescription() {
#ifdef TESSARY_HAVE_LILV
  return true;
#else
  return false;
#endif
}

// Fills ports_ and presets_ and then instantiates, by one of two routes chosen at build time. Both
// leave ports_[i].index equal to i, which the buffers indexed by port rely on.
void Lv2Host::loadDescription() {
#ifdef TESSARY_HAVE_LILV
  LilvWorld* world = lilv_world_new();
  library_->world = world;
  // The slash at the end matters: lilv takes a bundle as a directory URI.
  LilvNode* bundle = lilv_new_file_uri(world, nullptr, (bundlePath() + "/").c_str());
  lilv_world_load_bundle(world, bundle);
  lilv_node_free(bundle);
  LilvNode* uri = lilv_new_uri(world, lv2::kPluginUri);
  const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
  // The plug-in found belongs to the world, not to this node, and stays valid until the world is
  // freed.
  lilv_node_free(uri);
  if (plugin == nullptr) {
    loadError_ = "the bundle does not describe the plug-in";
    return;
  }
  LilvNode* inputClass = lilv_new_uri(world, LV2_CORE__InputPort);
  LilvNode* audioClass = lilv_new_uri(world, LV2_CORE__AudioPort);
  LilvNode* controlClass = lilv_new_uri(world, LV2_CORE__ControlPort);
  LilvNode* atomClass = lilv_new_uri(world, LV2_ATOM__AtomPort);
  const uint32_t count = lilv_plugin_get_num_ports(plugin);
  std::vector<float> mins(count), maxs(count), defs(count);
  // lilv writes NaN where a port states no value, as audio and atom ports usually do, so read
  // these numbers for control ports only.
  lilv_plugin_get_port_ranges_float(plugin, mins.data(), maxs.data(), defs.data());
  for (uint32_t i = 0; i < count; ++i) {
    const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
    Lv2Port p;
    p.index = i;
    p.symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
    p.input = lilv_port_is_a(plugin, port, inputClass);
    p.audio = lilv_port_is_a(plugin, port, audioClass);
    p.control = lilv_port_is_a(plugin, port, controlClass);
    p.atom = lilv_port_is_a(plugin, port, atomClass);
    p.minimum = mins[i];
    p.maximum = maxs[i];
    p.defaultValue = defs[i];
    ports_.push_back(p);
  }
  for (LilvNode* n : {inputClass, audioClass, controlClass, atomClass}) lilv_node_free(n);

  // Presets, as a host lists and applies them.
  LilvNode* presetClass = lilv_new_uri(world, LV2_PRESETS__Preset);
  LilvNode* label = lilv_new_uri(world, "http://www.w3.org/2000/01/rdf-schema#label");
  LilvNodes* related = lilv_plugin_get_related(plugin, presetClass);
  LV2_URID_Map* map = &library_->map;
  LILV_FOREACH(nodes, i, related) {
    const LilvNode* presetNode = lilv_nodes_get(related, i);
    // The related nodes are just names at first; the preset's own data has to be loaded before a
    // state can be built from it.
    lilv_world_load_resource(world, presetNode);
    LilvState* state = lilv_state_new_from_world(world, map, presetNode);
    if (state == nullptr) continue;
    Lv2Preset preset;
    if (const char* name = lilv_state_get_label(state)) preset.name = name;
    struct Collect {
      static void value(const char* symbol, void* data, const void* value, uint32_t size, uint32_t) {
        // Values of any other size are passed over, so they do not appear in the preset.
        if (size == sizeof(float)) {
          float v;
          std::memcpy(&v, value, sizeof v);
          static_cast<Lv2Preset*>(data)->values[symbol] = v;
        }
      }
    };
    // Without an instance, lilv only reports the port values through the callback and applies
    // nothing to a plug-in.
    lilv_state_restore(state, nullptr, &Collect::value, &preset, 0, nullptr);
    lilv_state_free(state);
    presets_.push_back(preset);
  }
  lilv_nodes_free(related);
  lilv_node_free(label);
  lilv_node_free(presetClass);

  library_->lilvInstance = lilv_plugin_instantiate(plugin, sampleRate_, library_->features);
  if (library_->lilvInstance == nullptr) {
    loadError_ = "instantiate failed";
    return;
  }
  library_->descriptor = lilv_instance_get_descriptor(library_->lilvInstance);
  library_->handle = lilv_instance_get_handle(library_->lilvInstance);
#else
  // RTLD_NOW makes an unresolved symbol fail here, with a message from dlerror, rather than at
  // some later call.
  library_->binary = dlopen((bundlePath() + "/Tessary.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library_->binary == nullptr) {
    loadError_ = dlerror();
    return;
  }
  using Entry = const LV2_Descriptor* (*)(uint32_t);
  const auto entry = reinterpret_cast<Entry>(dlsym(library_->binary, "lv2_descriptor"));
  // The entry point returns null for an index past its last plug-in, so a null at 0 means the
  // binary offers none.
  if (entry == nullptr || entry(0) == nullptr) {
    loadError_ = "no lv2_descriptor";
    return;
  }
  library_->descriptor = entry(0);
  const EffectDescription effect;
  for (const lv2::PortInfo& info : lv2::portLayout(effect)) {
    Lv2Port p;
    // Taken before the push, so a port's index is its place in the layout.
    p.index = static_cast<uint32_t>(ports_.size());
    p.symbol = info.symbol;
    using K = lv2::PortKind;
    p.input = info.kind == K::AudioIn || info.kind == K::AtomIn || info.kind == K::Parameter ||
              info.kind == K::Source || info.kind == K::Freewheel;
    p.audio = info.kind == K::AudioIn || info.kind == K::AudioOut;
    p.atom = info.kind == K::AtomIn || info.kind == K::AtomOut;
    // What is neither audio nor atom is control, which takes in output values as well as
    // parameters, sources and the freewheel port.
    p.control = !p.audio && !p.atom;
    if (info.kind == K::Parameter) {
      const auto& d = effect.parameters()[static_cast<std::size_t>(info.parameter)];
      p.minimum = d.minValue;
      p.maximum = d.maxValue;
      p.defaultValue = d.defaultValue;
    } else if (info.kind == K::Source) {
      // The minimum stays at the 0 of Lv2Port. The default is worked out from the slot's IR
      // default, with 0 given as the category.
      p.maximum = lv2::kSourceFile;
      const auto& ir = effect.parameters()[static_cast<std::size_t>(slotParam(info.slot, kSlotIr))];
      p.defaultValue = static_cast<float>(lv2::sourceOfSelection(0.0f, ir.defaultValue));
    }
    ports_.push_back(p);
  }
  for (const mpc::Program& program : effect.programs()) {
    Lv2Preset preset;
    preset.name = program.programName;
    // A source port has no parameter of its own: its value is derived from two program values, the
    // slot's category and its IR.
    for (const lv2::PortInfo& info : lv2::portLayout(effect)) {
      if (info.kind == lv2::PortKind::Parameter)
        preset.values[info.symbol] = program.plainValues[static_cast<std::size_t>(info.parameter)];
      else if (info.kind == lv2::PortKind::Source)
        preset.values[info.symbol] = static_cast<float>(lv2::sourceOfSelection(
            program.plainValues[static_cast<std::size_t>(slotParam(info.slot, kSlotCategory))],
            program.plainValues[static_cast<std::size_t>(slotParam(info.slot, kSlotIr))]));
    }
    presets_.push_back(preset);
  }
  // The plug-in may call map during this, so the feature structures must already be filled.
  library_->handle = library_->descriptor->instantiate(library_->descriptor, sampleRate_,
                                                       bundlePath().c_str(), library_->features);
  if (library_->handle == nullptr) loadError_ = "instantiate failed";
#endif
}

// The same URI gets the same number for the life of the host. One lock spans lookup and insertion,
// so two threads asking for a new URI cannot give it two numbers.
uint32_t Lv2Host::map(const std::string& uri) {
  const std::lock_guard lock(mapMutex_);
  const auto found = uridOf_.find(uri);
  if (found != uridOf_.end()) return found->second;
  // The number is the index the URI is about to take. As index 0 is occupied, the first URI mapped
  // gets 1.
  const auto id = static_cast<uint32_t>(uriOf_.size());
  uriOf_.push_back(uri);
  uridOf_[uri] = id;
  return id;
}

const Lv2Port* Lv2Host::port(const std::string& symbol) const {
  for (const Lv2Port& p : ports_)
    if (p.symbol == symbol) return &p;
  return nullptr;
}

void Lv2Host::setControl(const std::string& symbol, float value) {
  const Lv2Port* p = port(symbol);
  if (p == nullptr || !p->control) throw std::invalid_argument("no control port " + symbol);
  // The plug-in is connected to this very cell, so it sees the value at its next run without
  // further calls. The value is not held to the port's range.
  controls_[p->index] = value;
}

float Lv2Host::control(const std::string& symbol) const {
  const Lv2Port* p = port(symbol);
  if (p == nullptr || !p->control) throw std::invalid_argument("no control port " + symbol);
  return controls_[p->index];
}

void Lv2Host::disconnect(const std::string& symbol) {
  const Lv2Port* p = port(symbol);
  if (p == nullptr) throw std::invalid_argument("no port " + symbol);
  // Lasts for control and atom ports. The four audio ports are connected anew by each
  // prepareBlock.
  library_->descriptor->connect_port(instance_, p->index, nullptr);
}

void Lv2Host::applyPreset(const Lv2Preset& preset) {
  // Defaults come first so that a control the preset does not mention cannot keep its value from
  // the preset before.
  for (const Lv2Port& p : ports_)
    if (p.control && p.input) controls_[p.index] = p.defaultValue;
  for (const auto& [symbol, value] : preset.values) setControl(symbol, value);
}

// Control and atom buffers keep their address, so connecting them once is enough. Audio buffers
// are still empty here and get their real address in prepareBlock.
void Lv2Host::connectAll() {
  for (const Lv2Port& p : ports_) {
    void* buffer = nullptr;
    if (p.control) buffer = &controls_[p.index];
    if (p.atom) buffer = p.input ? static_cast<void*>(controlSequence_.data()) : notifySequence_.data();
    if (p.audio) buffer = audio_[p.index].data();
    library_->descriptor->connect_port(instance_, p.index, buffer);
  }
}

void Lv2Host::activate() {
  // LV2 lets activate and deactivate be null, so both are checked before the call.
  if (instance_ != nullptr && library_->descriptor->activate != nullptr)
    library_->descriptor->activate(instance_);
}

void Lv2Host::deactivate() {
  if (instance_ != nullptr && library_->descriptor->deactivate != nullptr)
    library_->descriptor->deactivate(instance_);
}

// Writes the queued messages as one atom sequence, all stamped with frame 0, and readies the
// notify buffer for the coming run.
void Lv2Host::fillControlSequence() {
  LV2_Atom_Forge forge;
  lv2_atom_forge_init(&forge, &library_->map);
  lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(controlSequence_.data()), kSequenceBytes);
  LV2_Atom_Forge_Frame sequence;
  lv2_atom_forge_sequence_head(&forge, &sequence, 0);
  for (const Message& m : outgoing_) {
    LV2_Atom_Forge_Frame object;
    lv2_atom_forge_frame_time(&forge, 0);
    if (m.get) {
      // A Get that names no property asks for all of them.
      lv2_atom_forge_object(&forge, &object, 0, map(LV2_PATCH__Get));
    } else {
      lv2_atom_forge_object(&forge, &object, 0, map(LV2_PATCH__Set));
      lv2_atom_forge_key(&forge, map(LV2_PATCH__property));
      lv2_atom_forge_urid(&forge, map(lv2::kSlotFileUris[m.slot]));
      lv2_atom_forge_key(&forge, map(LV2_PATCH__value));
      lv2_atom_forge_path(&forge, m.path.c_str(), static_cast<uint32_t>(m.path.size() + 1));
    }
    lv2_atom_forge_pop(&forge, &object);
  }
  if (!rawEvents_.empty()) {
    // Goes in while the sequence frame is still open, so the forge counts these bytes in the
    // sequence's size. Padding brings them to a multiple of 8: 13 bytes get 3 more.
    lv2_atom_forge_raw(&forge, rawEvents_.data(), static_cast<uint32_t>(rawEvents_.size()));
    lv2_atom_forge_pad(&forge, static_cast<uint32_t>(rawEvents_.size()));
  }
  lv2_atom_forge_pop(&forge, &sequence);
  // Each message is sent in one block only; the next block starts with an empty queue.
  outgoing_.clear();
  rawEvents_.clear();
  // The output: capacity in the size, as hosts hand it over.
  auto* notify = reinterpret_cast<LV2_Atom_Sequence*>(notifySequence_.data());
  // Has to be set again for each block, since the plug-in writes its own size and type over it.
  // The capacity is 65536 less the 8 bytes of the atom header, 65528.
  notify->atom.size = static_cast<uint32_t>(kSequenceBytes - sizeof(LV2_Atom));
  notify->atom.type = map(LV2_ATOM__Chunk);
}

void Lv2Host::readNotifySequence() {
  const auto* notify = reinterpret_cast<const LV2_Atom_Sequence*>(notifySequence_.data());
  // The type is still the Chunk set before run if the plug-in wrote no sequence, so there is
  // nothing to read.
  if (notify->atom.type != map(LV2_ATOM__Sequence)) return;
  const uint32_t fileKey = map(LV2_PATCH__property);
  const uint32_t valueKey = map(LV2_PATCH__value);
  LV2_ATOM_SEQUENCE_FOREACH(notify, event) {
    const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
    if (object->body.otype != map(LV2_PATCH__Set)) continue;
    const LV2_Atom* property = nullptr;
    const LV2_Atom* value = nullptr;
    // Leaves a pointer null when the object lacks that key, and such a message is passed over.
    lv2_atom_object_get(object, fileKey, &property, valueKey, &value, 0);
    if (property == nullptr || value == nullptr) continue;
    const uint32_t urid = reinterpret_cast<const LV2_Atom_URID*>(property)->body;
    // The property's URID tells the slot. The path ends at its terminator or at the atom's size,
    // whichever comes first; an empty path still makes a notice.
    for (int s = 0; s < kSlotCount; ++s)
      if (urid == map(lv2::kSlotFileUris[s]))
        notices_.push_back(
            {s, std::string(static_cast<const char*>(LV2_ATOM_BODY_CONST(value)),
                            strnlen(static_cast<const char*>(LV2_ATOM_BODY_CONST(value)), value->size))});
  }
}

// Hands over the answers collected by the last serveWorker, in the order they were given. clear
// keeps the capacity, so the memory is there for the next round.
void Lv2Host::deliverResponses() {
  if (library_->worker == nullptr) return;
  std::size_t offset = 0;
  for (const uint32_t size : responseSizes_) {
    library_->worker->work_response(instance_, size, responseBytes_.data() + offset);
    offset += size;
  }
  responseBytes_.clear();
  responseSizes_.clear();
}

// Runs the work at once on the calling thread, where a real host would use another, so a test sees
// the same order each time. Answers go through respond into the response buffer.
void Lv2Host::serveWorker() {
  if (library_->worker == nullptr) return;
  std::size_t offset = 0;
  for (std::size_t i = 0; i < requestCount_; ++i) {
    library_->worker->work(instance_, &Lv2HostCallbacks::respond, this, requestSizes_[i],
                           requestBytes_.data() + offset);
    offset += requestSizes_[i];
  }
  // Only the counters return to zero; the reserved room keeps its size, which schedule uses as its
  // limit.
  requestCount_ = 0;
  requestUsed_ = 0;
}

void Lv2Host::prepareBlock(uint32_t frames) {
  for (const char* symbol : {"in_l", "in_r", "out_l", "out_r"}) {
    const uint32_t p = port(symbol)->index;
    // assign may move the buffer when the block is longer than those before, hence the new
    // connection right after it.
    audio_[p].assign(frames, 0.0f);
    library_->descriptor->connect_port(instance_, p, audio_[p].data());
  }
  fillControlSequence();
}

void Lv2Host::finishBlock() {
  readNotifySequence();
  serveWorker();
}

// Answers come before run, as the plug-in should act on them in this block. A request made in
// block 5 is worked in its finishBlock and answered at the start of block 6, even if that belongs
// to a later process call.
void Lv2Host::runBlock(uint32_t frames) {
  deliverResponses();
  library_->descriptor->run(instance_, frames);
}

StereoBuffer Lv2Host::processInBlocks(const StereoBuffer& input, const std::vector<std::size_t>& blockSizes) {
  StereoBuffer output = silence(input.frames());
  // Without an instance the result is silence of the input's length.
  if (instance_ == nullptr) return output;
  const uint32_t inL = port("in_l")->index, inR = port("in_r")->index;
  const uint32_t outL = port("out_l")->index, outR = port("out_r")->index;
  std::size_t done = 0;
  std::size_t turn = 0;
  while (done < input.frames()) {
    std::size_t size = blockSizes[turn++ % blockSizes.size()];
    // A length of 0 is skipped, so `blockSizes` needs at least one above 0 for the loop to
    // advance.
    if (size == 0) continue;
    // The last block is cut to what remains: 300 frames with lengths 128 and 64 run as 128, 64 and
    // 108.
    size = std::min(size, input.frames() - done);
    // Must precede the copying, because it fills the input buffers with silence and may move them.
    prepareBlock(static_cast<uint32_t>(size));
    std::copy_n(input.left.begin() + static_cast<std::ptrdiff_t>(done), size, audio_[inL].begin());
    std::copy_n(input.right.begin() + static_cast<std::ptrdiff_t>(done), size, audio_[inR].begin());
    runBlock(static_cast<uint32_t>(size));
    finishBlock();
    std::copy_n(audio_[outL].begin(), size, output.left.begin() + static_cast<std::ptrdiff_t>(done));
    std::copy_n(audio_[outR].begin(), size, output.right.begin() + static_cast<std::ptrdiff_t>(done));
    done += size;
  }
  return output;
}

void Lv2Host::sendFile(int slot, const std::string& path) { outgoing_.push_back({false, slot, path}); }
// A Get concerns no single slot, so -1 and the empty path are never read.
void Lv2Host::sendGet() { outgoing_.push_back({true, -1, {}}); }

std::vector<Lv2Host::FileNotice> Lv2Host::takeNotices() { return std::exchange(notices_, {}); }

// Returns an empty state when the plug-in has no state interface or reports a failure; entries
// stored before the failure are dropped.
Lv2State Lv2Host::save(const std::string& mapFolder) {
  Lv2State state;
  if (library_->state == nullptr) return state;
  // These live on the stack, so the mapping is valid only while the plug-in's save is running.
  PathMap paths{mapFolder};
  LV2_State_Map_Path mapPath{&paths, &PathMap::abstractPath, &PathMap::absolutePath};
  LV2_Feature mapFeature{LV2_STATE__mapPath, &mapPath};
  const LV2_Feature* features[] = {&mapFeature, nullptr};
  StateContext context{this, &state, [this](uint32_t id) { return uriOf_.at(id); }};
  struct Store {
    static LV2_State_Status store(LV2_State_Handle handle, uint32_t key, const void* value, size_t size,
                                  uint32_t type, uint32_t flags) {
      auto* c = static_cast<StateContext*>(handle);
      // The bytes are copied, as the plug-in's value need only last for this call. Key and type
      // are turned into URIs, since the numbers mean nothing to another host.
      const auto* bytes = static_cast<const uint8_t*>(value);
      (*c->state)[c->uri(key)] = {c->uri(type), std::vector<uint8_t>(bytes, bytes + size), flags};
      return LV2_STATE_SUCCESS;
    }
  };
  if (library_->state->save(instance_, &Store::store, &context, 0, features) != LV2_STATE_SUCCESS)
    state.clear();
  return state;
}

// The counterpart of save: the folder may differ from the one saved with, and relative paths then
// resolve under the new one.
bool Lv2Host::restore(const Lv2State& state, const std::string& mapFolder) {
  if (library_->state == nullptr) return false;
  PathMap paths{mapFolder};
  LV2_State_Map_Path mapPath{&paths, &PathMap::abstractPath, &PathMap::absolutePath};
  LV2_Feature mapFeature{LV2_STATE__mapPath, &mapPath};
  const LV2_Feature* features[] = {&mapFeature, nullptr};
  struct Context {
    Lv2Host* host;
    const Lv2State* state;
  } context{this, &state};
  struct Retrieve {
    static const void* retrieve(LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type,
                                uint32_t* flags) {
      auto* c = static_cast<Context*>(handle);
      const auto found = c->state->find(c->host->uriOf_.at(key));
      // Null tells the plug-in that the state holds no such key, as happens with a state that
      // lacks that property.
      if (found == c->state->end()) return nullptr;
      *size = found->second.bytes.size();
      *type = c->host->map(found->second.type);
      *flags = found->second.flags;
      // Points straight into the caller's state, which is not changed during the restore, so the
      // pointer holds until restore returns.
      return found->second.bytes.data();
    }
  };
  return library_->state->restore(instance_, &Retrieve::retrieve, &context, 0, features) == LV2_STATE_SUCCESS;
}

}  // namespace tessary::test
