#pragma once
// Tessary's effect record for the dispatcher fuzz target and its replays: made
// by the plug-in's own entry code, its worker stopped once the library is
// built (so that a finding replays), and rewound to one state before each input.

#include <cstdint>
#include <vector>

#include "effect/tessary.h"
#include "fuzz/effect/quiet_effect.h"
#include "plugin/plugin.h"
#include "vst/effect_face.h"

namespace tessary::fuzz {

class QuietRecord {
 public:
  QuietRecord() : effect_(vst::pluginMain(nullptr, []() -> mpc::Plugin* { return new Tessary(); })) {
    stopWorker(*static_cast<Tessary*>(vst::coreOf(effect_)));
    void* data = nullptr;
    const intptr_t size = dispatch(vst::kGetChunk, 0, 0, &data);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    baseline_.assign(bytes, bytes + size);
  }
  ~QuietRecord() { dispatch(vst::kClose); }
  QuietRecord(const QuietRecord&) = delete;
  QuietRecord& operator=(const QuietRecord&) = delete;

  vst::AEffect* effect() const { return effect_; }

  // Back to the state after construction, as far as a host can tell. The
  // restore requests the signal reset and the rate change a new prepare; both
  // run at the input's first block or resume (a reset clears megabytes, the
  // most costly step of an input).
  void rewind() {
    dispatch(vst::kSetProgram, 0, 0);
    dispatch(vst::kSetChunk, 0, static_cast<intptr_t>(baseline_.size()), baseline_.data());
    dispatch(vst::kSetSampleRate, 0, 0, nullptr, 44100.0f);
    dispatch(vst::kSetBlockSize, 0, 512);
    // MIDI queued by the last input without a block to consume it.
    static_cast<mpc::Plugin*>(vst::coreOf(effect_))->dropQueuedMidiForTesting();
  }

 private:
  intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                    float opt = 0.0f) {
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
  }

  vst::AEffect* effect_;
  std::vector<std::uint8_t> baseline_;
};

}  // namespace tessary::fuzz
