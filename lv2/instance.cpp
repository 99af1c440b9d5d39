#include "lv2/instance.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "lv2/atom_reader.h"
#include "lv2/features.h"
#include "lv2/uris.h"
#include "plugin/log.h"

namespace tessary::lv2 {

namespace {

// What the host's worker answers: the slot, whether the file was taken, and
// the slot's file after the request, which the notify port reports.
struct WorkAnswerHead {
  uint32_t slot;
  uint32_t accepted;
};

constexpr char kSlotLetters[] = "ABCD";

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

const char* fileRefusal(const std::string& path) {
  if (path.size() > kMaxPathBytes) return kPathTooLong;
  // The kind of file first: opening a FIFO or a device may wait or act.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    switch (errno) {
      case ENOENT:
      case ENOTDIR:
        return "not found";
      case ELOOP:
        return "too many symbolic links";
      case ENAMETOOLONG:
        return kPathTooLong;
      case EACCES:
        return "permission denied";
      default:
        return "cannot be read";
    }
  }
  if (S_ISDIR(info.st_mode)) return "a folder, not a file";
  if (!S_ISREG(info.st_mode)) return "not a regular file";
  if (info.st_size == 0) return "empty";
  if (!Tessary::playsWaveFile(path)) return "not a WAVE file the plug-in plays";
  return nullptr;
}

std::string printable(std::string_view text) {
  // A path may hold any byte but NUL; a line break in it must not start a
  // line of its own in the log.
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F && byte != '\\') {
      out.push_back(c);
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    }
  }
  return out;
}

void logRefusedFile(int slot, std::string_view path, const char* reason, const std::string& outcome) {
  // Enough of a path to recognise it; a path of kilobytes would bury the line.
  constexpr std::size_t kShownBytes = 300;
  const bool cut = path.size() > kShownBytes;
  const std::string shown = printable(path.substr(0, kShownBytes));
  mpc::pluginLog("Tessary: slot %c: file '%s%s' refused: %s; %s", kSlotLetters[slot], shown.c_str(),
                 cut ? "..." : "", reason, outcome.c_str());
}

Instance::Instance(double sampleRate, const LV2_Feature* const* features)
    : effect_(std::make_unique<Tessary>()) {
  ports_ = portLayout(*effect_);
  effect_->setSampleRate(sampleRate, renderMode());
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
  effect_->resume(renderMode());
}

void Instance::run(uint32_t frames) {
  // A host that connects no freewheel port says nothing, as before the port was there.
  const auto* freewheel = static_cast<const float*>(buffers_[kFreewheelPort]);
  renderMode_.store(
      freewheel != nullptr && *freewheel > 0.5f ? mpc::RenderMode::Offline : mpc::RenderMode::Unknown,
      std::memory_order_relaxed);
  readControlPort();
  applyControls(false);
  if (frames > 0) {
    float* inputs[2] = {static_cast<float*>(buffers_[kInLeftPort]),
                        static_cast<float*>(buffers_[kInRightPort])};
    float* outputs[2] = {static_cast<float*>(buffers_[kOutLeftPort]),
                         static_cast<float*>(buffers_[kOutRightPort])};
    if (inputs[0] != nullptr && inputs[1] != nullptr && outputs[0] != nullptr && outputs[1] != nullptr) {
      // A host block longer than 2^31 samples is handed on in parts.
      const mpc::RenderMode mode = renderMode();
      uint32_t done = 0;
      while (done < frames) {
        const uint32_t part = std::min<uint32_t>(frames - done, 1u << 30);
        float* in[2] = {inputs[0] + done, inputs[1] + done};
        float* out[2] = {outputs[0] + done, outputs[1] + done};
        effect_->process(in, out, static_cast<int32_t>(part), mode);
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
      effect_->setPlainValue(port.parameter, value);
    }
  }
}

void Instance::applySource(int slot, float value) {
  const int source =
      std::isnan(value) ? 0 : static_cast<int>(std::clamp(std::lround(value), 0L, long{kSourceFile}));
  sources_[static_cast<std::size_t>(slot)].store(source, std::memory_order_relaxed);
  if (source == kSourceFile) {
    effect_->slotFiles().setActive(slot, true);
    return;
  }
  // The selection the factory programs use for a built-in, written before the
  // flag that tells the worker to read it.
  const auto set = [&](int32_t offset, float plain) {
    effect_->setPlainValue(slotParam(slot, offset), plain);
  };
  set(kSlotCategory, static_cast<float>(kBuiltinCategory));
  set(kSlotType, 0.0f);
  set(kSlotPack, 0.0f);
  set(kSlotIr, builtinIrPosition(source));
  effect_->slotFiles().setActive(slot, false);
}

void Instance::readControlPort() {
  const auto* sequence = static_cast<const LV2_Atom_Sequence*>(buffers_[kControlPort]);
  if (sequence == nullptr || map_ == nullptr) return;
  forEachEvent(*sequence, [&](const LV2_Atom_Event& event) {
    if (event.body.type != uris_.atomObject && event.body.type != uris_.atomBlank) return;
    const auto request = readPatchRequest(uris_, *reinterpret_cast<const LV2_Atom_Object*>(&event.body));
    if (!request) return;
    if (request->kind == PatchRequest::Kind::GetFiles) {
      for (int s = 0; s < kSlotCount; ++s)
        if (request->slot < 0 || request->slot == s) slotPaths_[static_cast<std::size_t>(s)].owed = true;
      return;
    }
    // A path too long to take still goes to the worker, cut short, so that the
    // refusal is logged off the audio thread.
    const WorkRequestHead head{static_cast<uint32_t>(request->slot),
                               static_cast<uint32_t>(request->path.size())};
    const std::size_t sent = std::min(request->path.size(), kMaxPathBytes);
    bool scheduled = false;
    if (schedule_ != nullptr) {
      std::memcpy(workRequest_.data(), &head, sizeof head);
      std::memcpy(workRequest_.data() + sizeof head, request->path.data(), sent);
      const auto size = static_cast<uint32_t>(sizeof head + sent);
      scheduled =
          schedule_->schedule_work(schedule_->handle, size, workRequest_.data()) == LV2_WORKER_SUCCESS;
    }
    // A request that cannot be served is answered with the file the slot keeps.
    if (!scheduled) slotPaths_[head.slot].owed = true;
  });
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
  WorkRequestHead request{};
  if (size < sizeof request) return LV2_WORKER_ERR_UNKNOWN;
  std::memcpy(&request, data, sizeof request);
  if (request.slot >= static_cast<uint32_t>(kSlotCount)) return LV2_WORKER_ERR_UNKNOWN;
  const std::string path(static_cast<const char*>(data) + sizeof request, size - sizeof request);
  const int s = static_cast<int>(request.slot);

  // A refused file leaves the slot's file as it was; the answer then tells
  // the host which file that is.
  const char* refusal = request.pathBytes > path.size() ? kPathTooLong
                        : path.empty()                  ? nullptr
                                                        : fileRefusal(path);
  if (refusal == nullptr) effect_->slotFiles().choose(s, {path, ""});
  std::string current = refusal == nullptr ? path : effect_->playingFile(s).path;
  if (refusal != nullptr)
    logRefusedFile(s, path, refusal,
                   current.empty() ? "slot keeps no file" : "slot keeps '" + printable(current) + "'");
  if (current.size() > kMaxPathBytes) current.clear();

  std::vector<char> answer(sizeof(WorkAnswerHead) + current.size());
  const WorkAnswerHead head{request.slot, refusal == nullptr ? 1u : 0u};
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

void Instance::refreshSlotPaths() {
  for (int s = 0; s < kSlotCount; ++s) {
    const std::string current = effect_->playingFile(s).path;
    SlotPath& path = slotPaths_[static_cast<std::size_t>(s)];
    path.length = current.size() <= kMaxPathBytes ? current.size() : 0;
    std::memcpy(path.bytes.data(), current.data(), path.length);
    path.owed = true;
  }
}

}  // namespace tessary::lv2
