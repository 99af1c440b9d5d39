#pragma once
// What the IR preparation knows of the effect's parameters: a slot's 24 parameters
// by their offset, the sections of its wave overview, and the mix's controls, read
// and written through a narrow interface that the effect implements on its value
// cells. Where they sit in the effect's parameter list is the effect's business.

#include <cstdint>

namespace tessary {

constexpr int32_t kSlotCount = 4;  // A to D
constexpr int32_t kSlotParamCount = 24;

// Offsets of a slot's parameters inside its block.
constexpr int32_t kSlotCategory = 0;      // Choice of the 11 category names
constexpr int32_t kSlotType = 1;          // 0..1 over the category's types
constexpr int32_t kSlotPack = 2;          // 0..1 over the type's packs
constexpr int32_t kSlotIr = 3;            // 0..1 over the pack's entries
constexpr int32_t kSlotOn = 4;            // Toggle
constexpr int32_t kSlotLevel = 5;         // dB, -36..6
constexpr int32_t kSlotPan = 6;           // -100..100
constexpr int32_t kSlotAttack = 7;        // %, first of the 17 shaping values
constexpr int32_t kSlotDecayPoint = 8;    // %
constexpr int32_t kSlotLength = 9;        // %, 1..100
constexpr int32_t kSlotDecay = 10;        // %, 25..400, logarithmic
constexpr int32_t kSlotTone = 11;         // -100..100
constexpr int32_t kSlotPitch = 12;        // semitones, -24..24
constexpr int32_t kSlotPredelay = 13;     // ms, 0..500, skew 0.5
constexpr int32_t kSlotPreverb = 14;      // %
constexpr int32_t kSlotHighPass = 15;     // Hz, 20..2000, logarithmic
constexpr int32_t kSlotLowPass = 16;      // Hz, 500..20000, logarithmic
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
static_assert(kSlotEqQ + 1 == kSlotParamCount);

// The controls the mix-down reads besides the slots' own.
enum class MixControl { XMorph, YMorph, Width };

// The effect's parameters as the worker and the display texts reach them.
class SlotParameters {
 public:
  // Any thread, also audio: the plain value of slot `slot`'s parameter at `offset`.
  // Lock-free.
  virtual float slotValue(int slot, int32_t offset) const = 0;
  // Any thread: the plain value of a mix control. Lock-free.
  virtual float mixValue(MixControl control) const = 0;
  // Worker thread: stores a plain value into a slot's parameter as a host change
  // would (a restored selection). Lock-free.
  virtual void setSlotValue(int slot, int32_t offset, float plain) = 0;
  // Worker thread: stores section `section` of slot `slot`'s wave overview,
  // normalised 0..1. Lock-free.
  virtual void setWaveValue(int slot, int section, float normalised) = 0;

 protected:
  ~SlotParameters() = default;
};

}  // namespace tessary
