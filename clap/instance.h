#pragma once
// One CLAP instance of the effect: the plug-in record the host holds, the Tessary
// object behind it, and the mapping of CLAP's calls, ids, values and render mode
// onto the core.
//
// Threads, in CLAP's terms: creation, init, activate, deactivate, the parameter
// queries, state and render calls and destroy come from the host's main thread;
// startProcessing, stopProcessing, reset and process from its audio thread, which
// never waits, locks or allocates here; flush from the main thread while inactive
// or the audio thread while active.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "clap/clap_abi.h"
#include "effect/tessary.h"

namespace tessary::clap {

inline constexpr char kPluginId[] = "com.bravelund.tessary";

class Instance {
 public:
  // Main thread: the record only, described by `descriptor` (which outlives it);
  // the effect is built by init.
  Instance(const Host* host, const PluginDescriptor& descriptor);
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  // The instance behind a record the host hands back; null for a foreign one.
  static Instance* of(const Plugin* plugin);
  const Plugin* record() const { return &record_; }

  // Main thread: builds the effect (its worker starts); false when it cannot.
  bool init();
  // Main thread: the rate and the largest block, then a resume, which waits for the
  // IRs of the current state (the host is not processing yet).
  bool activate(double rate, uint32_t maxFrames);
  // Main thread: the host stops processing until the next activate.
  void deactivate();
  // Audio thread: the signal starts afresh at the next block. Lock-free.
  void reset();
  // Audio thread: parameter events at their sample offsets, then the audio.
  // No allocation, no locks, no waiting unless the host renders offline.
  ProcessStatus process(const Process& process);

  // Parameters. A stepped parameter (integer, toggle, choice) has its plain value
  // as its CLAP value, so hosts show whole steps; every other one its normalised
  // value, so automation moves along the same curve as in the VST face.
  uint32_t paramCount() const;
  bool paramInfo(uint32_t index, ParamInfo& info) const;                 // main
  bool paramValue(Id id, double& value) const;                           // main
  bool valueToText(Id id, double value, char* text, uint32_t capacity);  // main
  bool textToValue(Id id, const char* text, double& value);              // main
  // Main or audio thread: stores every parameter value event of the list. Lock-free.
  void applyEvents(const InputEvents* events);
  // Audio thread (or main while inactive): tells the host the read-only values the
  // worker wrote since it last heard them. Lock-free, no allocation.
  void reportWorkerValues(const OutputEvents* events);

  // Main thread: the effect's state chunk, the same bytes as the VST face's.
  bool saveState(const OutputStream& stream);
  // Main thread: restores a chunk; waits for its IRs while nothing plays yet or
  // while rendering offline.
  bool loadState(const InputStream& stream);

  // Main thread: factory program `loadKey` (as the preset provider lists them),
  // waiting for its IRs as loadState does; the host hears which preset it got.
  bool loadPreset(uint32_t locationKind, const char* location, const char* loadKey);

  // Main thread: offline rendering lets the audio thread wait for the worker at
  // frame boundaries, as in a VST host that says it renders offline.
  bool setRenderMode(RenderMode mode);

  uint32_t tail() const;

  Tessary& effect() { return *effect_; }

 private:
  bool stepped(int32_t index) const;
  float normalisedOf(int32_t index, double value) const;
  void applyEvent(const EventHeader& event);
  void tellHostValuesChanged();
  const void* hostExtension(const char* id) const;

  Plugin record_;
  const Host* host_;
  std::unique_ptr<Tessary> effect_;
  // The render extension's answer, for the core's waiting rules. Its real-time mode is
  // also what a host that never calls it means, so it tells no more than unknown.
  std::atomic<mpc::RenderMode> renderMode_{mpc::RenderMode::Unknown};
  // The read-only parameters (the wave overviews) and the value the host last got
  // for each; sized by init, then touched by one thread at a time.
  std::vector<int32_t> workerValues_;
  std::vector<float> reported_;
};

}  // namespace tessary::clap
