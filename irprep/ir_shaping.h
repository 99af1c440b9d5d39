#pragma once
// Shaping of one slot's raw stereo IR by its seventeen shaping parameters:
// pitch, length, high and low pass, tone tilt, shelves, peak, envelope,
// preverb and predelay, followed by a 24-section level overview.

#include <array>
#include <span>
#include <vector>

#include "engine/engine_constants.h"  // kMaxIrLength: the longest IR the convolution takes
#include "irprep/slot_parameters.h"   // kWaveSectionCount: one section per wave parameter

namespace tessary {

// A shaped slot IR never has fewer samples than this (before the predelay).
inline constexpr int kMinShapedLength = 16;

using WaveValues = std::array<float, kWaveSectionCount>;

// The plain values of a slot's shaping parameters. The element order is the
// order shaping reads them in, not the parameter order; it is also what the
// worker compares, element by element, to decide whether to reshape.
struct SlotSnapshot {
  enum Element : int {
    Pitch,        // semitones, −24..24
    Length,       // %, 1..100
    Attack,       // %, 0..100
    DecayPoint,   // %, 0..100
    Decay,        // %, 25..400
    Tone,         // −100..100
    Predelay,     // ms, 0..500
    Preverb,      // %, 0..100
    HighPass,     // Hz, 20..2000
    LowPass,      // Hz, 500..20000
    LoShelfGain,  // dB, −18..18
    LoShelfFreq,  // Hz, 40..1000
    HiShelfGain,  // dB, −18..18
    HiShelfFreq,  // Hz, 1000..16000
    EqGain,       // dB, −18..18
    EqFreq,       // Hz, 100..10000
    EqQ,          // 0.3..8
    Count
  };

  // The parameters' defaults: shaping with these leaves the raw IR unchanged.
  std::array<float, Count> values{0.0f,     100.0f, 0.0f,   100.0f, 100.0f,  0.0f, 0.0f,    0.0f, 20.0f,
                                  20000.0f, 0.0f,   200.0f, 0.0f,   6000.0f, 0.0f, 1000.0f, 1.0f};

  float& operator[](Element e) { return values[e]; }
  float operator[](Element e) const { return values[e]; }
  bool operator==(const SlotSnapshot&) const = default;
};

// Replaces shapedL/shapedR (both the same length) with the shaped IR: the
// predelay's zeros followed by the shaped samples, at most kMaxIrLength in
// all, and returns that length (0 for an empty source or a rate that is not
// a positive number). The source length is
// the shorter of rawL and rawR. waveValues receives the overview, each 0..1.
// Called from the worker thread; allocates, may take milliseconds.
int shapeSlotIr(std::span<const float> rawL, std::span<const float> rawR, const SlotSnapshot& snapshot,
                double rate, std::vector<float>& shapedL, std::vector<float>& shapedR,
                WaveValues& waveValues);

}  // namespace tessary
