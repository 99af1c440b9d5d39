#pragma once
// The effect: Tessary's parameters and programs on top of the framework, and the
// operations the framework calls. The convolution engine and the IR worker join here
// as members; until then `process` passes the input through.

#include "plugin/plugin.h"

namespace tessary {

class Tessary final : public mpc::Plugin {
 public:
  // Host thread of VSTPluginMain: builds parameters, programs and members.
  Tessary();
  // Host thread of effClose.
  ~Tessary() override;

  // Audio thread (lazily, first block after a rate change) or dispatcher thread at
  // resume: no allocation on the audio-thread path.
  void prepare(double sampleRate, int32_t maximumBlockLength) override;
  // Audio thread at a block start, or dispatcher thread at resume: no allocation, no locks.
  void reset() override;
  // Audio thread: no allocation, no locks, no waiting.
  void process(const mpc::ProcessData& data) override;
};

}  // namespace tessary
