#pragma once
// Where each of Tessary's 197 parameters lives. The index is what the host, the
// programs and every reader of a parameter use; the table that describes each one
// is parameter_table.cpp, which adds them in exactly this order.
//
//   0..4      global: Master, Mix, X Morph, Y Morph, Width
//   5..100    slot blocks A..D, 24 parameters each: slotParam(slot, offset)
//   101..196  wave overviews A..D, 24 values each: waveParam(slot, section)

#include <cstdint>

namespace tessary {

// Global parameters.
constexpr int32_t kParamMaster = 0;  // dB, -24..6
constexpr int32_t kParamMix = 1;     // %, 0..100
constexpr int32_t kParamXMorph = 2;  // 0..1
constexpr int32_t kParamYMorph = 3;  // 0..1
constexpr int32_t kParamWidth = 4;   // %, 0..200
constexpr int32_t kGlobalParamCount = 5;

// Slots A to D.
constexpr int32_t kSlotCount = 4;
constexpr int32_t kSlotParamCount = 24;
constexpr int32_t kFirstSlotParam = kGlobalParamCount;

// Offsets of a slot's parameters inside its block.
constexpr int32_t kSlotCategory = 0;     // Choice of the 11 category names
constexpr int32_t kSlotType = 1;         // 0..1 over the category's types
constexpr int32_t kSlotPack = 2;         // 0..1 over the type's packs
constexpr int32_t kSlotIr = 3;           // 0..1 over the pack's entries
constexpr int32_t kSlotOn = 4;           // Toggle
constexpr int32_t kSlotLevel = 5;        // dB, -36..6
constexpr int32_t kSlotPan = 6;          // -100..100
constexpr int32_t kSlotAttack = 7;       // %, first of the 17 shaping values
constexpr int32_t kSlotDecayPoint = 8;   // %
constexpr int32_t kSlotLength = 9;       // %, 1..100
constexpr int32_t kSlotDecay = 10;       // %, 25..400, logarithmic
constexpr int32_t kSlotTone = 11;        // -100..100
constexpr int32_t kSlotPitch = 12;       // semitones, -24..24
constexpr int32_t kSlotPredelay = 13;    // ms, 0..500, skew 0.5
constexpr int32_t kSlotPreverb = 14;     // %
constexpr int32_t kSlotHighPass = 15;    // Hz, 20..2000, logarithmic
constexpr int32_t kSlotLowPass = 16;     // Hz, 500..20000, logarithmic
constexpr int32_t kSlotLoShelfGain = 17;  // dB, -18..18
constexpr int32_t kSlotLoShelfFreq = 18;  // Hz, 40..1000, logarithmic
constexpr int32_t kSlotHiShelfGain = 19;  // dB, -18..18
constexpr int32_t kSlotHiShelfFreq = 20;  // Hz, 1000..16000, logarithmic
constexpr int32_t kSlotEqGain = 21;       // dB, -18..18
constexpr int32_t kSlotEqFreq = 22;       // Hz, 100..10000, logarithmic
constexpr int32_t kSlotEqQ = 23;          // 0.3..8, logarithmic, last shaping value

// The shaping values a slot snapshot takes, in offset order.
constexpr int32_t kFirstShapingOffset = kSlotAttack;
constexpr int32_t kShapingParamCount = kSlotEqQ - kSlotAttack + 1;
static_assert(kShapingParamCount == 17);

// Wave overview parameters: 24 equal sections of each slot's shaped IR.
constexpr int32_t kWaveSectionCount = 24;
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
