#pragma once
// The four callbacks of the effect record. Internal to the framework: entry.cpp puts
// them into the record, entry_callbacks.cpp and dispatcher.cpp define them. None of
// them lets an exception reach the host.

#include <cstdint>

#include "plugin/vst_abi.h"

namespace mpc {

class Plugin;

// The framework object behind a record, or null.
Plugin* pluginOf(vst::AEffect* effect);

// Host threads (any): answers one host request. May allocate except for the opcodes
// a host sends on the audio thread (process events).
intptr_t dispatcher(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                    float opt);
// Any host thread: stores one normalised value. No allocation, no locks.
void setParameter(vst::AEffect* effect, int32_t index, float value);
// Any host thread: reads one normalised value. No allocation, no locks.
float getParameter(vst::AEffect* effect, int32_t index);
// Audio thread: runs one host block. No allocation, no locks, no waiting.
void processReplacing(vst::AEffect* effect, float** inputs, float** outputs, int32_t frames);

}  // namespace mpc
