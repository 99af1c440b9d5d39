// The entry point's work and the record's audio-and-parameter callbacks.
#include <cstdlib>
#include <new>

#include "plugin/fpu_guard.h"
#include "plugin/plugin.h"
#include "plugin/record_callbacks.h"

namespace mpc {

namespace {

constexpr intptr_t kTimeRequestFlags = 0x3E00;  // position, tempo, bars, cycle, signature

}  // namespace

// Gives back the pointer pluginMain stored in the record. A null record yields null, which each
// callback here tests before it does anything else.
Plugin* pluginOf(vst::AEffect* effect) {
  return effect == nullptr ? nullptr : static_cast<Plugin*>(effect->object);
}

// Builds the plug-in first, then the C record describing it. Counts, flags and delay are copied
// once, so later changes to the plug-in's fields don't reach the record by themselves. The two end
// up pointing at each other: object leads the callbacks to the plug-in, effectRecord lets the
// plug-in name itself to the host.
vst::AEffect* pluginMain(vst::HostCallback hostCallback, Plugin* (*create)()) {
  // Declared outside the try so that the handler can delete it; if create() itself threw, it is
  // still null and the delete does nothing.
  Plugin* plugin = nullptr;
  try {
    // Asked with a null effect because no record exists yet. An answer of 0 ends the load before
    // anything is built; a null hostCallback skips the question.
    if (hostCallback != nullptr && hostCallback(nullptr, vst::kHostVersion, 0, 0, nullptr, 0.0f) == 0)
      return nullptr;
    plugin = create();
    if (plugin == nullptr) return nullptr;
    // calloc zeroes the record, so any field not assigned below reads as 0 or null.
    auto* effect = static_cast<vst::AEffect*>(std::calloc(1, sizeof(vst::AEffect)));
    if (effect == nullptr) {
      delete plugin;
      return nullptr;
    }
    effect->magic = vst::kEffectMagic;
    effect->dispatcher = &dispatcher;
    effect->process = nullptr;
    effect->setParameter = &setParameter;
    effect->getParameter = &getParameter;
    // A plug-in with no program list still reports one program.
    effect->numPrograms = plugin->programs.empty() ? 1 : plugin->programCount();
    effect->numParams = plugin->parameterCount();
    effect->numInputs = plugin->numInputs;
    effect->numOutputs = plugin->numOutputs;
    effect->flags =
        vst::kFlagCanReplacing | vst::kFlagProgramChunks | (plugin->isSynth ? vst::kFlagIsSynth : 0);
    effect->initialDelay = plugin->initialDelay;
    effect->ioRatio = 1.0f;
    effect->object = plugin;
    effect->uniqueID = plugin->uniqueId;
    effect->version = plugin->vendorVersion;
    effect->processReplacing = &processReplacing;
    effect->processDoubleReplacing = nullptr;
    // readTimeInfo, hostProcessLevel and sendOutgoingMidi test both pointers and do without the
    // host while either is null.
    plugin->effectRecord = effect;
    plugin->hostCallback = hostCallback;
    return effect;
  } catch (...) {
    // A failed construction (no memory, no worker thread) has only the null answer.
    delete plugin;
    return nullptr;
  }
}

// An index outside the parameter range is ignored. Exceptions end here because the caller is the
// host, across a C-style function pointer.
void setParameter(vst::AEffect* effect, int32_t index, float value) {
  Plugin* plugin = pluginOf(effect);
  if (plugin == nullptr || index < 0 || index >= plugin->parameterCount()) return;
  try {
    plugin->setNormalisedValue(index, value);
  } catch (...) {
  }
}

float getParameter(vst::AEffect* effect, int32_t index) {
  Plugin* plugin = pluginOf(effect);
  if (plugin == nullptr) return 0.0f;
  return plugin->normalisedValueOf(index);
}

void processReplacing(vst::AEffect* effect, float** inputs, float** outputs, int32_t frames) {
  Plugin* plugin = pluginOf(effect);
  if (plugin == nullptr || frames < 1) return;
  try {
    plugin->processReplacing(inputs, outputs, frames);
  } catch (...) {
  }
}

void Plugin::processReplacing(float** inputs, float** outputs, int32_t frames) {
  if (frames < 1) return;
  const FlushDenormalsScope flushDenormals;

  // Covers a first block that arrives without a resume having prepared. With a stored size of 0
  // and a block of 512 frames, it prepares for 512.
  if (!prepared.load(std::memory_order_relaxed)) {
    const int32_t known = blockSize.load(std::memory_order_relaxed);
    prepare(sampleRate.load(std::memory_order_relaxed), known > 0 ? known : frames);
    prepared.store(true, std::memory_order_relaxed);
  }
  // From here on mayWait refuses to wait at a level that is neither realtime nor offline, unless
  // the plug-in is suspended.
  processedSinceResume.store(true, std::memory_order_relaxed);
  // The exchange reads and clears in one step, so a request made during the reset stays set for
  // the next block.
  if (resetRequested.exchange(false)) reset();

  ProcessData data;
  data.inputs = inputs;
  data.outputs = outputs;
  data.inputCount = numInputs;
  data.outputCount = numOutputs;
  data.frames = frames;
  data.sampleRate = sampleRate.load(std::memory_order_relaxed);
  data.processLevel = hostProcessLevel();
  if (frames > blockSize.load(std::memory_order_relaxed)) blockSize.store(frames, std::memory_order_relaxed);

  // Acquire pairs with the release store in queueEvents: the messages below this count are fully
  // written when they are read here.
  const int32_t eventCount = midiInCount.load(std::memory_order_acquire);
  sortIncomingMidi(eventCount, frames);
  data.events = midiIn.data();
  data.eventCount = eventCount;

  readTimeInfo(data);

  if (outputs != nullptr) {
    for (int32_t out = 0; out < numOutputs; ++out) {
      float* channel = outputs[out];
      if (channel == nullptr) continue;
      // The channel is compared with each input, not just the one of the same number, so
      // outputs[1] sharing the buffer of inputs[0] also keeps its samples.
      bool aliased = false;
      for (int32_t in = 0; inputs != nullptr && in < numInputs && !aliased; ++in)
        aliased = inputs[in] == channel;
      // An output that is also an input keeps its samples: in-place processing.
      if (!aliased)
        for (int32_t i = 0; i < frames; ++i) channel[i] = 0.0f;
    }
  }

  // Emptied before process so that sendOutgoingMidi sends what this block produced and nothing
  // older.
  midiOutCount = 0;
  process(data);
  // Release: the next effProcessEvents, on whichever thread, writes the queue only
  // after this block has read it.
  midiInCount.store(0, std::memory_order_release);

  sendOutgoingMidi();
}

// Orders the queue by delta, then pulls late events onto the last frame. With 256 frames, deltas
// 300, 10, 64 become 10, 64, 300 and then 10, 64, 255. Needs frames of at least 1; queueEvents has
// already raised negative deltas to 0.
void Plugin::sortIncomingMidi(int32_t count, int32_t frames) {
  // Insertion sort: stable, so equal deltas keep their arrival order, and in place.
  for (int32_t i = 1; i < count; ++i) {
    // A copy, because the shifting below overwrites slot i.
    const MidiMessage message = midiIn[static_cast<std::size_t>(i)];
    int32_t j = i;
    for (; j > 0 && midiIn[static_cast<std::size_t>(j - 1)].deltaFrames > message.deltaFrames; --j)
      midiIn[static_cast<std::size_t>(j)] = midiIn[static_cast<std::size_t>(j - 1)];
    midiIn[static_cast<std::size_t>(j)] = message;
  }
  for (int32_t i = 0; i < count; ++i) {
    MidiMessage& message = midiIn[static_cast<std::size_t>(i)];
    if (message.deltaFrames >= frames) message.deltaFrames = frames - 1;
  }
}

void Plugin::readTimeInfo(ProcessData& data) {
  if (hostCallback == nullptr || effectRecord == nullptr) return;
  // The flags only ask; the host may fill in less, so the answer's own flags decide which fields
  // are taken.
  const intptr_t answer = hostCallback(effectRecord, vst::kHostGetTime, 0, kTimeRequestFlags, nullptr, 0.0f);
  const auto* time = reinterpret_cast<const vst::TimeInfo*>(answer);
  if (time == nullptr) return;
  const int32_t flags = time->flags;
  data.hasTimeInfo = true;
  data.playing = (flags & vst::kTransportPlaying) != 0;
  data.recording = (flags & vst::kTransportRecording) != 0;
  data.cycleActive = (flags & vst::kTransportCycleActive) != 0;
  data.tempoValid = (flags & vst::kTempoValid) != 0;
  data.positionValid = (flags & vst::kPpqPosValid) != 0;
  // A field whose flag is missing keeps the value ProcessData started with.
  if (data.tempoValid) data.tempo = time->tempo;
  if (data.positionValid) data.position = time->ppqPos;
  if ((flags & vst::kBarsValid) != 0) data.barStart = time->barStartPos;
  if ((flags & vst::kCyclePosValid) != 0) {
    data.cycleStart = time->cycleStartPos;
    data.cycleEnd = time->cycleEndPos;
  }
  if ((flags & vst::kTimeSigValid) != 0) {
    data.timeSigNumerator = time->timeSigNumerator;
    data.timeSigDenominator = time->timeSigDenominator;
  }
  data.samplePosition = time->samplePos;
}

void Plugin::sendOutgoingMidi() {
  // Caps the count so the loop stays inside the fixed-size arrays.
  const int32_t count = midiOutCount < kMidiQueueSize ? midiOutCount : kMidiQueueSize;
  if (count > 0 && hostCallback != nullptr && effectRecord != nullptr && sendsMidi) {
    for (int32_t i = 0; i < count; ++i) {
      const auto index = static_cast<std::size_t>(i);
      const MidiMessage& message = midiOut[index];
      // The records and the pointer list are members, so sending allocates nothing and the
      // pointers stay good throughout the host call.
      vst::MidiEvent& record = outEventRecords[index];
      record = vst::MidiEvent{};
      record.type = vst::kMidiType;
      record.byteSize = static_cast<int32_t>(sizeof(vst::MidiEvent));
      record.deltaFrames = message.deltaFrames;
      record.midiData[0] = static_cast<char>(message.status);
      record.midiData[1] = static_cast<char>(message.data1);
      record.midiData[2] = static_cast<char>(message.data2);
      outEvents.events[index] = reinterpret_cast<vst::Event*>(&record);
    }
    outEvents.numEvents = count;
    outEvents.reserved = 0;
    hostCallback(effectRecord, vst::kHostProcessEvents, 0, 0, &outEvents, 0.0f);
  }
  // Cleared even when nothing could be sent, so unsent messages are dropped instead of piling up.
  midiOutCount = 0;
}

// Appends to what is already queued, so several calls before one block add up. Events of other
// types take no slot, and once the queue is full the remaining ones are dropped.
void Plugin::queueEvents(const vst::Events* events) {
  if (events == nullptr || events->numEvents < 1) return;
  int32_t count = midiInCount.load(std::memory_order_acquire);
  // The block is declared with two pointers and allocated with numEvents of them.
  vst::Event* const* pointers = events->events;
  for (int32_t i = 0; i < events->numEvents; ++i) {
    const vst::Event* event = pointers[i];
    if (event == nullptr || event->type != vst::kMidiType) continue;
    if (count >= kMidiQueueSize) break;
    const auto* midi = reinterpret_cast<const vst::MidiEvent*>(event);
    MidiMessage& message = midiIn[static_cast<std::size_t>(count)];
    message.deltaFrames = midi->deltaFrames < 0 ? 0 : midi->deltaFrames;
    message.status = static_cast<uint8_t>(midi->midiData[0]);
    message.data1 = static_cast<uint8_t>(midi->midiData[1]);
    message.data2 = static_cast<uint8_t>(midi->midiData[2]);
    // Length follows from the status byte. 0xC5 and 0xD2 both mask to 0xC0 and give 2 bytes; 0x90
    // masks to 0x80 and gives 3; 0xF8 gives 1.
    const uint8_t s = message.status;
    if (s >= 0xF0)
      message.length = (s == 0xF1 || s == 0xF3) ? 2 : s == 0xF2 ? 3 : 1;
    else
      message.length = (s & 0xE0) == 0xC0 ? 2 : 3;
    ++count;
  }
  // Published once, after the messages are written, so a reader that sees the new count also sees
  // their contents.
  midiInCount.store(count, std::memory_order_release);
}

void Plugin::resume() {
  if (!prepared.load(std::memory_order_relaxed)) {
    prepare(sampleRate.load(std::memory_order_relaxed), blockSize.load(std::memory_order_relaxed));
    prepared.store(true, std::memory_order_relaxed);
  }
  // With both flags cleared, mayWait still allows waiting at an unknown level until the first
  // block is processed.
  processedSinceResume.store(false, std::memory_order_relaxed);
  suspended.store(false, std::memory_order_relaxed);
  // Before the reset, so that the reset starts the signal on the settled state.
  if (hostProcessLevel() != vst::kProcessLevelRealtime) settle();
  reset();
  // Events queued before the resume are discarded.
  midiInCount.store(0, std::memory_order_release);
}

void Plugin::suspend() { suspended.store(true, std::memory_order_relaxed); }

// offlineByFace overrides whatever the host would answer, and without a host the level is unknown.
int32_t Plugin::hostProcessLevel() const {
  if (offlineByFace.load(std::memory_order_relaxed)) return vst::kProcessLevelOffline;
  if (hostCallback == nullptr || effectRecord == nullptr) return vst::kProcessLevelUnknown;
  return static_cast<int32_t>(
      hostCallback(effectRecord, vst::kHostGetCurrentProcessLevel, 0, 0, nullptr, 0.0f));
}

// Realtime never waits and offline always may. At any other level waiting is allowed only while no
// sound depends on it: suspended, or no block processed since the resume.
bool Plugin::mayWait() const {
  const int32_t level = hostProcessLevel();
  if (level == vst::kProcessLevelRealtime) return false;
  if (level == vst::kProcessLevelOffline) return true;
  return suspended.load(std::memory_order_relaxed) || !processedSinceResume.load(std::memory_order_relaxed);
}

}  // namespace mpc
