#include "engine/simd.h"

#include <array>

#include "engine/simd_kernels.h"

// Every std::fma of the engine must be one instruction. 32-bit ARM has it
// only from VFPv4 on (engine/CMakeLists.txt adds -mfpu=neon-vfpv4 unless the
// toolchain chose an FPU); without it std::fma is a slow library routine.
#if defined(__arm__) && !defined(__ARM_FEATURE_FMA)
#error "32-bit ARM builds need an FPU with fused multiply-add: -mfpu=neon-vfpv4"
#endif

namespace tessary::simd {

const Kernels* avx2Kernels();  // simd_avx2.cpp; null where not built
const Kernels* neonKernels();  // simd_neon.cpp; null where not built

namespace {

constexpr Kernels kScalar = KernelBodies<ScalarLanes, ScalarLanes>::table("scalar");

bool cpuRunsAvx2Fma() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
  return false;
#endif
}

struct Registry {
  std::array<const Kernels*, 2> sets{};
  int count = 0;
  const Kernels* fastest = &kScalar;

  Registry() {
    sets[count++] = &kScalar;
    const Kernels* vector = cpuRunsAvx2Fma() ? avx2Kernels() : neonKernels();
    if (vector != nullptr) {
      sets[count++] = vector;
      fastest = vector;
    }
  }
};

const Registry& registry() {
  static const Registry instance;
  return instance;
}

}  // namespace

const Kernels& scalarKernels() { return kScalar; }

const Kernels& fastestKernels() { return *registry().fastest; }

std::span<const Kernels* const> availableKernels() {
  const Registry& r = registry();
  return {r.sets.data(), static_cast<std::size_t>(r.count)};
}

}  // namespace tessary::simd
