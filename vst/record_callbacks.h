#pragma once
// The four callbacks of the effect record. Internal to the face: effect_face.cpp puts
// them into the record and defines the parameter and audio ones, dispatcher.cpp the
// dispatcher. None of them lets an exception reach the host.

#include <cstdint>

#include "vst/vst_abi.h"

namespace vst {

// Host threads (any): answers one host request. May allocate except for the opcodes
// a host sends on the audio thread (process events).
intptr_t dispatcher(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
// Any host thread: stores one normalised value. No allocation, no locks.
void setParameter(AEffect* effect, int32_t index, float value);
// Any host thread: reads one normalised value. No allocation, no locks.
float getParameter(AEffect* effect, int32_t index);
// Audio thread: runs one host block. No allocation, no locks, no waiting.
void processReplacing(AEffect* effect, float** inputs, float** outputs, int32_t frames);

}  // namespace vst
