#pragma once
// The framework every effect derives from: its fields, the parameter tables and the
// virtual operations the framework calls at fixed points of the host's requests.
//
// Threads meet here. A face's control threads call the parameter, program, state and
// lifecycle calls; its audio thread calls `process`; an effect may run a worker of its
// own. Nothing here knows a plug-in format: the faces (vst/, lv2/, clap/) translate
// their hosts' calls into these. Every
// value cell and every field more than one thread touches is an atomic, used relaxed
// where a plain store is all that is needed.
//
// Control calls that read or write the state as a whole (programs, chunks, rate and
// block size, suspend and resume) take the control lock, so that two host threads
// making them at once each see and leave a whole state. The audio thread never takes
// it, and no call waits for the effect's work while holding it. Suspend and resume
// also close the process gate: they wait for a process call in flight to leave, and a
// process call that comes meanwhile plays silence and returns.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "plugin/chunk_buffers.h"
#include "plugin/param_model.h"
#include "plugin/process_gate.h"
#include "plugin/render_mode.h"

namespace mpc {

constexpr int32_t kMidiQueueSize = 1024;  // incoming and outgoing messages per host block

struct MidiMessage {
  int32_t deltaFrames = 0;  // sample offset inside the current host block
  uint8_t status = 0;
  uint8_t data1 = 0;
  uint8_t data2 = 0;
  uint8_t length = 0;  // meaningful bytes, 1 to 3
};

// The host's transport at the start of a block, where its face can tell; these
// defaults where it cannot.
struct HostTime {
  bool hasTimeInfo = false;
  bool playing = false;
  bool recording = false;
  bool cycleActive = false;
  bool tempoValid = false;
  bool positionValid = false;
  double tempo = 120.0;     // beats per minute
  double position = 0.0;    // quarter notes
  double barStart = 0.0;    // quarter notes
  double cycleStart = 0.0;  // quarter notes
  double cycleEnd = 0.0;    // quarter notes
  double samplePosition = 0.0;
  int32_t timeSigNumerator = 4;
  int32_t timeSigDenominator = 4;
};

// What the effect's `process` receives for one host block.
struct ProcessData {
  float** inputs = nullptr;  // host channels, unchanged
  float** outputs = nullptr;
  int32_t inputCount = 0;
  int32_t outputCount = 0;
  int32_t length = 0;  // samples per channel in this host block
  // Offline means nobody listens live, so the effect may wait for its own work.
  RenderMode renderMode = RenderMode::Unknown;
  const MidiMessage* events = nullptr;  // sorted by delta, every delta below length
  int32_t eventCount = 0;
  double sampleRate = 44100.0;
  const HostTime* time = nullptr;  // never null inside process; valid for the call only
};

struct Program {
  std::string programName;
  std::vector<float> plainValues;  // for parameters 0, 1, 2, ...; may be shorter
};

// What a host learns about the effect before it plays: set once by the effect's
// constructor (describe), read-only afterwards.
struct PluginProperties {
  const char* effectName = "";
  const char* vendorName = "";
  int32_t uniqueId = 0;
  int32_t vendorVersion = 0;
  bool isSynth = false;
  int32_t numInputs = 2;
  int32_t numOutputs = 2;
  bool receivesMidi = false;
  bool sendsMidi = false;
  int32_t initialDelay = 0;  // samples
  int32_t tailSize = 0;      // samples
};

using ValueCell = std::atomic<float>;
static_assert(ValueCell::is_always_lock_free, "a value cell must be a plain 32-bit store");

class Plugin {
 public:
  Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  // The face's closing thread, or its entry when the instance cannot be made.
  virtual ~Plugin();

  // Audio thread (first process call after a rate or block-size change) or the
  // control thread at resume, never both at once: may allocate only in the latter.
  virtual void prepare(double sampleRate, int32_t maximumBlockLength);
  // Audio thread at the start of a block after a program or chunk, or resume on the
  // control thread: no allocation, no locks.
  virtual void reset();
  // Audio thread: no allocation, no locks, no waiting, no system calls.
  virtual void process(const ProcessData& data) = 0;
  // Whichever thread stored the value (host threads, an effect's worker): must not block.
  virtual void parameterChanged(int32_t index, float plainValue);
  // Host thread asking for a chunk: append the effect's own bytes to the empty `out`.
  virtual void writeExtraState(std::vector<uint8_t>& out);
  // Host thread restoring a chunk: exactly the extra bytes, size > 0; check them all.
  virtual void readExtraState(const uint8_t* bytes, uint32_t size);
  // Host thread asking for a display text: write `text` and return true to replace
  // the default display text.
  virtual bool formatValue(int32_t index, std::string& text, float plainValue);
  // Host control thread, only where the host allows waiting (see mayWait): returns once
  // what the effect plays reflects its current state, or after a bound of its own. The
  // framework calls it on resume and after a program change, chunk restore or rate
  // change, so that a host rendering faster than real time right afterwards hears the
  // new state.
  virtual void settle();
  // Host threads reading a typed value: write `plainValue` and return true when the
  // effect knows the text (names it shows, say); false leaves it to the framework.
  virtual bool parseValue(int32_t index, const std::string& text, float& plainValue);
  // Host control thread, under the control lock, as a program or a restored chunk
  // starts to replace the parameter values: the effect drops what it still held over
  // from an earlier state, so that the earlier state cannot reach past the new one.
  virtual void replacingState();
  // Host control thread, under the control lock, once a program or a restored chunk
  // has replaced the parameter values: surely no audio thread, so the effect may wake
  // what builds from them. Must not wait.
  virtual void stateReplaced();

  // Parameter model. Construction only: appends a descriptor and its value cell.
  int32_t addParameter(const ParamDescriptor& descriptor);
  // Any thread, also audio: the plain value of the stored cell (0 for a bad index).
  float plainValueOf(int32_t index) const;
  // Any thread, also audio: stores the plain value, clamped, and tells the effect.
  void setPlainValue(int32_t index, float plain);
  // Any thread, also audio: stores a normalised value, clamped, and tells the effect.
  void setNormalisedValue(int32_t index, float normalised);
  // Any thread: the stored normalised value (0 for a bad index).
  float normalisedValueOf(int32_t index) const;
  // Host threads: the effect's formatValue or the default display text.
  std::string displayText(int32_t index);
  // Host threads: the display text `plain` would have, stored or not.
  std::string displayText(int32_t index, float plain);
  // Host threads: the plain value a display text stands for: the effect's
  // parseValue, else a choice name or "On"/"Off", else a number as strtod reads it.
  // False when the text means nothing for the parameter or the index is bad.
  bool plainValueOfText(int32_t index, const std::string& text, float& plain);
  int32_t parameterCount() const { return static_cast<int32_t>(params_.size()); }
  // Any thread: the descriptors, in index order.
  std::span<const ParamDescriptor> parameters() const { return params_; }

  // Programs. Construction only.
  void addProgram(std::string name, std::vector<float> plainValues);
  // Host control threads, under the control lock: applies program `index` and
  // requests a reset on the audio thread.
  void setProgram(int32_t index);
  // Host control threads: a host's program change, heard from its first block where
  // `mode` allows waiting (setProgram, then settle if mayWait). Locks; may wait.
  void loadProgram(int32_t index, RenderMode mode);
  int32_t programCount() const { return static_cast<int32_t>(programs_.size()); }
  // Any thread: the programs, in index order.
  std::span<const Program> programs() const { return programs_; }
  // Any thread: the program last applied (0 before any).
  int32_t currentProgram() const { return currentProgram_.load(std::memory_order_relaxed); }

  // State chunk. Host control threads, under the control lock: builds the chunk into
  // the calling thread's own buffer; the bytes stay valid until the same thread asks
  // again or the plug-in is destroyed.
  std::span<const uint8_t> buildChunk();
  // Host control threads, under the control lock: restores a chunk; false when it
  // cannot be read (nothing after a bad record is applied and no reset is requested).
  bool applyChunk(const void* data, std::size_t size);
  // Host control threads: a host's state restore, heard from its first block where
  // `mode` allows waiting (applyChunk, then settle if mayWait). Locks; may wait.
  bool loadChunk(const void* data, std::size_t size, RenderMode mode);

  // Any thread: what the effect's constructor described.
  const char* effectName() const { return properties_.effectName; }
  const char* vendorName() const { return properties_.vendorName; }
  int32_t uniqueId() const { return properties_.uniqueId; }
  int32_t vendorVersion() const { return properties_.vendorVersion; }
  bool isSynth() const { return properties_.isSynth; }
  int32_t numInputs() const { return properties_.numInputs; }
  int32_t numOutputs() const { return properties_.numOutputs; }
  bool receivesMidi() const { return properties_.receivesMidi; }
  bool sendsMidi() const { return properties_.sendsMidi; }
  int32_t initialDelay() const { return properties_.initialDelay; }
  int32_t tailSize() const { return properties_.tailSize; }

  // Any thread: the host's rate as last set (44100 before the host sets one).
  double sampleRate() const { return sampleRate_.load(std::memory_order_relaxed); }
  // Any thread: the largest block length known, set by the host or seen in a block.
  int32_t blockSize() const { return blockSize_.load(std::memory_order_relaxed); }
  // Any thread: whether the next block starts the signal afresh (requestReset, a
  // program or a restored chunk). Lock-free.
  bool resetRequested() const { return resetRequested_.load(); }

  // The host-facing calls the faces translate their formats' calls into. Each says
  // which thread calls it.

  // Audio thread: one host block of `length` samples per channel, from flush-to-zero
  // through lazy prepare and reset requests to the effect's process. Outputs that are
  // not also inputs start cleared. No allocation, no locks, no waiting (but an effect
  // may wait for its own work when `mode` is offline).
  // `time` is the host's transport, or null where the face cannot tell.
  void process(float** inputs, float** outputs, int32_t length, RenderMode mode,
               const HostTime* time = nullptr);
  // Host thread (usually the audio thread, before process): queues one incoming MIDI
  // message for the next block; false when the queue is full. Lock-free.
  bool queueMidi(int32_t deltaFrames, uint8_t status, uint8_t data1, uint8_t data2);
  // Audio thread, after process: the messages the effect sent in that block, handed
  // over once; they stay readable until the next process call.
  std::span<const MidiMessage> takeOutgoingMidi() {
    const int32_t count = midiOutCount < 0                ? 0
                          : midiOutCount < kMidiQueueSize ? midiOutCount
                                                          : kMidiQueueSize;
    midiOutCount = 0;
    return {midiOut.data(), static_cast<std::size_t>(count)};
  }
  // Tests and fuzz targets, on the thread that owns the effect while no process call
  // runs: forgets the incoming MIDI no block has consumed. Lock-free.
  void dropQueuedMidiForTesting() { midiInCount.store(0, std::memory_order_release); }
  // Host control thread, meant while suspended: settle (unless `mode` is real time),
  // then with the process gate closed prepare if needed, reset, drop queued MIDI.
  // Locks; waits.
  void resume(RenderMode mode);
  // Host control thread: the host stops processing until the next resume; returns
  // once a process call in flight has left. Locks; waits.
  void suspend();
  // Host control threads: the host's rate and largest block, prepared for at the next
  // resume or process call. A rate set after a resume and before the first block is
  // settled for now, where `mode` allows waiting. Locks; may wait.
  void setSampleRate(double rate, RenderMode mode);
  void setBlockSize(int32_t length);
  // Control threads, after a program change or chunk restore: whether settle may wait
  // now. Never in real time; always offline; otherwise only while nothing plays yet
  // (suspended, or resumed without a process call since).
  bool mayWait(RenderMode mode) const;
  // Any thread: whether the host promised not to process (after a suspend, or
  // before the first resume), so that no audio thread can be calling. Lock-free.
  bool isSuspended() const { return suspended.load(std::memory_order_relaxed); }
  // Any thread: the signal starts afresh at the next block (the host dropped its
  // stream, say), without touching parameters or state. Lock-free.
  void requestReset() { resetRequested_.store(true); }
  // Host threads: name of program `index`; "Default" when there are no programs.
  const char* programName(int32_t index) const;

 protected:
  // The effect's constructor: what hosts are told about it.
  void describe(const PluginProperties& properties) { properties_ = properties; }
  // Audio thread, inside `process`, for an effect that sends MIDI: appends a message
  // the face hands to the host after the block; false when the block's queue is full.
  bool sendMidi(const MidiMessage& message) {
    if (midiOutCount < 0 || midiOutCount >= kMidiQueueSize) return false;
    midiOut[static_cast<std::size_t>(midiOutCount++)] = message;
    return true;
  }

 private:
  PluginProperties properties_;
  // The parameter tables, the same length; they never change size after construction.
  std::vector<ParamDescriptor> params_;
  std::vector<std::unique_ptr<ValueCell>> values_;  // addresses stable for other threads
  std::vector<Program> programs_;                   // never changes size after construction
  std::atomic<int32_t> currentProgram_{0};
  std::atomic<double> sampleRate_{44100.0};  // set by the host thread, read by audio
  std::atomic<int32_t> blockSize_{128};      // largest block length known
  // Served by the audio thread at the start of its next block (requestReset).
  std::atomic<bool> resetRequested_{false};

  // Incoming MIDI: filled by queueMidi, consumed by exactly one process call.
  std::array<MidiMessage, kMidiQueueSize> midiIn{};
  std::atomic<int32_t> midiInCount{0};
  // Outgoing MIDI: an effect that sends MIDI appends here during `process`.
  std::array<MidiMessage, kMidiQueueSize> midiOut{};
  int32_t midiOutCount = 0;  // audio thread only

  // The lifecycle the waiting rules read; written under the control lock, and
  // `prepared` and `processedSinceResume` also by the audio thread.
  std::atomic<bool> prepared{false};
  // Between a suspend and a resume (and before the first resume): the host promises
  // not to process, so a control thread may wait for the effect.
  std::atomic<bool> suspended{true};
  // Set by the first process call after a resume: from then on the host may be
  // playing live, and a program change must not hold its control thread.
  std::atomic<bool> processedSinceResume{false};

  void sortIncomingMidi(int32_t count, int32_t length);

  // Audio thread, a block the process gate kept out: silence on every output.
  void skipBlock(float** outputs, int32_t length);

  std::mutex controlMutex;    // the control lock; never taken by the audio thread
  ChunkBuffers chunkBuffers;  // under controlMutex
  ProcessGate processGate;
};

}  // namespace mpc
