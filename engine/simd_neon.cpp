// NEON kernels with fused multiply-add: always on aarch64; on 32-bit ARM only
// when built for VFPv4 NEON (-mfpu=neon-vfpv4), the first FPU with vfma.

#include "engine/simd.h"

#if defined(__ARM_NEON) && (defined(__aarch64__) || defined(__ARM_FEATURE_FMA))

#include <arm_neon.h>

#include "engine/simd_kernels.h"

namespace tessary::simd {
namespace {

struct Neon {
  using Reg = float32x4_t;
  static constexpr int kWidth = 4;
#if defined(__aarch64__)
  static constexpr int kTermGroup = 4;  // 32 vector registers
#endif
  static Reg load(const float* p) { return vld1q_f32(p); }
  static void store(float* p, Reg v) { vst1q_f32(p, v); }
  static Reg loadReversed(const float* p) {
    const Reg v = vrev64q_f32(vld1q_f32(p - 3));  // p[-2], p[-3], p[0], p[-1]
    return vcombine_f32(vget_high_f32(v), vget_low_f32(v));
  }
  static Reg broadcast(float v) { return vdupq_n_f32(v); }
  static Reg add(Reg a, Reg b) { return vaddq_f32(a, b); }
  static Reg sub(Reg a, Reg b) { return vsubq_f32(a, b); }
  static Reg mul(Reg a, Reg b) { return vmulq_f32(a, b); }
  static Reg fma(Reg a, Reg b, Reg c) { return vfmaq_f32(c, a, b); }
  static Reg fnma(Reg a, Reg b, Reg c) { return vfmsq_f32(c, a, b); }
  template <int h>
  static Reg swapLanes(Reg v) {
    if constexpr (h == 1) return vrev64q_f32(v);      // 1 0 3 2
    if constexpr (h == 2) return vextq_f32(v, v, 2);  // 2 3 0 1
  }
  template <int h>
  static Reg selectBottom(Reg top, Reg bottom) {
    const uint32_t all = 0xFFFFFFFFu;
    const uint32x4_t mask = h == 1 ? uint32x4_t{0, all, 0, all} : uint32x4_t{0, 0, all, all};
    return vbslq_f32(mask, bottom, top);
  }
};

const Kernels kNeon = KernelBodies<Neon, ScalarLanes>::table("neon+fma");

}  // namespace

const Kernels* neonKernels() { return &kNeon; }

}  // namespace tessary::simd

#else

namespace tessary::simd {
const Kernels* neonKernels() { return nullptr; }
}  // namespace tessary::simd

#endif
