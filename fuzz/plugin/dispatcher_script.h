#pragma once
// A byte stream read as a host's calls into an effect record: dispatcher
// requests with their opcode, index, value, pointer and option, parameter
// writes and reads, and audio blocks. Every pointer is a buffer of the size
// the interface promises for its opcode, between guard zones.
//
// One call, in bytes:
//   kind       0..199: dispatcher opcode kind - 1 (-1..198; effClose is never sent)
//              200..219: setParameter   220..239: processReplacing   240..255: getParameter
//   index      below 200: that value - 2; else one of the edge indices
//   value      below 128: that value - 2; else one of the edge values
//   pointer    0: null; else a buffer (texts, chunks and events take their
//              bytes from the stream, their length from this byte or the next two)
//   option     below 16: one of the edge rates; else the next four bytes as a float
//
// Returns a description of the first fault found, empty when there is none.
// Shared by the libFuzzer target and the suite's replay of seeds and findings.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tests/reliability/guarded_buffer.h"
#include "tests/reliability/host_promises.h"
#include "vst/vst_abi.h"

namespace tessary::fuzz {

class ByteStream {
 public:
  ByteStream(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint32_t u32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t{byte()} << (8 * i);
    return v;
  }
  // Up to `count` bytes, fewer at the end of the stream.
  std::vector<std::uint8_t> bytes(std::size_t count) {
    const std::size_t n = std::min(count, size_ - std::min(at_, size_));
    std::vector<std::uint8_t> out(data_ + at_, data_ + at_ + n);
    at_ += n;
    return out;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

inline constexpr int32_t kEdgeIndices[] = {std::numeric_limits<int32_t>::min(), -1, 0, 196, 197, 1000,
                                           std::numeric_limits<int32_t>::max(), 100};
inline constexpr intptr_t kEdgeValues[] = {std::numeric_limits<intptr_t>::min(),
                                           -1,
                                           0,
                                           1,
                                           std::numeric_limits<int32_t>::max(),
                                           std::numeric_limits<intptr_t>::max(),
                                           intptr_t{1} << 30,
                                           8192};
inline constexpr float kEdgeOptions[] = {0.0f,
                                         44100.0f,
                                         48000.0f,
                                         8000.0f,
                                         192000.0f,
                                         1.0f,
                                         -1.0f,
                                         std::numeric_limits<float>::quiet_NaN(),
                                         std::numeric_limits<float>::infinity(),
                                         -std::numeric_limits<float>::infinity(),
                                         3.0e38f,
                                         1e-40f,
                                         22050.0f,
                                         96000.0f,
                                         0.5f,
                                         88200.0f};

// Runs the calls of `stream` against `effect`; the stream may end anywhere.
class DispatcherScript {
 public:
  static constexpr int32_t kMaxFrames = 2048;
  static constexpr std::size_t kMaxCalls = 256;

  explicit DispatcherScript(vst::AEffect* effect)
      : effect_(effect), input_(2 * kMaxFrames), output_(2 * kMaxFrames) {
    for (std::size_t i = 0; i < input_.size(); ++i)
      input_[i] = static_cast<float>((i * 7919) % 2001) / 1000.0f - 1.0f;
  }

  std::string run(const std::uint8_t* data, std::size_t size) {
    ByteStream stream(data, size);
    for (std::size_t call = 0; call < kMaxCalls && !stream.empty(); ++call) {
      std::string fault = step(stream);
      if (!fault.empty()) return "call " + std::to_string(call) + ": " + fault;
    }
    for (int32_t i = 0; i < effect_->numParams; ++i) {
      const float v = effect_->getParameter(effect_, i);
      if (!(v >= 0.0f && v <= 1.0f)) return "parameter " + std::to_string(i) + " holds " + std::to_string(v);
    }
    return {};
  }

 private:
  std::string step(ByteStream& s) {
    const std::uint8_t kind = s.byte();
    const std::uint8_t indexByte = s.byte();
    const int32_t index = indexByte < 200 ? indexByte - 2 : kEdgeIndices[indexByte % 8];
    if (kind >= 240) {
      const float v = effect_->getParameter(effect_, index);
      return v >= 0.0f && v <= 1.0f ? std::string() : "getParameter gave " + std::to_string(v);
    }
    if (kind >= 220) return process(s, indexByte);
    if (kind >= 200) {
      effect_->setParameter(effect_, index, std::bit_cast<float>(s.u32()));
      return {};
    }
    const int32_t opcode = kind - 1;
    const std::uint8_t valueByte = s.byte();
    intptr_t value = valueByte < 128 ? valueByte - 2 : kEdgeValues[valueByte % 8];
    const std::uint8_t pointerByte = s.byte();
    const std::uint8_t optionByte = s.byte();
    const float opt = optionByte < 16 ? kEdgeOptions[optionByte] : std::bit_cast<float>(s.u32());
    if (opcode == vst::kClose) return {};
    if (pointerByte == 0) {
      effect_->dispatcher(effect_, opcode, index, value, nullptr, opt);
      return {};
    }
    return withPointer(s, opcode, index, value, pointerByte, opt);
  }

  std::string withPointer(ByteStream& s, int32_t opcode, int32_t index, intptr_t value,
                          std::uint8_t pointerByte, float opt) {
    const test::Promise promise = test::promiseOf(opcode);
    std::unique_ptr<test::GuardedBuffer> buffer;
    std::vector<std::unique_ptr<test::GuardedBuffer>> events;
    switch (promise.use) {
      case test::PointerUse::Nothing:
      case test::PointerUse::Out:
      case test::PointerUse::ChunkOut:
        buffer = std::make_unique<test::GuardedBuffer>(promise.bytes, pointerByte);
        break;
      case test::PointerUse::InText: {
        const std::vector<std::uint8_t> text = s.bytes(pointerByte % 64);
        buffer = std::make_unique<test::GuardedBuffer>(text.size() + 1);
        std::copy(text.begin(), text.end(), buffer->data());
        // A text ends at its first NUL; the host's buffer ends right after it.
        break;
      }
      case test::PointerUse::ChunkIn: {
        // An honest host: the size it names is the size of its bytes.
        const std::size_t length = std::size_t{s.byte()} | std::size_t{s.byte()} << 8;
        const std::vector<std::uint8_t> bytes = s.bytes(length);
        buffer = std::make_unique<test::GuardedBuffer>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), buffer->data());
        value = static_cast<intptr_t>(bytes.size());
        break;
      }
      case test::PointerUse::Events:
        buffer = eventsBlock(s, pointerByte % 8, events);
        break;
    }
    effect_->dispatcher(effect_, opcode, index, value, buffer->data(), opt);
    if (!buffer->guardsIntact())
      return "opcode " + std::to_string(opcode) + " went past its " + std::to_string(buffer->size()) +
             " bytes";
    for (auto& event : events)
      if (!event->guardsIntact()) return "an event record was written past";
    return {};
  }

  // An events block of `count` entries: MIDI, foreign types and null pointers.
  static std::unique_ptr<test::GuardedBuffer> eventsBlock(
      ByteStream& s, int32_t count, std::vector<std::unique_ptr<test::GuardedBuffer>>& events) {
    auto block = std::make_unique<test::GuardedBuffer>(
        offsetof(vst::Events, events) + static_cast<std::size_t>(std::max(count, 2)) * sizeof(vst::Event*));
    auto* header = reinterpret_cast<vst::Events*>(block->data());
    header->numEvents = count;
    auto** pointers = reinterpret_cast<vst::Event**>(block->data() + offsetof(vst::Events, events));
    for (int32_t k = 0; k < count; ++k) {
      const std::uint8_t shape = s.byte();
      if (shape == 0) {
        pointers[k] = nullptr;
        continue;
      }
      vst::MidiEvent midi{};
      midi.type = shape < 200 ? vst::kMidiType : shape;
      midi.byteSize = static_cast<int32_t>(sizeof midi);
      midi.deltaFrames = static_cast<int32_t>(s.u32());
      for (int b = 0; b < 3; ++b) midi.midiData[b] = static_cast<char>(s.byte());
      events.push_back(std::make_unique<test::GuardedBuffer>(sizeof midi));
      std::memcpy(events.back()->data(), &midi, sizeof midi);
      pointers[k] = reinterpret_cast<vst::Event*>(events.back()->data());
    }
    return block;
  }

  // A block of up to kMaxFrames frames, in place or to separate buffers.
  std::string process(ByteStream& s, std::uint8_t shape) {
    const auto frames =
        static_cast<int32_t>((std::int32_t{s.byte()} | std::int32_t{s.byte()} << 8) % (kMaxFrames + 1));
    std::vector<float> work(input_);
    float* inputs[2] = {work.data(), work.data() + kMaxFrames};
    float* separate[2] = {output_.data(), output_.data() + kMaxFrames};
    float** outputs = (shape & 1) != 0 ? inputs : separate;
    effect_->processReplacing(effect_, inputs, outputs, frames);
    for (int32_t c = 0; c < 2; ++c)
      for (int32_t i = 0; i < frames; ++i) {
        const float v = outputs[c][i];
        // The dry signal is at most 1, the gain at most +6 dB, and this run's IR
        // is whatever the worker left: bounded either way.
        if (!std::isfinite(v) || std::fabs(v) > 1000.0f)
          return "output sample " + std::to_string(i) + " is " + std::to_string(v);
      }
    return {};
  }

  vst::AEffect* effect_;
  std::vector<float> input_;
  std::vector<float> output_;
};

}  // namespace tessary::fuzz
