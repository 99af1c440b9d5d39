#pragma once
// A host for the LV2 fuzz targets and their replays: one lv2::Instance built
// in this process with the features the plug-in asks for, a URID map whose
// numbers are fixed, so that an input names the same URIs in every run, and
// a project folder whose files cover every kind of file a slot may be given.
//
// URIDs: the URIs of kFixedUris are 1, 2, 3, ... in that order (never reorder
// the list: checked-in seeds and findings name them by number); any other
// URI the plug-in maps comes after them.
//
// Project folder (paths stored relative to it when the mapping is on):
//   ir.wav     a WAVE file the slot plays
//   empty.wav  an empty file         notes.wav  text, no WAVE
//   fifo.wav   a FIFO                dir.wav    a folder
//   loop.wav   a link to itself      (missing.wav does not exist)

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <lv2/atom/atom.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include "lv2/instance.h"
#include "lv2/uris.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wav_bytes.h"

namespace tessary::fuzz {

inline const std::vector<std::string>& fixedUris() {
  static const std::vector<std::string> uris = {
      LV2_ATOM__Sequence,
      LV2_ATOM__Object,
      LV2_ATOM__Blank,
      LV2_ATOM__URID,
      LV2_ATOM__Path,
      LV2_ATOM__String,
      LV2_ATOM__Int,
      LV2_ATOM__Chunk,
      LV2_PATCH__Get,
      LV2_PATCH__Set,
      LV2_PATCH__property,
      LV2_PATCH__value,
      lv2::kSlotFileUris[0],
      lv2::kSlotFileUris[1],
      lv2::kSlotFileUris[2],
      lv2::kSlotFileUris[3],
      lv2::kStateParametersUri,
      lv2::kStateSourceUris[0],
      lv2::kStateSourceUris[1],
      lv2::kStateSourceUris[2],
      lv2::kStateSourceUris[3],
      lv2::kStateFileIdUris[0],
      lv2::kStateFileIdUris[1],
      lv2::kStateFileIdUris[2],
      lv2::kStateFileIdUris[3],
  };
  return uris;
}

// The fixed number of a URI of fixedUris.
inline LV2_URID fixedUrid(const std::string& uri) {
  const auto& uris = fixedUris();
  for (std::size_t i = 0; i < uris.size(); ++i)
    if (uris[i] == uri) return static_cast<LV2_URID>(i + 1);
  return 0;
}

// One stored state value, as the host keeps it.
struct StoredValue {
  LV2_URID type = 0;
  uint32_t flags = 0;
  std::vector<uint8_t> bytes;
  bool operator==(const StoredValue&) const = default;
};
using StoredState = std::map<LV2_URID, StoredValue>;

// How the host maps paths for a restore and a save.
enum class PathMapping : uint8_t {
  None,           // no mapPath feature: paths are stored as they are
  Project,        // relative to the project folder
  AbsoluteFails,  // abstract_path works, absolute_path answers null
  BothFail,       // both answer null
  Count
};

class Lv2FuzzHost {
 public:
  Lv2FuzzHost() {
    // An empty library: the worker's scan is quick and the same every run.
    plugin_.folder("Content/IRs");
    ::setenv("MPC_PLUGIN_FOLDER", plugin_.root().c_str(), 1);
    std::vector<float> samples(480, 0.0f);
    samples[0] = 1.0f;
    testing::writeFloatWav(project_.path("ir.wav"), 48000, samples, samples);
    project_.file("empty.wav");
    std::ofstream(project_.path("notes.wav")) << "no RIFF header here";
    ::mkfifo(project_.path("fifo.wav").c_str(), 0600);
    project_.folder("dir.wav");
    project_.link("loop.wav", "loop.wav");

    map_ = {this, &Lv2FuzzHost::mapUri};
    schedule_ = {this, &Lv2FuzzHost::scheduleWork};
    mapFeature_ = {LV2_URID__map, &map_};
    scheduleFeature_ = {LV2_WORKER__schedule, &schedule_};
    const LV2_Feature* features[] = {&mapFeature_, &scheduleFeature_, nullptr};
    instance_ = std::make_unique<lv2::Instance>(48000.0, features);
  }

  lv2::Instance& instance() { return *instance_; }
  LV2_URID map(const std::string& uri) { return mapUri(this, uri.c_str()); }
  std::string uri(LV2_URID id) const {
    if (id >= 1 && id <= fixedUris().size()) return fixedUris()[id - 1];
    for (const auto& [uri, other] : others_)
      if (other == id) return uri;
    return "urid " + std::to_string(id);
  }
  const std::string& projectFolder() const { return project_.root(); }

  // Worker requests run scheduled since the last call.
  std::vector<std::vector<uint8_t>> takeWorkRequests() { return std::exchange(requests_, {}); }

  StoredState save(PathMapping mapping, bool& saved) {
    StoredState state;
    Features features(*this, mapping);
    saved = instance_->save(&Lv2FuzzHost::store, &state, 0, features.list) == LV2_STATE_SUCCESS;
    return state;
  }

  // Each value is handed over in a block of exactly its size, so that a read
  // past its end is the sanitizer's to see.
  bool restore(const StoredState& state, PathMapping mapping) {
    Features features(*this, mapping);
    RestoreContext context{&state, {}};
    return instance_->restore(&Lv2FuzzHost::retrieve, &context, 0, features.list) == LV2_STATE_SUCCESS;
  }

 private:
  struct RestoreContext {
    const StoredState* state;
    std::vector<std::unique_ptr<uint8_t[]>> copies;
  };

  // The features of one save or restore.
  struct Features {
    LV2_State_Map_Path mapPath;
    LV2_Feature mapPathFeature{LV2_STATE__mapPath, &mapPath};
    const LV2_Feature* list[2] = {nullptr, nullptr};
    Features(Lv2FuzzHost& host, PathMapping mapping) : mapPath{&host, &abstractPath, &absolutePath} {
      host.mapping_ = mapping;
      if (mapping != PathMapping::None) list[0] = &mapPathFeature;
    }
  };

  static LV2_URID mapUri(LV2_URID_Map_Handle handle, const char* uri) {
    auto* host = static_cast<Lv2FuzzHost*>(handle);
    if (const LV2_URID fixed = fixedUrid(uri)) return fixed;
    auto [at, added] = host->others_.emplace(uri, 0);
    if (added) at->second = static_cast<LV2_URID>(fixedUris().size() + host->others_.size());
    return at->second;
  }

  static LV2_Worker_Status scheduleWork(LV2_Worker_Schedule_Handle handle, uint32_t size, const void* data) {
    auto* host = static_cast<Lv2FuzzHost*>(handle);
    const auto* bytes = static_cast<const uint8_t*>(data);
    host->requests_.emplace_back(bytes, bytes + size);
    return LV2_WORKER_SUCCESS;
  }

  static char* copyOf(const std::string& text) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
  }

  static char* abstractPath(LV2_State_Map_Path_Handle handle, const char* absolute) {
    auto* host = static_cast<Lv2FuzzHost*>(handle);
    if (host->mapping_ == PathMapping::BothFail) return nullptr;
    const std::string prefix = host->project_.root() + "/";
    const std::string path(absolute);
    return copyOf(path.rfind(prefix, 0) == 0 ? path.substr(prefix.size()) : path);
  }

  static char* absolutePath(LV2_State_Map_Path_Handle handle, const char* abstract) {
    auto* host = static_cast<Lv2FuzzHost*>(handle);
    if (host->mapping_ != PathMapping::Project) return nullptr;
    const std::string path(abstract);
    return copyOf(!path.empty() && path[0] == '/' ? path : host->project_.path(path));
  }

  static LV2_State_Status store(LV2_State_Handle handle, uint32_t key, const void* value, size_t size,
                                uint32_t type, uint32_t flags) {
    const auto* bytes = static_cast<const uint8_t*>(value);
    (*static_cast<StoredState*>(handle))[key] = {type, flags, std::vector<uint8_t>(bytes, bytes + size)};
    return LV2_STATE_SUCCESS;
  }

  static const void* retrieve(LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type,
                              uint32_t* flags) {
    auto* context = static_cast<RestoreContext*>(handle);
    const auto found = context->state->find(key);
    if (found == context->state->end()) return nullptr;
    const StoredValue& value = found->second;
    auto copy = std::make_unique<uint8_t[]>(value.bytes.size());
    if (!value.bytes.empty()) std::memcpy(copy.get(), value.bytes.data(), value.bytes.size());
    *size = value.bytes.size();
    *type = value.type;
    *flags = value.flags;
    context->copies.push_back(std::move(copy));
    return context->copies.back().get();
  }

  testing::TempFolder plugin_{"lv2-fuzz-plugin"};
  testing::TempFolder project_{"lv2-fuzz-project"};
  LV2_URID_Map map_{};
  LV2_Worker_Schedule schedule_{};
  LV2_Feature mapFeature_{};
  LV2_Feature scheduleFeature_{};
  std::map<std::string, LV2_URID> others_;
  std::vector<std::vector<uint8_t>> requests_;
  PathMapping mapping_ = PathMapping::None;
  std::unique_ptr<lv2::Instance> instance_;
};

}  // namespace tessary::fuzz
