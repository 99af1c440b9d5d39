// Every dispatcher opcode from -1 to 200 with edge indices, values and option
// values, a null pointer or a pointer to a buffer of the size the interface
// promises for that opcode, between guard zones: no crash, no access past the
// promised size (under AddressSanitizer the guards are poisoned), and an
// instance that still plays and saves its state afterwards.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tests/reliability/guarded_buffer.h"
#include "tests/reliability/host_promises.h"
#include "tests/reliability/reliability.h"

namespace tessary::test {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

const int32_t kIndices[] = {std::numeric_limits<int32_t>::min(), -1, 0, 1, 5, kParamCount - 1, kParamCount,
                            std::numeric_limits<int32_t>::max()};
const intptr_t kValues[] = {std::numeric_limits<intptr_t>::min(), -1, 0, 1, 6, 3000,
                            std::numeric_limits<intptr_t>::max()};
const float kOptions[] = {0.0f, 44100.0f, kNaN, -std::numeric_limits<float>::infinity(), -1.0f, 3.0e38f};
const char* const kTexts[] = {"receiveVstTimeInfo",
                              "bypass",
                              "",
                              "42",
                              "Reverb",
                              "-1e999",
                              "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"};

// One call with a guarded buffer for its pointer; false when a guard was hit.
class Caller {
 public:
  Caller(TestHost& host, std::vector<std::uint8_t> goodChunk)
      : host_(host), goodChunk_(std::move(goodChunk)) {}

  bool call(int32_t opcode, int32_t index, intptr_t value, float opt, std::size_t variant) {
    const Promise promise = promiseOf(opcode);
    switch (promise.use) {
      case PointerUse::Nothing:
      case PointerUse::Out:
      case PointerUse::ChunkOut: {
        GuardedBuffer buffer(promise.bytes, 0x5A);
        host_.dispatch(opcode, index, value, buffer.data(), opt);
        return buffer.guardsIntact();
      }
      case PointerUse::InText: {
        const char* text = kTexts[variant % std::size(kTexts)];
        GuardedBuffer buffer(std::strlen(text) + 1);
        std::memcpy(buffer.data(), text, buffer.size());
        host_.dispatch(opcode, index, value, buffer.data(), opt);
        return buffer.guardsIntact();
      }
      case PointerUse::ChunkIn: {
        // A host that names more bytes than it has is lying; below that, the
        // bytes are a real state cut or padded to the size named.
        if (value < 0 || value > 1 << 16) {
          GuardedBuffer buffer(0);
          if (value < 0) host_.dispatch(opcode, index, value, buffer.data(), opt);
          return buffer.guardsIntact();
        }
        GuardedBuffer buffer(static_cast<std::size_t>(value));
        std::memcpy(buffer.data(), goodChunk_.data(), std::min(buffer.size(), goodChunk_.size()));
        host_.dispatch(opcode, index, value, buffer.data(), opt);
        return buffer.guardsIntact();
      }
      case PointerUse::Events:
        return callWithEvents(index, value, opt, variant);
    }
    return true;
  }

 private:
  // A block of up to three events: MIDI, a foreign type, a null entry.
  bool callWithEvents(int32_t index, intptr_t value, float opt, std::size_t variant) {
    const int32_t count = static_cast<int32_t>(variant % 4);
    GuardedBuffer block(offsetof(vst::Events, events) +
                        static_cast<std::size_t>(std::max(count, 2)) * sizeof(vst::Event*));
    std::vector<std::unique_ptr<GuardedBuffer>> events;
    auto* header = reinterpret_cast<vst::Events*>(block.data());
    header->numEvents = count;
    auto** pointers = reinterpret_cast<vst::Event**>(block.data() + offsetof(vst::Events, events));
    for (int32_t k = 0; k < count; ++k) {
      if (k == 2) {
        pointers[k] = nullptr;
        continue;
      }
      events.push_back(std::make_unique<GuardedBuffer>(sizeof(vst::MidiEvent)));
      vst::MidiEvent midi = TestHost::midiEvent(k == 0 ? -5 : 1 << 20, 0x90, 60, 100);
      if (k == 1) midi.type = 6;  // a SysEx event: skipped
      std::memcpy(events.back()->data(), &midi, sizeof midi);
      pointers[k] = reinterpret_cast<vst::Event*>(events.back()->data());
    }
    host_.dispatch(vst::kProcessEvents, index, value, block.data(), opt);
    bool intact = block.guardsIntact();
    for (auto& event : events) intact &= event->guardsIntact();
    return intact;
  }

  TestHost& host_;
  std::vector<std::uint8_t> goodChunk_;
};

TEST(DispatcherAbuse, EveryOpcodeWithEdgeOperands) {
  TestHost host;
  ASSERT_TRUE(host.loaded());
  host.setSampleRate(44100.0f);
  host.resume();
  Caller caller(host, host.chunk());

  std::vector<float> options(std::begin(kOptions), std::end(kOptions));
  std::vector<int32_t> indices(std::begin(kIndices), std::end(kIndices));
  if (lightRun()) {
    options = {0.0f, kNaN};
    indices = {-1, 0, kParamCount - 1, kParamCount};
  }
  std::size_t variant = 0;
  for (int32_t opcode = -1; opcode <= 200; ++opcode) {
    if (opcode == vst::kClose) continue;  // below, once
    for (const int32_t index : indices)
      for (const intptr_t value : kValues)
        for (const float opt : options) {
          host.dispatch(opcode, index, value, nullptr, opt);
          ASSERT_TRUE(caller.call(opcode, index, value, opt, variant++))
              << "opcode " << opcode << " index " << index << " value " << value << " opt " << opt
              << " wrote outside the buffer the interface promises";
        }
    // Whatever the opcode left behind, audio stays sane.
    ASSERT_TRUE(saneOutput(host.process(noise(300, static_cast<std::uint32_t>(opcode + 1)), 100)))
        << "after opcode " << opcode;
    ASSERT_TRUE(valuesInRange(host)) << "after opcode " << opcode;
  }

  // Still a working effect: sane rate, resume, play, save and restore.
  host.setSampleRate(48000.0f);
  host.setBlockSize(512);
  host.resume();
  std::this_thread::sleep_for(kSeveralPasses);
  EXPECT_TRUE(saneOutput(host.process(noise(8192, 1, 1.0f), 512)));
  const std::vector<std::uint8_t> state = host.chunk();
  EXPECT_TRUE(host.setChunk(state));
  EXPECT_EQ(host.paramName(0), "Master");
  EXPECT_EQ(host.text(vst::kGetEffectName), "Tessary");

  host.close();
}

// Text requests answer within their limits even when the host's buffer is
// exactly the promised size and filled with garbage beforehand.
TEST(DispatcherAbuse, TextsEndWithinThePromisedSize) {
  TestHost host;
  ASSERT_TRUE(host.loaded());
  // Long names and display texts, at every index.
  for (int32_t opcode :
       {vst::kGetParamName, vst::kGetParamLabel, vst::kGetParamDisplay, vst::kGetProgramNameIndexed,
        vst::kGetEffectName, vst::kGetVendorString, vst::kGetProductString, vst::kGetProgramName}) {
    const Promise promise = promiseOf(opcode);
    for (int32_t index = -1; index <= kParamCount; ++index) {
      GuardedBuffer buffer(promise.bytes, 0x7F);
      const intptr_t answer = host.dispatch(opcode, index, 0, buffer.data());
      ASSERT_TRUE(buffer.guardsIntact()) << opcode << " " << index;
      // Either untouched or NUL-terminated inside the buffer.
      const auto* end = static_cast<const std::uint8_t*>(std::memchr(buffer.data(), 0, buffer.size()));
      const bool untouched = buffer.data()[0] == 0x7F && end == nullptr;
      EXPECT_TRUE(untouched || end != nullptr) << opcode << " " << index << " answer " << answer;
    }
  }
}

}  // namespace
}  // namespace tessary::test
