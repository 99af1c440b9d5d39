/*
 * Feeds test audio and MIDI to a loaded plug-in and plays the host's side of its callback. The
 * block-wise process methods copy the input and hand processReplacing pointers that step through
 * the copy and a zeroed output. In the other direction the plug-in calls answer(), which counts or
 * stores what was asked so that a test can read it afterwards. Those calls may come from another
 * thread than the test's, so the time record and the sent events are touched only under mutex_,
 * and the counters and the process level are atomics.
 */
#include "tests/host/test_host.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace tessary::test {

StereoBuffer silence(std::size_t frames) {
  return StereoBuffer{std::vector<float>(frames, 0.0f), std::vector<float>(frames, 0.0f)};
}

StereoBuffer impulse(std::size_t frames) {
  StereoBuffer buffer = silence(frames);
  if (frames > 0) buffer.left[0] = buffer.right[0] = 1.0f;
  return buffer;
}

const char* TestHost::pluginPath() { return TESSARY_PLUGIN_PATH; }

// The argument is moved from, so everything after that reads options_, which is declared, and so
// initialized, before processLevel_. load() waits for the body because the plug-in may query the
// host while it loads, and answer() needs these members ready.
TestHost::TestHost(HostOptions options) : options_(std::move(options)), processLevel_(options_.processLevel) {
  load(options_.pluginPath.empty() ? pluginPath() : options_.pluginPath, options_.withCallback);
}

// Closed here and not left to the base class: the effect may still call back while closing, and
// after this destructor answer() and its members are gone.
TestHost::~TestHost() { close(); }

StereoBuffer TestHost::process(const StereoBuffer& input, std::size_t blockFrames) {
  StereoBuffer output = silence(input.frames());
  StereoBuffer in = input;
  // A block size of 0 would never advance the loop, so it counts as 1.
  blockFrames = std::max<std::size_t>(blockFrames, 1);
  for (std::size_t start = 0; start < input.frames(); start += blockFrames) {
    // The last block takes what is left: 1000 frames in blocks of 512 go out as 512 and 488.
    const std::size_t frames = std::min(blockFrames, input.frames() - start);
    float* inputs[2] = {in.left.data() + start, in.right.data() + start};
    float* outputs[2] = {output.left.data() + start, output.right.data() + start};
    processReplacing(inputs, outputs, static_cast<int32_t>(frames));
  }
  return output;
}

StereoBuffer TestHost::processInBlocks(const StereoBuffer& input,
                                       const std::vector<std::size_t>& blockSizes) {
  StereoBuffer output = silence(input.frames());
  StereoBuffer in = input;
  std::size_t next = 0;
  for (std::size_t start = 0; start < input.frames();) {
    // With sizes {300, 0, 64}, 1000 frames go out as 300, 64, 300, 64 and 272. An empty list means
    // blocks of 512 and also avoids a modulo by zero.
    std::size_t frames = blockSizes.empty() ? 512 : blockSizes[next++ % blockSizes.size()];
    if (frames == 0) {
      // Skipping zeros only ends if some size is not 0; when all are, the output stays silent.
      if (std::all_of(blockSizes.begin(), blockSizes.end(), [](std::size_t f) { return f == 0; })) break;
      continue;
    }
    frames = std::min(frames, input.frames() - start);
    float* inputs[2] = {in.left.data() + start, in.right.data() + start};
    float* outputs[2] = {output.left.data() + start, output.right.data() + start};
    processReplacing(inputs, outputs, static_cast<int32_t>(frames));
    start += frames;
  }
  return output;
}

// An empty buffer still makes one call, with 0 frames, whereas process() makes none.
void TestHost::processInPlace(StereoBuffer& buffer) {
  float* channels[2] = {buffer.left.data(), buffer.right.data()};
  processReplacing(channels, channels, static_cast<int32_t>(buffer.frames()));
}

vst::MidiEvent TestHost::midiEvent(int32_t deltaFrames, uint8_t status, uint8_t data1, uint8_t data2) {
  vst::MidiEvent event{};
  event.type = vst::kMidiType;
  event.byteSize = static_cast<int32_t>(sizeof event);
  event.deltaFrames = deltaFrames;
  event.midiData[0] = static_cast<char>(status);
  event.midiData[1] = static_cast<char>(data1);
  event.midiData[2] = static_cast<char>(data2);
  return event;
}

intptr_t TestHost::sendMidi(const std::vector<vst::MidiEvent>& events) {
  // The events block is declared with two pointers and allocated with as many as needed.
  const std::size_t pointerBytes = std::max<std::size_t>(events.size(), 2) * sizeof(vst::Event*);
  std::vector<unsigned char> block(offsetof(vst::Events, events) + pointerBytes);
  // The pointers below lead into this copy. It and the block live only until dispatch() returns.
  std::vector<vst::MidiEvent> records = events;
  auto* header = reinterpret_cast<vst::Events*>(block.data());
  header->numEvents = static_cast<int32_t>(events.size());
  header->reserved = 0;
  auto** pointers = reinterpret_cast<vst::Event**>(block.data() + offsetof(vst::Events, events));
  for (std::size_t i = 0; i < records.size(); ++i) pointers[i] = reinterpret_cast<vst::Event*>(&records[i]);
  return dispatch(vst::kProcessEvents, 0, 0, header);
}

void TestHost::setTimeInfo(const vst::TimeInfo& info) {
  const std::lock_guard lock(mutex_);
  timeInfo_ = info;
}

void TestHost::clearTimeInfo() {
  const std::lock_guard lock(mutex_);
  timeInfo_.reset();
}

std::vector<vst::MidiEvent> TestHost::sentMidi() const {
  const std::lock_guard lock(mutex_);
  return sentMidi_;
}

intptr_t TestHost::answer(int32_t opcode, int32_t, intptr_t value, void* ptr, float) {
  switch (opcode) {
    case vst::kHostVersion:
      versionQueries_.fetch_add(1);
      return options_.hostVersion;
    case vst::kHostGetTime: {
      timeRequests_.fetch_add(1);
      lastTimeFlags_.store(value);
      const std::lock_guard lock(mutex_);
      if (!timeInfo_) return 0;
      // The plug-in gets a pointer, so it is given this copy, which setTimeInfo() and
      // clearTimeInfo() leave alone; the next request overwrites it.
      servedTime_ = *timeInfo_;
      return reinterpret_cast<intptr_t>(&servedTime_);
    }
    case vst::kHostGetCurrentProcessLevel:
      processLevelQueries_.fetch_add(1);
      return processLevel_.load();
    case vst::kHostProcessEvents: {
      const auto* events = static_cast<const vst::Events*>(ptr);
      if (events == nullptr) return 0;
      vst::Event* const* pointers = events->events;  // allocated with numEvents entries
      const std::lock_guard lock(mutex_);
      for (int32_t i = 0; i < events->numEvents; ++i) {
        const vst::Event* event = pointers[i];
        // The type has to be checked before the cast, since other kinds of event have another
        // layout. The event is copied because the plug-in owns the original.
        if (event != nullptr && event->type == vst::kMidiType)
          sentMidi_.push_back(*reinterpret_cast<const vst::MidiEvent*>(event));
      }
      return 1;
    }
    default:
      return 0;
  }
}

}  // namespace tessary::test
