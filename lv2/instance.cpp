#include "lv2/instance.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <lv2/atom/util.h>

#include "irprep/wav_reader.h"
#include "lv2/uris.h"

namespace tessary::lv2 {

namespace {

// What the host's worker answers: the slot, whether the file was taken, and
// the slot's file after the request, which the notify port reports.
struct WorkAnswerHead {
  uint32_t slot;
  uint32_t accepted;
};

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

const void* featureData(const LV2_Feature* const* features, const char* uri) {
  for (int i = 0; features != nullptr && features[i] != nullptr; ++i)
    if (std::strcmp(features[i]->URI, uri) == 0) return features[i]->data;
  return nullptr;
}

// A file the slot can play: a readable RIFF/WAVE of a format the loader decodes.
bool playableWave(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  DecodedAudio audio;
  return readWholeFile(path, bytes) && parseWav(bytes, audio);
}

}  // namespace

Instance::Instance(double sampleRate, const LV2_Feature* const* features)
    : effect_(std::make_unique<Tessary>()) {
  ports_ = portLayout(*effect_);
  effect_->sampleRate.store(sampleRate);
  effect_->prepared.store(false);
  map_ = static_cast<const LV2_URID_Map*>(featureData(features, LV2_URID__map));
  schedule_ = static_cast<const LV2_Worker_Schedule*>(featureData(features, LV2_WORKER__schedule));
  if (map_ != nullptr) {
    uris_ = mapUris(*map_);
    lv2_atom_forge_init(&forge_, const_cast<LV2_URID_Map*>(map_));
  }
  for (int s = 0; s < kSlotCount; ++s) sources_[static_cast<std::size_t>(s)].store(0);
}

void Instance::connect(uint32_t port, void* data) {
  if (port < kPortCount) buffers_[port] = data;
}

void Instance::activate() {
  applyControls(true);
  // Once the effect can settle, resume returns with the current IRs built.
  effect_->resume();
}

void Instance::run(uint32_t frames) {
  // A host that connects no freewheel port says nothing, as before the port was there.
  const auto* freewheel = static_cast<const float*>(buffers_[kFreewheelPort]);
  effect_->offlineByFace.store(freewheel != nullptr && *freewheel > 0.5f, std::memory_order_relaxed);
  readControlPort();
  applyControls(false);
  if (frames > 0) {
    float* inputs[2] = {static_cast<float*>(buffers_[kInLeftPort]),
                        static_cast<float*>(buffers_[kInRightPort])};
    float* outputs[2] = {static_cast<float*>(buffers_[kOutLeftPort]),
                         static_cast<float*>(buffers_[kOutRightPort])};
    if (inputs[0] != nullptr && inputs[1] != nullptr && outputs[0] != nullptr && outputs[1] != nullptr) {
      // A host block longer than 2^31 samples is handed on in parts.
      uint32_t done = 0;
      while (done < frames) {
        const uint32_t part = std::min<uint32_t>(frames - done, 1u << 30);
        float* in[2] = {inputs[0] + done, inputs[1] + done};
        float* out[2] = {outputs[0] + done, outputs[1] + done};
        effect_->processReplacing(in, out, static_cast<int32_t>(part));
        done += part;
      }
    }
  }
  for (uint32_t p = kFirstWavePort; p < kWavePortEnd; ++p)
    if (auto* value = static_cast<float*>(buffers_[p])) *value = effect_->plainValueOf(ports_[p].parameter);
  if (auto* latency = static_cast<float*>(buffers_[kLatencyPort])) *latency = 0.0f;
  writeNotifyPort();
}

void Instance::applyControls(bool all) {
  for (uint32_t p = kFirstControlPort; p < kFirstWavePort; ++p) {
    const auto* buffer = static_cast<const float*>(buffers_[p]);
    if (buffer == nullptr) continue;
    const float value = *buffer;
    if (!all && sameBits(value, applied_[p])) continue;
    applied_[p] = value;
    const PortInfo& port = ports_[p];
    if (port.kind == PortKind::Source) {
      applySource(port.slot, value);
    } else {
      const auto& descriptor = effect_->params[static_cast<std::size_t>(port.parameter)];
      effect_->setNormalisedValue(port.parameter, mpc::toNormalised(descriptor, value));
    }
  }
}

void Instance::applySource(int slot, float value) {
  const int source =
      std::isnan(value) ? 0 : static_cast<int>(std::clamp(std::lround(value), 0L, long{kSourceFile}));
  sources_[static_cast<std::size_t>(slot)].store(source, std::memory_order_relaxed);
  if (source == kSourceFile) {
    effect_->slotFiles.setActive(slot, true);
    return;
  }
  // The selection the factory programs use for a built-in, written before the
  // flag that tells the worker to read it.
  const auto set = [&](int32_t offset, float plain) {
    const int32_t index = slotParam(slot, offset);
    effect_->setNormalisedValue(index,
                                mpc::toNormalised(effect_->params[static_cast<std::size_t>(index)], plain));
  };
  set(kSlotCategory, static_cast<float>(kBuiltinCategory));
  set(kSlotType, 0.0f);
  set(kSlotPack, 0.0f);
  set(kSlotIr, builtinIrPosition(source));
  effect_->slotFiles.setActive(slot, false);
}

void Instance::readControlPort() {
  const auto* sequence = static_cast<const LV2_Atom_Sequence*>(buffers_[kControlPort]);
  if (sequence == nullptr || map_ == nullptr) return;
  LV2_ATOM_SEQUENCE_FOREACH(sequence, event) {
    if (event->body.type != uris_.atomObject && event->body.type != uris_.atomBlank) continue;
    const auto request = readPatchRequest(uris_, *reinterpret_cast<const LV2_Atom_Object*>(&event->body));
    if (!request) continue;
    if (request->kind == PatchRequest::Kind::GetFiles) {
      for (int s = 0; s < kSlotCount; ++s)
        if (request->slot < 0 || request->slot == s) slotPaths_[static_cast<std::size_t>(s)].owed = true;
      continue;
    }
    const auto slot = static_cast<uint32_t>(request->slot);
    bool scheduled = false;
    if (schedule_ != nullptr && request->path.size() <= kMaxPathBytes) {
      std::memcpy(workRequest_.data(), &slot, sizeof slot);
      std::memcpy(workRequest_.data() + sizeof slot, request->path.data(), request->path.size());
      const auto size = static_cast<uint32_t>(sizeof slot + request->path.size());
      scheduled =
          schedule_->schedule_work(schedule_->handle, size, workRequest_.data()) == LV2_WORKER_SUCCESS;
    }
    // A request that cannot be served is answered with the file the slot keeps.
    if (!scheduled) slotPaths_[slot].owed = true;
  }
}

void Instance::writeNotifyPort() {
  auto* sequence = static_cast<LV2_Atom_Sequence*>(buffers_[kNotifyPort]);
  if (sequence == nullptr || map_ == nullptr) return;
  // The host put the buffer's capacity into the atom's size.
  const uint32_t capacity = sequence->atom.size;
  lv2_atom_forge_set_buffer(&forge_, reinterpret_cast<uint8_t*>(sequence), capacity);
  LV2_Atom_Forge_Frame frame;
  if (lv2_atom_forge_sequence_head(&forge_, &frame, 0) == 0) return;
  for (SlotPath& path : slotPaths_) {
    if (!path.owed) continue;
    const int slot = static_cast<int>(&path - slotPaths_.data());
    // What does not fit waits for the next block.
    if (!writeFileValue(forge_, uris_, slot, std::string_view(path.bytes.data(), path.length))) break;
    path.owed = false;
  }
  lv2_atom_forge_pop(&forge_, &frame);
}

LV2_Worker_Status Instance::work(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle,
                                 uint32_t size, const void* data) {
  uint32_t slot = 0;
  if (size < sizeof slot) return LV2_WORKER_ERR_UNKNOWN;
  std::memcpy(&slot, data, sizeof slot);
  if (slot >= static_cast<uint32_t>(kSlotCount)) return LV2_WORKER_ERR_UNKNOWN;
  const std::string path(static_cast<const char*>(data) + sizeof slot, size - sizeof slot);
  const int s = static_cast<int>(slot);

  // A missing or unreadable file, or one that is no WAVE, leaves the slot's
  // file as it was; the answer then tells the host which file that is.
  const bool accepted = path.empty() || playableWave(path);
  if (accepted) effect_->slotFiles.choose(s, {path, ""});
  std::string current = accepted ? path : playingFile(s).path;
  if (current.size() > kMaxPathBytes) current.clear();

  std::vector<char> answer(sizeof(WorkAnswerHead) + current.size());
  const WorkAnswerHead head{slot, accepted ? 1u : 0u};
  std::memcpy(answer.data(), &head, sizeof head);
  std::memcpy(answer.data() + sizeof head, current.data(), current.size());
  return respond(handle, static_cast<uint32_t>(answer.size()), answer.data());
}

LV2_Worker_Status Instance::workResponse(uint32_t size, const void* data) {
  WorkAnswerHead head{};
  if (size < sizeof head) return LV2_WORKER_ERR_UNKNOWN;
  std::memcpy(&head, data, sizeof head);
  const std::size_t length = size - sizeof head;
  if (head.slot >= static_cast<uint32_t>(kSlotCount) || length > kMaxPathBytes) return LV2_WORKER_ERR_UNKNOWN;
  SlotPath& path = slotPaths_[head.slot];
  std::memcpy(path.bytes.data(), static_cast<const char*>(data) + sizeof head, length);
  path.length = length;
  path.owed = true;
  return LV2_WORKER_SUCCESS;
}

SlotFileChoice Instance::playingFile(int slot) const {
  SlotFileChoice choice = effect_->slotFiles.chosen(slot);
  const IrLibrary& library = effect_->library;
  if (choice.path.empty() || !libraryReady(library)) return choice;
  if (const IrEntry* entry = libraryEntryWithId(library, choice.libraryId); entry && !entry->path.empty())
    choice.path = entry->path;
  else if (const IrEntry* at = libraryEntryAt(library, choice.path))
    choice.libraryId = at->id;
  return choice;
}

void Instance::refreshSlotPaths() {
  for (int s = 0; s < kSlotCount; ++s) {
    const std::string current = playingFile(s).path;
    SlotPath& path = slotPaths_[static_cast<std::size_t>(s)];
    path.length = current.size() <= kMaxPathBytes ? current.size() : 0;
    std::memcpy(path.bytes.data(), current.data(), path.length);
    path.owed = true;
  }
}

}  // namespace tessary::lv2
