// The entry point's work and the record's audio-and-parameter callbacks.
#include "vst/effect_face.h"

#include <cstdlib>
#include <new>

#include "vst/record_callbacks.h"

namespace vst {

namespace {

// The sum of kPpqPosValid 0x200, kTempoValid 0x400, kBarsValid 0x800, kCyclePosValid 0x1000 and
// kTimeSigValid 0x2000. It is only a request; readTimeInfo still tests the flags that come back.
constexpr intptr_t kTimeRequestFlags = 0x3E00;  // position, tempo, bars, cycle, signature

}  // namespace

EffectFace::EffectFace(std::unique_ptr<mpc::Plugin> core, HostCallback hostCallback, AEffect* record)
    : core_(std::move(core)), hostCallback_(hostCallback), record_(record) {}

// The explicit reset keeps the order: members are destroyed after this body, so without it the
// record would be gone before the core. The record comes from calloc, hence free and not delete.
EffectFace::~EffectFace() {
  core_.reset();
  std::free(record_);
}

// pluginMain stores the face in object as its last step, and calloc leaves it null until then, so
// a callback arriving during construction finds no face and does nothing.
EffectFace* faceOf(AEffect* effect) {
  return effect == nullptr ? nullptr : static_cast<EffectFace*>(effect->object);
}

mpc::Plugin* coreOf(AEffect* effect) {
  EffectFace* face = faceOf(effect);
  return face == nullptr ? nullptr : &face->core();
}

AEffect* pluginMain(HostCallback hostCallback, mpc::Plugin* (*create)()) {
  try {
    // The record does not exist yet, so the host is asked with a null effect. An answer of 0
    // refuses to load; a null callback skips the test and loading goes on.
    if (hostCallback != nullptr && hostCallback(nullptr, kHostVersion, 0, 0, nullptr, 0.0f) == 0)
      return nullptr;
    std::unique_ptr<mpc::Plugin> plugin(create());
    if (plugin == nullptr) return nullptr;
    // Zero-filled, so the reserved fields and object need no assignment of their own.
    auto* effect = static_cast<AEffect*>(std::calloc(1, sizeof(AEffect)));
    if (effect == nullptr) return nullptr;
    effect->magic = kEffectMagic;
    effect->dispatcher = &dispatcher;
    effect->process = nullptr;
    effect->setParameter = &setParameter;
    effect->getParameter = &getParameter;
    effect->numPrograms = plugin->programs().empty() ? 1 : plugin->programCount();
    effect->numParams = plugin->parameterCount();
    effect->numInputs = plugin->numInputs();
    effect->numOutputs = plugin->numOutputs();
    // The flags must agree with the pointers: replacing is announced and set, while double
    // replacing is neither announced nor set.
    effect->flags = kFlagCanReplacing | kFlagProgramChunks | (plugin->isSynth() ? kFlagIsSynth : 0);
    effect->initialDelay = plugin->initialDelay();
    effect->ioRatio = 1.0f;
    effect->uniqueID = plugin->uniqueId();
    effect->version = plugin->vendorVersion();
    effect->processReplacing = &processReplacing;
    effect->processDoubleReplacing = nullptr;
    EffectFace* face = nullptr;
    try {
      // Only the record is a raw pointer here. If this throws, unwinding frees the core but no
      // face destructor runs, so the record is freed by hand before the outer catch returns null.
      // On success the face owns both.
      face = new EffectFace(std::move(plugin), hostCallback, effect);
    } catch (...) {
      std::free(effect);
      throw;
    }
    effect->object = face;
    return effect;
  } catch (...) {
    // A failed construction (no memory, no worker thread) has only the null answer.
    return nullptr;
  }
}

// A bad index is dropped silently, as this callback has no way to report it. The value is passed
// on without a range check.
void setParameter(AEffect* effect, int32_t index, float value) {
  mpc::Plugin* plugin = coreOf(effect);
  if (plugin == nullptr || index < 0 || index >= plugin->parameterCount()) return;
  try {
    plugin->setNormalisedValue(index, value);
  } catch (...) {
  }
}

float getParameter(AEffect* effect, int32_t index) {
  mpc::Plugin* plugin = coreOf(effect);
  if (plugin == nullptr) return 0.0f;
  return plugin->normalisedValueOf(index);
}

void processReplacing(AEffect* effect, float** inputs, float** outputs, int32_t frames) {
  EffectFace* face = faceOf(effect);
  // With no frames neither the host nor the core is called.
  if (face == nullptr || frames < 1) return;
  try {
    face->processReplacing(inputs, outputs, frames);
  } catch (...) {
  }
}

mpc::RenderMode EffectFace::renderMode() const {
  if (hostCallback_ == nullptr) return mpc::RenderMode::Unknown;
  const intptr_t level = hostCallback_(record_, kHostGetCurrentProcessLevel, 0, 0, nullptr, 0.0f);
  // The user, prefetch and unknown levels say nothing about whether anyone listens.
  if (level == kProcessLevelRealtime) return mpc::RenderMode::Realtime;
  if (level == kProcessLevelOffline) return mpc::RenderMode::Offline;
  return mpc::RenderMode::Unknown;
}

void EffectFace::processReplacing(float** inputs, float** outputs, int32_t frames) {
  // The host is asked in the order it always was: the level, then the time.
  const mpc::RenderMode mode = renderMode();
  // Points into time_, so it holds only until the next block overwrites it; null when the host
  // gives no time.
  const mpc::HostTime* time = readTimeInfo();
  core_->process(inputs, outputs, frames, mode, time);
  // Comes after process so that messages the core produces in this block go out within the same
  // callback, where their deltaFrames still refer to it.
  sendOutgoingMidi();
}

const mpc::HostTime* EffectFace::readTimeInfo() {
  if (hostCallback_ == nullptr) return nullptr;
  const intptr_t answer = hostCallback_(record_, kHostGetTime, 0, kTimeRequestFlags, nullptr, 0.0f);
  const auto* time = reinterpret_cast<const TimeInfo*>(answer);
  if (time == nullptr) return nullptr;
  const int32_t flags = time->flags;
  mpc::HostTime& host = time_;
  // Clears the previous block's values. If the host stops reporting a tempo, the old one must not
  // linger.
  host = mpc::HostTime{};
  host.hasTimeInfo = true;
  host.playing = (flags & kTransportPlaying) != 0;
  host.recording = (flags & kTransportRecording) != 0;
  host.cycleActive = (flags & kTransportCycleActive) != 0;
  host.tempoValid = (flags & kTempoValid) != 0;
  host.positionValid = (flags & kPpqPosValid) != 0;
  if (host.tempoValid) host.tempo = time->tempo;
  if (host.positionValid) host.position = time->ppqPos;
  // Bar start, cycle and time signature get no valid flag of their own in HostTime; when the host
  // leaves them out, they keep the defaults from the reset above.
  if ((flags & kBarsValid) != 0) host.barStart = time->barStartPos;
  if ((flags & kCyclePosValid) != 0) {
    host.cycleStart = time->cycleStartPos;
    host.cycleEnd = time->cycleEndPos;
  }
  if ((flags & kTimeSigValid) != 0) {
    host.timeSigNumerator = time->timeSigNumerator;
    host.timeSigDenominator = time->timeSigDenominator;
  }
  host.samplePosition = time->samplePos;
  return &host;
}

void EffectFace::sendOutgoingMidi() {
  // Taken before the tests below, so the core's messages are collected every block even when there
  // is nobody to send them to.
  const std::span<const mpc::MidiMessage> messages = core_->takeOutgoingMidi();
  if (messages.empty() || hostCallback_ == nullptr || !core_->sendsMidi()) return;
  // Both outgoing arrays have kMidiQueueSize slots and the index is not checked, so the core must
  // not return more messages than that.
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const mpc::MidiMessage& message = messages[i];
    MidiEvent& record = outEventRecords_[i];
    record = MidiEvent{};
    record.type = kMidiType;
    record.byteSize = static_cast<int32_t>(sizeof(MidiEvent));
    record.deltaFrames = message.deltaFrames;
    record.midiData[0] = static_cast<char>(message.status);
    record.midiData[1] = static_cast<char>(message.data1);
    record.midiData[2] = static_cast<char>(message.data2);
    // The records are members and outlive the callback. MidiEvent and Event share their first four
    // fields and their size, so the host can read type before choosing the layout.
    outEvents_.events[i] = reinterpret_cast<Event*>(&record);
  }
  outEvents_.numEvents = static_cast<int32_t>(messages.size());
  outEvents_.reserved = 0;
  // outEvents_ has the same leading layout as Events, only with more pointer slots, so the host
  // reads it as an ordinary events block.
  hostCallback_(record_, kHostProcessEvents, 0, 0, &outEvents_, 0.0f);
}

void EffectFace::queueEvents(const Events* events) {
  if (events == nullptr || events->numEvents < 1) return;
  // The block is declared with two pointers and allocated with numEvents of them.
  Event* const* pointers = events->events;
  for (int32_t i = 0; i < events->numEvents; ++i) {
    const Event* event = pointers[i];
    // Null entries and other event types are skipped, and the loop carries on with the rest.
    if (event == nullptr || event->type != kMidiType) continue;
    const auto* midi = reinterpret_cast<const MidiEvent*>(event);
    // The casts undo a signed char: status 0x90 may be stored as -112 and becomes 144 again. The
    // first refusal ends the loop: if the third of five events is refused, two are queued and the
    // last three are dropped, so none gets in behind a gap.
    if (!core_->queueMidi(midi->deltaFrames, static_cast<uint8_t>(midi->midiData[0]),
                          static_cast<uint8_t>(midi->midiData[1]), static_cast<uint8_t>(midi->midiData[2])))
      break;
  }
}

}  // namespace vst
