/*
 * Translates between the host's CLAP calls and the effect: parameters, events, audio, state and
 * presets. Nothing works until init has built the effect; before that, or after a failed init,
 * calls return failure, zero or do nothing. In process, incoming events split the block so that
 * each change lands on its sample, and values the worker has computed go out as events at the end.
 * The render mode is an atomic that is set in one call and read by later ones. Loading a state or
 * preset ends by asking the host to read the values again.
 */
#include "clap/instance.h"

#include "clap/factory_presets.h"
#include "clap/plugin_record.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

namespace tessary::clap {

namespace {

// A state longer than this is no chunk of ours; reading stops there.
constexpr std::size_t kMaxStateBytes = std::size_t{64} << 20;
// The core takes host blocks as int32 lengths.
constexpr uint32_t kLongestCall = 1u << 30;

// Cuts text that doesn't fit and always terminates it: with a capacity of 4, "Hall" becomes "Hal".
void copyText(char* out, std::size_t capacity, const std::string& text) {
  if (capacity == 0) return;
  const std::size_t length = std::min(text.size(), capacity - 1);
  std::memcpy(out, text.data(), length);
  out[length] = '\0';
}

// The first stereo buffer of a list, when the host gave one with both channels.
bool stereoChannels(const AudioBuffer* buffers, uint32_t count, float* channels[2]) {
  if (buffers == nullptr || count < 1 || buffers[0].data32 == nullptr || buffers[0].channelCount < 2)
    return false;
  channels[0] = buffers[0].data32[0];
  channels[1] = buffers[0].data32[1];
  // A null channel pointer fails the pair too, even when the buffer claims two channels.
  return channels[0] != nullptr && channels[1] != nullptr;
}

// The group a host files a parameter under: its slot, and the slot's overview apart.
std::string moduleOf(int32_t index) {
  // Parameters ahead of the slots belong to no group and get an empty module.
  if (index < kFirstSlotParam) return {};
  // Slots lie one after another, so integer division gives the letter: offset 0 is slot A, and
  // offset kSlotParamCount is the first of slot B.
  if (index < kFirstWaveParam)
    return std::string("Slot ") + static_cast<char>('A' + (index - kFirstSlotParam) / kSlotParamCount);
  const int32_t slot = (index - kFirstWaveParam) / kWaveSectionCount;
  return std::string("Slot ") + static_cast<char>('A' + slot) + "/Wave";
}

}  // namespace

// The record points back at this object, so an Instance must not be copied or moved once the host
// holds the record.
Instance::Instance(const Host* host, const PluginDescriptor& descriptor) : record_{}, host_(host) {
  record_.descriptor = &descriptor;
  record_.pluginData = this;
  fillPluginRecord(record_);
}

bool Instance::init() {
  try {
    effect_ = std::make_unique<Tessary>();
    // Parameters that can't be automated are the ones the worker writes; their indices are
    // gathered once here so that reporting needn't search the table.
    for (int32_t i = 0; i < effect_->parameterCount(); ++i)
      if (!effect_->parameters()[static_cast<std::size_t>(i)].automatable) workerValues_.push_back(i);
    // No stored value is negative: the first report tells every value.
    reported_.assign(workerValues_.size(), -1.0f);
    return true;
  } catch (...) {
    // No memory or no worker thread: the host gets no instance.
    effect_.reset();
    return false;
  }
}

// The negated comparison refuses NaN as well as zero and negative rates.
bool Instance::activate(double rate, uint32_t maxFrames) {
  if (!effect_ || !(rate > 0.0)) return false;
  const mpc::RenderMode mode = renderMode_.load(std::memory_order_relaxed);
  effect_->setSampleRate(rate, mode);
  // A maximum of 0 is raised to 1, and the upper bound keeps the cast to int32 positive.
  effect_->setBlockSize(static_cast<int32_t>(std::clamp<uint32_t>(maxFrames, 1, kLongestCall)));
  effect_->resume(mode);
  return true;
}

void Instance::deactivate() {
  if (effect_) effect_->suspend();
}

void Instance::reset() {
  if (effect_) effect_->requestReset();
}

ProcessStatus Instance::process(const Process& process) {
  if (!effect_) return kProcessError;
  float* inputs[2] = {};
  float* outputs[2] = {};
  const bool audio = stereoChannels(process.audioInputs, process.audioInputCount, inputs) &&
                     stereoChannels(process.audioOutputs, process.audioOutputCount, outputs);
  const uint32_t frames = process.frames;
  const InputEvents* events = process.inEvents;
  const mpc::RenderMode mode = renderMode_.load(std::memory_order_relaxed);
  // A missing list counts as no events, so the loop below still runs once and renders the whole
  // block.
  const uint32_t eventCount = events != nullptr && events->size != nullptr ? events->size(events) : 0;

  // Audio up to each event's offset, then the event: a change is heard from its sample.
  uint32_t done = 0;
  // The extra pass at i == eventCount has no event and renders what is left. With 512 frames and
  // events at 100 and 300, the parts are 100, 200 and 212 frames long.
  for (uint32_t i = 0; i <= eventCount; ++i) {
    const EventHeader* event = i < eventCount ? events->get(events, i) : nullptr;
    // A null from the host must be skipped here, or it would look like the final pass and render
    // the rest of the block before the remaining events.
    if (i < eventCount && event == nullptr) continue;
    // An offset past the block is applied at its end; one earlier than the audio already rendered
    // adds no audio and applies at once.
    const uint32_t at = event != nullptr ? std::min(event->time, frames) : frames;
    // Without a stereo pair nothing is rendered, but the events are still applied, so no parameter
    // change is lost.
    while (audio && done < at) {
      const uint32_t part = std::min(at - done, kLongestCall);
      float* in[2] = {inputs[0] + done, inputs[1] + done};
      float* out[2] = {outputs[0] + done, outputs[1] + done};
      effect_->process(in, out, static_cast<int32_t>(part), mode);
      done += part;
    }
    if (event != nullptr) applyEvent(*event);
  }
  if (!audio && process.audioOutputs != nullptr) {
    // Without a whole stereo pair there is nothing to convolve: silence what exists.
    for (uint32_t b = 0; b < process.audioOutputCount; ++b) {
      const AudioBuffer& buffer = process.audioOutputs[b];
      for (uint32_t c = 0; buffer.data32 != nullptr && c < buffer.channelCount; ++c)
        if (buffer.data32[c] != nullptr) std::fill(buffer.data32[c], buffer.data32[c] + frames, 0.0f);
    }
  }
  // Clears any constant-channel bits left in the buffers, so that the host doesn't take a changing
  // channel for a single held value.
  if (process.audioOutputs != nullptr)
    for (uint32_t b = 0; b < process.audioOutputCount; ++b) process.audioOutputs[b].constantMask = 0;
  reportWorkerValues(process.outEvents);
  return kProcessContinue;
}

bool Instance::stepped(int32_t index) const {
  const mpc::ParamKind kind = effect_->parameters()[static_cast<std::size_t>(index)].kind;
  return kind != mpc::ParamKind::Continuous;
}

// The host sees two scales: continuous parameters run from 0 to 1, while stepped ones use their
// plain values. This brings either to the normalised form the effect stores, and paramInfo,
// paramValue and the text calls must keep to the same split.
float Instance::normalisedOf(int32_t index, double value) const {
  if (!stepped(index)) return mpc::clampNormalised(static_cast<float>(value));
  return mpc::toNormalised(effect_->parameters()[static_cast<std::size_t>(index)], static_cast<float>(value));
}

uint32_t Instance::paramCount() const {
  return effect_ ? static_cast<uint32_t>(effect_->parameterCount()) : 0;
}

bool Instance::paramInfo(uint32_t index, ParamInfo& info) const {
  if (index >= paramCount()) return false;
  const auto i = static_cast<int32_t>(index);
  const mpc::ParamDescriptor& d = effect_->parameters()[index];
  // Clearing the record first leaves the cookie null and the text fields zeroed.
  info = ParamInfo{};
  info.id = index;
  // The wave overviews are the worker's results: hosts may show them, not set them.
  info.flags = d.automatable ? kParamIsAutomatable : kParamIsReadOnly;
  copyText(info.name, sizeof info.name, d.paramName);
  copyText(info.module, sizeof info.module, moduleOf(i));
  if (stepped(i)) {
    info.flags |= kParamIsStepped;
    if (d.kind == mpc::ParamKind::Choice) info.flags |= kParamIsEnum;
    // Ordering the two ends gives the host a rising range even if a descriptor runs downwards.
    info.minValue = std::min(d.minValue, d.maxValue);
    info.maxValue = std::max(d.minValue, d.maxValue);
    // The default takes the same round trip as a value from textToValue, so both land on the same
    // steps.
    info.defaultValue = mpc::fromNormalised(d, mpc::toNormalised(d, d.defaultValue));
  } else {
    info.minValue = 0.0;
    info.maxValue = 1.0;
    info.defaultValue = mpc::toNormalised(d, d.defaultValue);
  }
  return true;
}

bool Instance::paramValue(Id id, double& value) const {
  if (id >= paramCount()) return false;
  const auto i = static_cast<int32_t>(id);
  value = stepped(i) ? effect_->plainValueOf(i) : effect_->normalisedValueOf(i);
  return true;
}

bool Instance::valueToText(Id id, double value, char* text, uint32_t capacity) {
  if (id >= paramCount() || text == nullptr || capacity == 0) return false;
  const auto i = static_cast<int32_t>(id);
  // The host's value goes to normalised and then to plain, because displayText takes a plain value
  // on either scale.
  const float plain = mpc::fromNormalised(effect_->parameters()[id], normalisedOf(i, value));
  copyText(text, capacity, effect_->displayText(i, plain));
  return true;
}

bool Instance::textToValue(Id id, const char* text, double& value) {
  if (id >= paramCount() || text == nullptr) return false;
  const auto i = static_cast<int32_t>(id);
  float plain = 0.0f;
  // Text the effect can't read leaves the caller's value untouched.
  if (!effect_->plainValueOfText(i, text, plain)) return false;
  const mpc::ParamDescriptor& d = effect_->parameters()[id];
  const float normalised = mpc::toNormalised(d, plain);
  value = stepped(i) ? mpc::fromNormalised(d, normalised) : normalised;
  return true;
}

// Applies the events in list order and ignores their offsets, as no audio is rendered here.
void Instance::applyEvents(const InputEvents* events) {
  if (!effect_ || events == nullptr || events->size == nullptr || events->get == nullptr) return;
  const uint32_t count = events->size(events);
  for (uint32_t i = 0; i < count; ++i)
    if (const EventHeader* event = events->get(events, i)) applyEvent(*event);
}

void Instance::reportWorkerValues(const OutputEvents* events) {
  if (!effect_ || events == nullptr || events->tryPush == nullptr) return;
  for (std::size_t i = 0; i < workerValues_.size(); ++i) {
    const float value = effect_->normalisedValueOf(workerValues_[i]);
    // An exact comparison is enough, since both sides are copies of the same stored float;
    // unchanged values send nothing.
    if (value == reported_[i]) continue;
    ParamValueEvent event{};
    event.header = {sizeof event, 0, kCoreEventSpace, kEventParamValue, 0};
    event.paramId = static_cast<Id>(workerValues_[i]);
    event.noteId = -1;
    event.portIndex = -1;
    event.channel = -1;
    event.key = -1;
    event.value = value;
    // A full queue: the rest waits for the next call.
    if (!events->tryPush(events, &event.header)) return;
    // Noted only after the host took the event, so a refused value still differs and is tried
    // again.
    reported_[i] = value;
  }
}

void Instance::applyEvent(const EventHeader& event) {
  // The size must be checked before the cast below, which reads fields beyond the header.
  if (event.spaceId != kCoreEventSpace || event.type != kEventParamValue ||
      event.size < sizeof(ParamValueEvent))
    return;
  // The cast relies on the header being the first member of ParamValueEvent.
  const auto& change = reinterpret_cast<const ParamValueEvent&>(event);
  if (change.paramId >= paramCount()) return;
  const auto i = static_cast<int32_t>(change.paramId);
  // Read-only values belong to the worker, so a host event for one is dropped.
  if (!effect_->parameters()[change.paramId].automatable) return;
  effect_->setNormalisedValue(i, normalisedOf(i, change.value));
}

bool Instance::saveState(const OutputStream& stream) {
  if (!effect_ || stream.write == nullptr) return false;
  const std::span<const uint8_t> chunk = effect_->buildChunk();
  const uint8_t* bytes = chunk.data();
  const std::size_t size = chunk.size();
  std::size_t written = 0;
  while (written < size) {
    // The stream may take fewer bytes than offered, so each turn offers the remainder. A write of
    // 0 counts as failure, or the loop might never end.
    const int64_t wrote = stream.write(&stream, bytes + written, size - written);
    if (wrote <= 0) return false;
    written += static_cast<std::size_t>(wrote);
  }
  return true;
}

bool Instance::loadState(const InputStream& stream) {
  if (!effect_ || stream.read == nullptr) return false;
  std::vector<uint8_t> bytes;
  uint8_t buffer[4096];
  for (;;) {
    const int64_t got = stream.read(&stream, buffer, sizeof buffer);
    if (got < 0) return false;
    if (got == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + got);
    // Checked after each piece, so the buffer passes the limit by at most one read of 4096 bytes.
    if (bytes.size() > kMaxStateBytes) return false;
  }
  // The effect is touched only once the whole stream has been read; a read error leaves the
  // current state as it was.
  if (!effect_->loadChunk(bytes.data(), bytes.size(), renderMode_.load(std::memory_order_relaxed)))
    return false;
  tellHostValuesChanged();
  return true;
}

bool Instance::loadPreset(uint32_t locationKind, const char* location, const char* loadKey) {
  // An empty location is accepted like a null one, since programs inside the plug-in have no path.
  if (!effect_ || (location != nullptr && location[0] != '\0')) return false;
  const std::optional<int32_t> program = factoryProgramOf(locationKind, loadKey, effect_->programCount());
  if (!program) return false;
  effect_->loadProgram(*program, renderMode_.load(std::memory_order_relaxed));
  // The host is asked to read the new values before it hears that the preset is loaded.
  tellHostValuesChanged();
  const void* presets = hostExtension(kExtPresetLoad);
  // Hosts that know only the draft id are still told.
  if (presets == nullptr) presets = hostExtension(kExtPresetLoadDraft);
  if (const auto* host = static_cast<const HostPresetLoad*>(presets);
      host != nullptr && host->loaded != nullptr)
    host->loaded(host_, locationKind, location, loadKey);
  return true;
}

const void* Instance::hostExtension(const char* id) const {
  if (host_ == nullptr || host_->getExtension == nullptr) return nullptr;
  return host_->getExtension(host_, id);
}

void Instance::tellHostValuesChanged() {
  const auto* params = static_cast<const HostParams*>(hostExtension(kExtParams));
  // Both the extension and its function may be absent; the new values are then in place without a
  // notice.
  if (params != nullptr && params->rescan != nullptr) params->rescan(host_, kParamRescanValues);
}

bool Instance::setRenderMode(RenderMode mode) {
  if (!effect_ || (mode != kRenderRealtime && mode != kRenderOffline)) return false;
  // Only offline is passed on as such; realtime is stored as Unknown. The new mode takes effect
  // when activate, process or a load next reads it, and relaxed order is enough because no other
  // data depends on it.
  renderMode_.store(mode == kRenderOffline ? mpc::RenderMode::Offline : mpc::RenderMode::Unknown,
                    std::memory_order_relaxed);
  return true;
}

uint32_t Instance::tail() const { return effect_ ? static_cast<uint32_t>(effect_->tailSize()) : 0; }

}  // namespace tessary::clap
