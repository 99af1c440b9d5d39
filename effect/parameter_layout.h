#pragma once
// Where each of Tessary's 197 parameters lives. The index is what the host, the
// programs and every reader of a parameter use; the table that describes each one
// is parameter_table.cpp, which adds them in exactly this order.
//
//   0..4      global: Master, Mix, X Morph, Y Morph, Width
//   5..100    slot blocks A..D, 24 parameters each: slotParam(slot, offset)
//   101..196  wave overviews A..D, 24 values each: waveParam(slot, section)

#include <cstdint>

#include "irprep/slot_parameters.h"

namespace tessary {

// Global parameters.
constexpr int32_t kParamMaster = 0;  // dB, -24..6
constexpr int32_t kParamMix = 1;     // %, 0..100
constexpr int32_t kParamXMorph = 2;  // 0..1
constexpr int32_t kParamYMorph = 3;  // 0..1
constexpr int32_t kParamWidth = 4;   // %, 0..200
constexpr int32_t kGlobalParamCount = 5;

// Slots A to D: their blocks of kSlotParamCount, laid out as slot_parameters.h says.
constexpr int32_t kFirstSlotParam = kGlobalParamCount;

// Wave overview parameters: kWaveSectionCount sections of each slot's shaped IR.
constexpr int32_t kFirstWaveParam = kFirstSlotParam + kSlotCount * kSlotParamCount;

constexpr int32_t kParamCount = kFirstWaveParam + kSlotCount * kWaveSectionCount;
// Programs hold the global and slot parameters, not the wave overviews.
constexpr int32_t kProgramParamCount = kFirstWaveParam;

constexpr int32_t slotParam(int32_t slot, int32_t offset) {
  return kFirstSlotParam + kSlotParamCount * slot + offset;
}

constexpr int32_t waveParam(int32_t slot, int32_t section) {
  return kFirstWaveParam + kWaveSectionCount * slot + section;
}

static_assert(kFirstWaveParam == 101 && kParamCount == 197);
static_assert(slotParam(1, kSlotCategory) == 29 && slotParam(3, kSlotEqQ) == 100);
static_assert(waveParam(3, kWaveSectionCount - 1) == 196);

}  // namespace tessary
