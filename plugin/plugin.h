#pragma once
// The framework every effect derives from: its fields, the parameter tables and the
// virtual operations the framework calls at fixed points of the host's requests.
//
// Threads meet here. Host control threads call the dispatcher and setParameter; the
// audio thread calls processReplacing; an effect may run a worker of its own. Every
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
#include "plugin/vst_abi.h"

namespace mpc {

constexpr int32_t kMidiQueueSize = 1024;   // incoming and outgoing messages per host block
constexpr int32_t kProgramNameLimit = 24;  // bytes of a program name the host receives
constexpr int32_t kHostVstVersion = 2400;

struct MidiMessage {
  int32_t deltaFrames = 0;  // sample offset inside the current host block
  uint8_t status = 0;
  uint8_t data1 = 0;
  uint8_t data2 = 0;
  uint8_t length = 0;  // meaningful bytes, 1 to 3
};

// What `process` receives for one host block.
struct ProcessData {
  float** inputs = nullptr;  // host channels, unchanged
  float** outputs = nullptr;
  int32_t inputCount = 0;
  int32_t outputCount = 0;
  int32_t frames = 0;
  // The host's answer to the process-level question for this call (vst::kProcessLevel...);
  // kProcessLevelOffline means nobody listens live, so the effect may wait for its own work.
  int32_t processLevel = vst::kProcessLevelUnknown;
  const MidiMessage* events = nullptr;  // sorted by delta, every delta below frames
  int32_t eventCount = 0;
  double sampleRate = 44100.0;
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

struct Program {
  std::string programName;
  std::vector<float> plainValues;  // for parameters 0, 1, 2, ...; may be shorter
};

using ValueCell = std::atomic<float>;
static_assert(ValueCell::is_always_lock_free, "a value cell must be a plain 32-bit store");

class Plugin {
 public:
  Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  // Host thread of effClose, or VSTPluginMain when the record cannot be made.
  virtual ~Plugin();

  // Audio thread (first process call after a rate or block-size change) or the
  // dispatcher thread at resume, never both at once: may allocate only in the latter.
  virtual void prepare(double sampleRate, int32_t maximumBlockLength);
  // Audio thread at the start of a block after a program or chunk, or resume on the
  // dispatcher thread: no allocation, no locks.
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

  // Parameter model. Construction only: appends a descriptor and its value cell.
  int32_t addParameter(const ParamDescriptor& descriptor);
  // Any thread, also audio: the plain value of the stored cell (0 for a bad index).
  float plainValueOf(int32_t index) const;
  // Any non-real-time thread: stores the plain value, clamped, and tells the effect.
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
  int32_t parameterCount() const { return static_cast<int32_t>(params.size()); }

  // Programs. Construction only.
  void addProgram(std::string name, std::vector<float> plainValues);
  // Host control threads, under the control lock: applies program `index` and
  // requests a reset on the audio thread.
  void setProgram(int32_t index);
  int32_t programCount() const { return static_cast<int32_t>(programs.size()); }

  // State chunk. Host control threads, under the control lock: builds the chunk into
  // the calling thread's own buffer; the bytes stay valid until the same thread asks
  // again or the plug-in is destroyed.
  std::span<const uint8_t> buildChunk();
  // Host control threads, under the control lock: restores a chunk; false when it
  // cannot be read (nothing after a bad record is applied and no reset is requested).
  bool applyChunk(const void* data, std::size_t size);

  // Framework fields, in the order the effect record is built from. The descriptive
  // fields are set by the effect's constructor and read-only afterwards; the tables
  // never change size after construction.
  vst::AEffect* effectRecord = nullptr;
  vst::HostCallback hostCallback = nullptr;
  const char* effectName = "";
  const char* vendorName = "";
  int32_t uniqueId = 0;
  int32_t vendorVersion = 0;
  bool isSynth = false;
  int32_t numInputs = 2;
  int32_t numOutputs = 2;
  bool receivesMidi = false;
  bool sendsMidi = false;
  int32_t initialDelay = 0;
  int32_t tailSize = 0;
  std::vector<ParamDescriptor> params;
  std::vector<std::unique_ptr<ValueCell>> values;  // addresses stable for other threads
  std::vector<Program> programs;
  std::atomic<int32_t> currentProgram{0};
  std::atomic<double> sampleRate{44100.0};  // set by the host thread, read by audio
  std::atomic<int32_t> blockSize{128};      // largest block length known
  std::atomic<bool> prepared{false};
  std::atomic<bool> resetRequested{false};
  // Between effMainsChanged 0 and 1 (and before the first resume): the host promises
  // not to process, so a control thread may wait for the effect.
  std::atomic<bool> suspended{true};
  // Set by the first process call after a resume: from then on the host may be
  // playing live, and a program change must not hold its control thread.
  std::atomic<bool> processedSinceResume{false};
  // Set by a face whose host has no process-level question but says in its own way
  // that it renders faster than real time (LV2's freewheel port, CLAP's render
  // extension): while set, the process level reads offline whatever else is asked.
  std::atomic<bool> offlineRender{false};

  // Incoming MIDI: filled by effProcessEvents, consumed by exactly one process call.
  std::array<MidiMessage, kMidiQueueSize> midiIn{};
  std::atomic<int32_t> midiInCount{0};
  // Outgoing MIDI: an effect that sends MIDI appends here during `process`.
  std::array<MidiMessage, kMidiQueueSize> midiOut{};
  int32_t midiOutCount = 0;  // audio thread only

  // Storage for handing midiOut to the host without allocating on the audio thread.
  struct OutgoingEvents {
    int32_t numEvents;
    intptr_t reserved;
    vst::Event* events[kMidiQueueSize];
  };

  // The host-facing side, used by the effect record's callbacks (entry_callbacks.cpp,
  // dispatcher.cpp). Each says which thread calls it.

  // Audio thread: one host block, from flush-to-zero to outgoing MIDI.
  void processReplacing(float** inputs, float** outputs, int32_t frames);
  // Host thread (usually the audio thread, before processReplacing): queues MIDI.
  void queueEvents(const vst::Events* events);
  // Host control thread, meant while suspended: settle (unless the host says this is
  // its real-time thread), then with the process gate closed prepare if needed,
  // reset, drop queued MIDI. Locks; waits.
  void resume();
  // Host control thread: the host stops processing until the next resume; returns
  // once a process call in flight has left. Locks; waits.
  void suspend();
  // Host control threads: the host's rate and largest block, prepared for at the next
  // resume or process call. A rate set after a resume and before the first block is
  // settled for now, where the host allows waiting. Locks; may wait.
  void setSampleRate(double rate);
  void setBlockSize(int32_t frames);
  // Any thread: offline while offlineRender is set, else the host's answer to the
  // process-level question, or unknown without a host callback. The host answers
  // from its own state; no lock of ours.
  int32_t hostProcessLevel() const;
  // Control threads, after a program change or chunk restore: whether settle may wait
  // now. Never at the real-time level; always offline; otherwise only while nothing
  // plays yet (suspended, or resumed without a process call since).
  bool mayWait() const;
  // Host threads: name of program `index`; "Default" when there are no programs.
  const char* programName(int32_t index) const;

 private:
  void sortIncomingMidi(int32_t count, int32_t frames);
  void readTimeInfo(ProcessData& data);
  void sendOutgoingMidi();

  // Audio thread, a block the process gate kept out: silence on every output.
  void skipBlock(float** outputs, int32_t frames);

  std::array<vst::MidiEvent, kMidiQueueSize> outEventRecords{};
  OutgoingEvents outEvents{};

  std::mutex controlMutex;    // the control lock; never taken by the audio thread
  ChunkBuffers chunkBuffers;  // under controlMutex
  ProcessGate processGate;
};

// The effect record of a plug-in, with its callbacks, for the host. Called from
// VSTPluginMain (the host's loading thread): checks the host version, creates the
// effect with `create` and returns the filled record, or null when the host is too
// old or anything fails. No exception leaves it.
vst::AEffect* pluginMain(vst::HostCallback hostCallback, Plugin* (*create)());

}  // namespace mpc
