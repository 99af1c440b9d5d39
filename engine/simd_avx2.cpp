// AVX2 + FMA kernels. Only these functions are compiled for that instruction
// set (by the target pragma), and they are only called after the CPU was seen
// to support it, so the plug-in still loads on x86_64 CPUs without FMA.

#include "engine/simd.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#endif

#include "engine/simd_kernels.h"

namespace tessary::simd {
namespace {

struct Avx2 {
  using Reg = __m256;
  static constexpr int kWidth = 8;
  // The long stage's spectra (2049 bins, megabytes per frame) stream from
  // memory; the shorter stages' stay in the caches.
  static constexpr int kSweepBins = 1024;
  static Reg load(const float* p) { return _mm256_loadu_ps(p); }
  static void store(float* p, Reg v) { _mm256_storeu_ps(p, v); }
  static Reg loadReversed(const float* p) {
    return _mm256_permutevar8x32_ps(_mm256_loadu_ps(p - 7), _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
  }
  static Reg broadcast(float v) { return _mm256_set1_ps(v); }
  static Reg add(Reg a, Reg b) { return _mm256_add_ps(a, b); }
  static Reg sub(Reg a, Reg b) { return _mm256_sub_ps(a, b); }
  static Reg mul(Reg a, Reg b) { return _mm256_mul_ps(a, b); }
  static Reg fma(Reg a, Reg b, Reg c) { return _mm256_fmadd_ps(a, b, c); }
  static Reg fnma(Reg a, Reg b, Reg c) { return _mm256_fnmadd_ps(a, b, c); }
  template <int h>
  static Reg swapLanes(Reg v) {
    if constexpr (h == 1) return _mm256_permute_ps(v, 0xB1);  // 1 0 3 2 in each half
    if constexpr (h == 2) return _mm256_permute_ps(v, 0x4E);  // 2 3 0 1 in each half
    if constexpr (h == 4) return _mm256_permute2f128_ps(v, v, 0x01);
  }
  template <int h>
  static Reg selectBottom(Reg top, Reg bottom) {
    if constexpr (h == 1) return _mm256_blend_ps(top, bottom, 0xAA);
    if constexpr (h == 2) return _mm256_blend_ps(top, bottom, 0xCC);
    if constexpr (h == 4) return _mm256_blend_ps(top, bottom, 0xF0);
  }
  // Row k becomes column k: rows[k] lane j ← rows[j] lane k.
  static void transpose(Reg (&rows)[8]) {
    Reg pairs[8], quads[8];
    for (int k = 0; k < 8; k += 2) {
      pairs[k] = _mm256_unpacklo_ps(rows[k], rows[k + 1]);
      pairs[k + 1] = _mm256_unpackhi_ps(rows[k], rows[k + 1]);
    }
    for (int k = 0; k < 8; k += 4) {
      quads[k] = _mm256_shuffle_ps(pairs[k], pairs[k + 2], 0x44);
      quads[k + 1] = _mm256_shuffle_ps(pairs[k], pairs[k + 2], 0xEE);
      quads[k + 2] = _mm256_shuffle_ps(pairs[k + 1], pairs[k + 3], 0x44);
      quads[k + 3] = _mm256_shuffle_ps(pairs[k + 1], pairs[k + 3], 0xEE);
    }
    for (int k = 0; k < 4; ++k) {
      rows[k] = _mm256_permute2f128_ps(quads[k], quads[k + 4], 0x20);
      rows[k + 4] = _mm256_permute2f128_ps(quads[k], quads[k + 4], 0x31);
    }
  }
};

const Kernels kAvx2 = KernelBodies<Avx2, ScalarLanes>::table("avx2+fma");

}  // namespace

const Kernels* avx2Kernels() { return &kAvx2; }

}  // namespace tessary::simd

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#else

namespace tessary::simd {
const Kernels* avx2Kernels() { return nullptr; }
}  // namespace tessary::simd

#endif
