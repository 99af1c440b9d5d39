#pragma once

// The engine's two hot spots, the complex multiply-accumulate over spectrum
// bins and the FFT butterflies (with the real-spectrum unpack and pack steps
// around them), as a small table of kernels. Every kernel set computes each
// element with exactly the same sequence of roundings as the scalar set, so
// the choice of set never changes a single output bit; tests prove it.
//
// The scalar set is always there. Vector sets: AVX2+FMA on x86 (chosen at run
// time, because the default x86_64 build must load on CPUs without FMA) and
// NEON with fused multiply-add on ARM (chosen at build time).

#include <span>

#include "engine/smoothed_value.h"

namespace tessary::simd {

// Every kernel runs on whichever thread calls it (the audio thread, the
// worker in prepareIr): it touches only its arguments, allocates nothing and
// takes no lock.
struct Kernels {
  const char* name;

  // a += x·h for `bins` complex bins, split real and imaginary arrays:
  //   a.re += fma(-x.im, h.im, x.re·h.re)
  //   a.im += fma(h.re, x.im, x.re·h.im)
  void (*multiplyAccumulate)(const float* xRe, const float* xIm, const float* hRe, const float* hIm,
                             float* aRe, float* aIm, int bins);

  // The same for `terms` spectrum pairs into one accumulator, term 0 first:
  // every bin gets exactly the additions of `terms` multiplyAccumulate calls
  // in that order, but the accumulator is loaded and stored once per pass
  // (once for small spectra, once per two terms for large ones on x86).
  void (*multiplyAccumulateTerms)(const float* const* xRe, const float* const* xIm, const float* const* hRe,
                                  const float* const* hIm, int terms, float* aRe, float* aIm, int bins);

  // All radix-2 decimation-in-time stages of a complex transform of
  // `halfSize` points, in place on bit-reversed input. `twiddleRe/Im` hold
  // the twiddles of every stage one after the other: the stage with
  // half-span h starts at entry h − 1 and has h entries.
  void (*forwardStages)(float* re, float* im, int halfSize, const float* twiddleRe, const float* twiddleIm);
  // The same with the conjugate twiddles.
  void (*inverseStages)(float* re, float* im, int halfSize, const float* twiddleRe, const float* twiddleIm);

  // One stage of half-span `half` over all `halfSize` points, exactly as the
  // stages above run it: for a transform done a few stages at a time.
  void (*forwardStage)(float* re, float* im, int halfSize, int half, const float* twiddleRe,
                       const float* twiddleIm);
  void (*inverseStage)(float* re, float* im, int halfSize, int half, const float* twiddleRe,
                       const float* twiddleIm);

  // Real-spectrum unpack of bins 1 .. halfSize − 1 from the complex
  // transform z (bins 0 and halfSize are the caller's).
  void (*unpack)(const float* zRe, const float* zIm, const float* cosTable, const float* sinTable,
                 int halfSize, float* outRe, float* outIm);

  // Real-spectrum pack of bins 0 .. halfSize − 1 (each paired with
  // halfSize − j) into z at the bit-reversed positions.
  void (*pack)(const float* xRe, const float* xIm, const float* cosTable, const float* sinTable,
               const int* bitReverse, int halfSize, float* zRe, float* zIm);

  // The block adapter's per-sample mix, in sample order: advance `mix`, then
  // `gain` (m = fma(coefficient, target − current, current), landing on the
  // target when within 1e-6 or when the step no longer moves it); then
  // out = fma(wet − dry, m, dry) × g, channel 0 before channel 1 (they may be
  // one buffer). A null output is not written. Sequential by nature: the
  // kernel sets differ only in having the hardware fma inline.
  void (*smoothAndMix)(const float* dry0, const float* dry1, const float* wet0, const float* wet1,
                       float* out0, float* out1, int count, SmoothedValue& mix, SmoothedValue& gain);
};

// Any thread: plain scalar code with std::fma.
const Kernels& scalarKernels();

// Any non-real-time thread (the first call probes the CPU): the fastest set
// this CPU runs. Objects resolve it at construction and keep the reference.
const Kernels& fastestKernels();

// Any non-real-time thread: every set this CPU can run, scalar first; for
// tests and benches.
std::span<const Kernels* const> availableKernels();

}  // namespace tessary::simd
