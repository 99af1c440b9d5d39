// The LV2 state of an instance: the parameters as the effect's state chunk
// (matched by id, with each slot's selection id), each slot's Source, and each
// slot's file under its file property, with the library id it had, so that a
// project finds its file again in a library that moved.
#include <cstdlib>
#include <cstring>
#include <span>

#include "lv2/features.h"
#include "lv2/instance.h"

namespace tessary::lv2 {

namespace {

// The host's path mapping, or none: then paths are stored as they are.
struct PathMapping {
  const LV2_State_Map_Path* map = nullptr;
  const LV2_State_Free_Path* free = nullptr;

  explicit PathMapping(const LV2_Feature* const* features)
      : map(static_cast<const LV2_State_Map_Path*>(featureData(features, LV2_STATE__mapPath))),
        free(static_cast<const LV2_State_Free_Path*>(featureData(features, LV2_STATE__freePath))) {}

  std::string convert(const std::string& path, bool toAbstract) const {
    if (map == nullptr) return path;
    char* converted = toAbstract ? map->abstract_path(map->handle, path.c_str())
                                 : map->absolute_path(map->handle, path.c_str());
    if (converted == nullptr) return path;
    std::string result(converted);
    if (free != nullptr)
      free->free_path(free->handle, converted);
    else
      std::free(converted);
    return result;
  }
};

constexpr uint32_t kPortable = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;

}  // namespace

LV2_State_Status Instance::save(LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t,
                                const LV2_Feature* const* features) {
  if (map_ == nullptr) return LV2_STATE_ERR_NO_FEATURE;
  const PathMapping paths(features);
  const std::span<const uint8_t> chunk = effect_->buildChunk();
  LV2_State_Status status =
      store(handle, uris_.stateParameters, chunk.data(), chunk.size(), uris_.atomChunk, kPortable);

  for (int s = 0; s < kSlotCount && status == LV2_STATE_SUCCESS; ++s) {
    const auto i = static_cast<std::size_t>(s);
    const int32_t source = sources_[i].load(std::memory_order_relaxed);
    status = store(handle, uris_.stateSource[i], &source, sizeof source, uris_.atomInt, kPortable);
    const SlotFileChoice choice = effect_->playingFile(s);
    if (status != LV2_STATE_SUCCESS || choice.path.empty()) continue;
    const std::string stored = paths.convert(choice.path, true);
    status =
        store(handle, uris_.slotFile[i], stored.c_str(), stored.size() + 1, uris_.atomPath, LV2_STATE_IS_POD);
    if (status == LV2_STATE_SUCCESS && !choice.libraryId.empty())
      status = store(handle, uris_.stateFileId[i], choice.libraryId.c_str(), choice.libraryId.size() + 1,
                     uris_.atomString, kPortable);
  }
  return status;
}

LV2_State_Status Instance::restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t,
                                   const LV2_Feature* const* features) {
  if (map_ == nullptr) return LV2_STATE_ERR_NO_FEATURE;
  const PathMapping paths(features);
  std::size_t size = 0;
  uint32_t type = 0;
  uint32_t flags = 0;
  if (const void* chunk = retrieve(handle, uris_.stateParameters, &size, &type, &flags);
      chunk != nullptr && type == uris_.atomChunk)
    effect_->applyChunk(chunk, size);

  const auto text = [&](LV2_URID key, LV2_URID wanted) -> std::string {
    const void* value = retrieve(handle, key, &size, &type, &flags);
    if (value == nullptr || type != wanted || size == 0) return {};
    const auto* bytes = static_cast<const char*>(value);
    return std::string(bytes, strnlen(bytes, size));
  };
  for (int s = 0; s < kSlotCount; ++s) {
    const auto i = static_cast<std::size_t>(s);
    // A state without a Source it can read keeps the slot's present one, and
    // applies it all the same: the selection the chunk brought must be the
    // one that Source writes, or the next save would not restore to itself.
    int32_t value = sources_[i].load(std::memory_order_relaxed);
    const void* source = retrieve(handle, uris_.stateSource[i], &size, &type, &flags);
    if (source != nullptr && type == uris_.atomInt && size == sizeof(int32_t))
      std::memcpy(&value, source, sizeof value);
    applySource(s, static_cast<float>(value));
    std::string path = text(uris_.slotFile[i], uris_.atomPath);
    if (!path.empty()) path = paths.convert(path, false);
    effect_->slotFiles().choose(s, {std::move(path), text(uris_.stateFileId[i], uris_.atomString)});
  }

  // The restored values stand until the host moves a port: what a port holds
  // now counts as applied. A port not yet connected reads as its parameter.
  for (uint32_t p = kFirstControlPort; p < kFirstWavePort; ++p) {
    const PortInfo& port = ports_[p];
    if (const auto* buffer = static_cast<const float*>(buffers_[p]))
      applied_[p] = *buffer;
    else
      applied_[p] = port.kind == PortKind::Source
                        ? static_cast<float>(sources_[static_cast<std::size_t>(port.slot)].load())
                        : effect_->plainValueOf(port.parameter);
  }
  // Once the effect can settle, this returns with the restored IRs built and
  // the library read, so the files announced are the ones that play.
  effect_->resume(renderMode());
  // A restored file the slot cannot play is dropped, so that the slot
  // announces, and a save stores, what it really plays: nothing.
  for (int s = 0; s < kSlotCount; ++s) {
    const std::string path = effect_->playingFile(s).path;
    if (path.empty()) continue;
    if (const char* refusal = fileRefusal(path)) {
      logRefusedFile(s, path, refusal,
                     effect_->slotFiles().active(s) ? "slot silent" : "slot plays its built-in IR");
      effect_->slotFiles().choose(s, {});
    }
  }
  refreshSlotPaths();
  return LV2_STATE_SUCCESS;
}

}  // namespace tessary::lv2
