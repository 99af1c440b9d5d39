#pragma once
// Second-order filters of IR shaping. Coefficients are designed in double
// precision and rounded to float; filtering runs in float, direct form I, from
// a zero state, with the fused multiply-adds grouped as
//   y[n] = ((((b1·x[n−1]) + b0·x[n]) + b2·x[n−2]) + c1·y[n−1]) + c2·y[n−2]
// so every build and every target produces the same samples.

#include <span>

namespace tessary {

// b0..b2 already divided by a0; c1 = −a1/a0 and c2 = −a2/a0, so both feedback
// terms are added.
struct BiquadCoefficients {
  float b0 = 1.0f;
  float b1 = 0.0f;
  float b2 = 0.0f;
  float c1 = 0.0f;
  float c2 = 0.0f;
};

// The designs below are called from the worker thread (and tests); pure.

// ω = 2π·f0/fs in radians per sample.
double angularFrequency(double f0, double fs);

// Butterworth-like second-order high and low pass (Q = 1/1.4142).
BiquadCoefficients highPassCoefficients(double omega);
BiquadCoefficients lowPassCoefficients(double omega);
// Shelves of slope 1 and the peaking equaliser; gain in decibels.
BiquadCoefficients lowShelfCoefficients(double gainDb, double omega);
BiquadCoefficients highShelfCoefficients(double gainDb, double omega);
BiquadCoefficients peakCoefficients(double gainDb, double omega, double q);

// One filter pass over `samples` in place, from a zero state.
// Called from the worker thread; pure, allocates nothing.
void runBiquad(const BiquadCoefficients& c, std::span<float> samples);

// Whether the x86 CPU runs fused multiply-adds in hardware, where the build
// does not assume it: the hot loops then run a copy compiled for it instead
// of calling the library's fma per sample. Same results either way, since
// both round once. Always false elsewhere (ARM builds have the instruction).
// Called from any thread; pure after its first call.
bool useFmaCopy();

// Every stage of `stages`, in order, over both channels in place. Gives
// exactly the samples of one runBiquad pass per stage and channel; it only
// interleaves the independent recursions so they overlap in the pipeline.
// Called from the worker thread; allocates nothing.
void runBiquadCascade(std::span<const BiquadCoefficients> stages, std::span<float> left,
                      std::span<float> right);

}  // namespace tessary
