#pragma once
// The effect: Tessary's parameters and programs on top of the framework, the
// real-time engine it owns, and the operations the framework calls.
//
// Members are declared in the order they are built; they are torn down in the
// reverse order, after the destructor has stopped the worker (which uses the
// library, the slot records, the pool and the parameter values).

#include <atomic>

#include "engine/convolution_engine.h"
#include "engine/prepared_ir.h"
#include "engine/process_frame.h"
#include "plugin/plugin.h"

namespace tessary {

class Tessary final : public mpc::Plugin {
 public:
  // Host thread of VSTPluginMain: builds parameters, programs and members.
  Tessary();
  // Host thread of effClose: stops the worker, then frees everything.
  ~Tessary() override;

  // Audio thread (lazily, first block after a rate change) or dispatcher thread at
  // resume: no allocation, no locks.
  void prepare(double sampleRate, int32_t maximumBlockLength) override;
  // Audio thread at a block start, or dispatcher thread at resume: no allocation, no locks.
  void reset() override;
  // Audio thread: no allocation, no locks, no waiting.
  void process(const mpc::ProcessData& data) override;

  // The audio thread's convolver; the worker touches only engine.pendingIr().
  ConvolutionEngine engine;
  // Records that carry prepared IRs from the worker to the engine (every
  // vector at full size), and the worker's note of the one it published last.
  PreparedIrPool preparedIrs;
  PreparedIr* lastPublished = nullptr;  // worker only

  // [library] The IR library (categories, rootPath, fileCount, ready) joins here.
  // [slots] The four SlotState records, slots A to D, join here.

  // The host's rate for the worker: written by prepare, read once per pass.
  std::atomic<double> sharedSampleRate{44100.0};
  static_assert(std::atomic<double>::is_always_lock_free);
  // The destructor's one signal to the worker.
  std::atomic<bool> stopRequested{false};

  // [worker] The worker thread handle joins here, started last in the constructor.
  // [slot ids] slotIdMutex, pendingSlotIds and pendingSlotIdsSet join here.

  // Mix and master gain around the engine: target, current and coefficient of
  // each, audio thread only.
  ProcessFrame frame;

 private:
  float gainTarget() const;
  float mixTarget() const;
};

}  // namespace tessary
