#pragma once
// The VST 2.4 face of one instance: the effect record the host holds, the host's
// callback, and the core plug-in behind them. The face translates; every rule (a
// clamp, a wait, a rate change) is the core's.
//
// Threads: the host's control threads call the dispatcher and the parameter
// callbacks, its audio thread processReplacing (and usually effProcessEvents).

#include <array>
#include <cstdint>
#include <memory>

#include "plugin/plugin.h"
#include "vst/vst_abi.h"

namespace vst {

class EffectFace {
 public:
  // VSTPluginMain's thread: takes the core and the zero-filled record it fills.
  EffectFace(std::unique_ptr<mpc::Plugin> core, HostCallback hostCallback, AEffect* record);
  // Host thread of effClose: frees the core, then the record.
  ~EffectFace();
  EffectFace(const EffectFace&) = delete;
  EffectFace& operator=(const EffectFace&) = delete;

  mpc::Plugin& core() { return *core_; }
  const mpc::Plugin& core() const { return *core_; }
  AEffect* record() { return record_; }

  // Any thread: the host's answer to the process-level question, in the core's
  // terms; unknown without a host callback. The host answers from its own state
  // (and for the calling thread); no lock of ours.
  mpc::RenderMode renderMode() const;

  // Audio thread: one host block, from the core's process to outgoing MIDI.
  void processReplacing(float** inputs, float** outputs, int32_t frames);
  // Host thread (usually the audio thread, before processReplacing): queues the
  // MIDI events of a block. Lock-free.
  void queueEvents(const Events* events);

 private:
  // Audio thread: the host's transport in time_, or null when it gives none.
  const mpc::HostTime* readTimeInfo();
  void sendOutgoingMidi();

  // The block of events handed to the host, built without allocating on the audio
  // thread.
  struct OutgoingEvents {
    int32_t numEvents;
    intptr_t reserved;
    Event* events[mpc::kMidiQueueSize];
  };

  std::unique_ptr<mpc::Plugin> core_;
  HostCallback hostCallback_;
  AEffect* record_;
  mpc::HostTime time_;  // audio thread only
  std::array<MidiEvent, mpc::kMidiQueueSize> outEventRecords_{};
  OutgoingEvents outEvents_{};
};

// The face behind a record, or null.
EffectFace* faceOf(AEffect* effect);
// The core behind a record, or null.
mpc::Plugin* coreOf(AEffect* effect);

// The effect record of a plug-in, with its callbacks, for the host. Called from
// VSTPluginMain (the host's loading thread): checks the host version, creates the
// core with `create` and returns the filled record, or null when the host is too
// old or anything fails. No exception leaves it.
AEffect* pluginMain(HostCallback hostCallback, mpc::Plugin* (*create)());

}  // namespace vst
