// The core's host-facing calls: one host block, incoming MIDI, and the lifecycle and
// rate calls with the waiting rules, in terms of how the host renders.
#include <mutex>

#include "plugin/fpu_guard.h"
#include "plugin/plugin.h"

namespace mpc {

namespace {

const HostTime kUntoldTime{};

// One process call inside the gate, left however the call ends.
class InsideGate {
 public:
  explicit InsideGate(ProcessGate& gate) : gate_(gate) {}
  ~InsideGate() { gate_.leave(); }
  InsideGate(const InsideGate&) = delete;
  InsideGate& operator=(const InsideGate&) = delete;

 private:
  ProcessGate& gate_;
};

}  // namespace

void Plugin::process(float** inputs, float** outputs, int32_t length, RenderMode mode, const HostTime* time) {
  midiOutCount = 0;
  if (length < 1) return;
  if (!processGate.enter()) {
    skipBlock(outputs, length);
    return;
  }
  const InsideGate inside(processGate);
  const FlushDenormalsScope flushDenormals;

  // Claimed before the rate is read: a rate or block size a control thread sets
  // meanwhile clears the claim again, and the next block prepares for it.
  if (!prepared.load(std::memory_order_relaxed) && !prepared.exchange(true, std::memory_order_acquire)) {
    const int32_t known = blockSize_.load(std::memory_order_relaxed);
    prepare(sampleRate_.load(std::memory_order_relaxed), known > 0 ? known : length);
  }
  processedSinceResume.store(true, std::memory_order_relaxed);
  if (resetRequested_.exchange(false)) reset();

  ProcessData data;
  data.inputs = inputs;
  data.outputs = outputs;
  data.inputCount = properties_.numInputs;
  data.outputCount = properties_.numOutputs;
  data.length = length;
  data.sampleRate = sampleRate_.load(std::memory_order_relaxed);
  data.renderMode = mode;
  data.time = time != nullptr ? time : &kUntoldTime;
  if (length > blockSize_.load(std::memory_order_relaxed))
    blockSize_.store(length, std::memory_order_relaxed);

  const int32_t eventCount = midiInCount.load(std::memory_order_acquire);
  sortIncomingMidi(eventCount, length);
  data.events = midiIn.data();
  data.eventCount = eventCount;

  if (outputs != nullptr) {
    for (int32_t out = 0; out < properties_.numOutputs; ++out) {
      float* channel = outputs[out];
      if (channel == nullptr) continue;
      bool aliased = false;
      for (int32_t in = 0; inputs != nullptr && in < properties_.numInputs && !aliased; ++in)
        aliased = inputs[in] == channel;
      // An output that is also an input keeps its samples: in-place processing.
      if (!aliased)
        for (int32_t i = 0; i < length; ++i) channel[i] = 0.0f;
    }
  }

  process(data);
  // Release: the next queueMidi, on whichever thread, writes the queue only after
  // this block has read it.
  midiInCount.store(0, std::memory_order_release);
}

void Plugin::skipBlock(float** outputs, int32_t length) {
  // Silence rather than the dry input: with the effect mixed fully wet, a block of
  // dry signal at full level would be louder than the gap.
  if (outputs != nullptr)
    for (int32_t out = 0; out < properties_.numOutputs; ++out)
      if (float* channel = outputs[out]; channel != nullptr)
        for (int32_t i = 0; i < length; ++i) channel[i] = 0.0f;
  // The events were meant for this block; the resume that kept it out drops them too.
  midiInCount.store(0, std::memory_order_release);
}

void Plugin::sortIncomingMidi(int32_t count, int32_t length) {
  // Insertion sort: stable, so equal deltas keep their arrival order, and in place.
  for (int32_t i = 1; i < count; ++i) {
    const MidiMessage message = midiIn[static_cast<std::size_t>(i)];
    int32_t j = i;
    for (; j > 0 && midiIn[static_cast<std::size_t>(j - 1)].deltaFrames > message.deltaFrames; --j)
      midiIn[static_cast<std::size_t>(j)] = midiIn[static_cast<std::size_t>(j - 1)];
    midiIn[static_cast<std::size_t>(j)] = message;
  }
  for (int32_t i = 0; i < count; ++i) {
    MidiMessage& message = midiIn[static_cast<std::size_t>(i)];
    if (message.deltaFrames >= length) message.deltaFrames = length - 1;
  }
}

bool Plugin::queueMidi(int32_t deltaFrames, uint8_t status, uint8_t data1, uint8_t data2) {
  const int32_t count = midiInCount.load(std::memory_order_acquire);
  if (count >= kMidiQueueSize) return false;
  MidiMessage& message = midiIn[static_cast<std::size_t>(count)];
  message.deltaFrames = deltaFrames < 0 ? 0 : deltaFrames;
  message.status = status;
  message.data1 = data1;
  message.data2 = data2;
  if (status >= 0xF0)
    message.length = (status == 0xF1 || status == 0xF3) ? 2 : status == 0xF2 ? 3 : 1;
  else
    message.length = (status & 0xE0) == 0xC0 ? 2 : 3;
  midiInCount.store(count + 1, std::memory_order_release);
  return true;
}

void Plugin::resume(RenderMode mode) {
  {
    const std::lock_guard control(controlMutex);
    processedSinceResume.store(false, std::memory_order_relaxed);
    suspended.store(false, std::memory_order_relaxed);
  }
  // Before the reset, so that the reset starts the signal on the settled state;
  // outside the lock, so that another control thread is not held by the wait.
  if (mode != RenderMode::Realtime) settle();

  const std::lock_guard control(controlMutex);
  if (!processGate.close()) {
    // An audio thread stuck inside a process call: the engine is not ours to touch,
    // so the next block prepares and resets on the audio thread instead.
    prepared.store(false, std::memory_order_relaxed);
    resetRequested_.store(true);
    processGate.open();
    return;
  }
  if (!prepared.load(std::memory_order_relaxed)) {
    prepare(sampleRate_.load(std::memory_order_relaxed), blockSize_.load(std::memory_order_relaxed));
    prepared.store(true, std::memory_order_relaxed);
  }
  reset();
  midiInCount.store(0, std::memory_order_release);
  processGate.open();
}

void Plugin::suspend() {
  const std::lock_guard control(controlMutex);
  suspended.store(true, std::memory_order_relaxed);
  // A host that frees its buffers or reconfigures once this returns finds no
  // process call of ours still running.
  processGate.close();
  processGate.open();
}

void Plugin::setSampleRate(double rate, RenderMode mode) {
  bool beforeFirstBlock = false;
  {
    const std::lock_guard control(controlMutex);
    sampleRate_.store(rate, std::memory_order_relaxed);
    prepared.store(false, std::memory_order_release);
    beforeFirstBlock =
        !suspended.load(std::memory_order_relaxed) && !processedSinceResume.load(std::memory_order_relaxed);
  }
  // Some hosts change the rate after resuming, right before they render: the effect
  // may build for it now, since nothing plays yet, and start its signal on it with
  // the first block. While suspended, the resume does both.
  if (!beforeFirstBlock || !mayWait(mode)) return;
  settle();
  resetRequested_.store(true);
}

void Plugin::setBlockSize(int32_t length) {
  const std::lock_guard control(controlMutex);
  blockSize_.store(length, std::memory_order_relaxed);
  prepared.store(false, std::memory_order_release);
}

void Plugin::loadProgram(int32_t index, RenderMode mode) {
  setProgram(index);
  if (mayWait(mode)) settle();
}

bool Plugin::loadChunk(const void* data, std::size_t size, RenderMode mode) {
  if (!applyChunk(data, size)) return false;
  if (mayWait(mode)) settle();
  return true;
}

bool Plugin::mayWait(RenderMode mode) const {
  if (mode == RenderMode::Realtime) return false;
  if (mode == RenderMode::Offline) return true;
  return suspended.load(std::memory_order_relaxed) || !processedSinceResume.load(std::memory_order_relaxed);
}

}  // namespace mpc
