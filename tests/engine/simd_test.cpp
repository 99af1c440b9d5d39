#include "engine/simd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/convolution_engine.h"
#include "engine/real_fft.h"

namespace tessary {
namespace {

std::vector<float> noise(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  // Wide magnitudes so that rounding differences would show.
  std::uniform_real_distribution<float> mantissa(-1.0f, 1.0f);
  std::uniform_int_distribution<int> exponent(-20, 20);
  std::vector<float> values(count);
  for (float& v : values) v = std::ldexp(mantissa(random), exponent(random));
  return values;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Each vector kernel set against the scalar one, bit for bit, over lengths
// that exercise the vector body and the scalar remainder.
class KernelSets : public ::testing::TestWithParam<const simd::Kernels*> {};

TEST_P(KernelSets, MultiplyAccumulateIsBitIdenticalToScalar) {
  const simd::Kernels& vector = *GetParam();
  const simd::Kernels& scalar = simd::scalarKernels();
  for (int bins : {1, 3, 4, 7, 8, 9, 129, 2049}) {
    const auto n = static_cast<std::size_t>(bins);
    const auto xRe = noise(n, 1), xIm = noise(n, 2), hRe = noise(n, 3), hIm = noise(n, 4);
    auto aRe = noise(n, 5), aIm = noise(n, 6);
    auto bRe = aRe, bIm = aIm;
    scalar.multiplyAccumulate(xRe.data(), xIm.data(), hRe.data(), hIm.data(), aRe.data(), aIm.data(), bins);
    vector.multiplyAccumulate(xRe.data(), xIm.data(), hRe.data(), hIm.data(), bRe.data(), bIm.data(), bins);
    EXPECT_TRUE(sameBits(aRe, bRe)) << vector.name << " bins " << bins;
    EXPECT_TRUE(sameBits(aIm, bIm)) << vector.name << " bins " << bins;
  }
}

// Many terms in one pass equal one call per term, in order, in every set.
TEST_P(KernelSets, MultiplyAccumulateTermsEqualsOneCallPerTerm) {
  const simd::Kernels& vector = *GetParam();
  const simd::Kernels& scalar = simd::scalarKernels();
  for (int bins : {5, 129, 1030, 2049}) {
    const auto n = static_cast<std::size_t>(bins);
    std::vector<std::vector<float>> spectra;
    for (unsigned seed = 0; seed < 20; ++seed) spectra.push_back(noise(n, 100 + seed));
    for (int terms : {0, 1, 5, 15}) {
      const float* xRe[15];
      const float* xIm[15];
      const float* hRe[15];
      const float* hIm[15];
      for (int t = 0; t < terms; ++t) {
        xRe[t] = spectra[static_cast<std::size_t>(t % 5)].data();
        xIm[t] = spectra[static_cast<std::size_t>(5 + t % 5)].data();
        hRe[t] = spectra[static_cast<std::size_t>(10 + t % 5)].data();
        hIm[t] = spectra[static_cast<std::size_t>(15 + (t + 2) % 5)].data();
      }
      auto oneByOneRe = noise(n, 7), oneByOneIm = noise(n, 8);
      auto fusedRe = oneByOneRe, fusedIm = oneByOneIm;
      for (int t = 0; t < terms; ++t)
        scalar.multiplyAccumulate(xRe[t], xIm[t], hRe[t], hIm[t], oneByOneRe.data(), oneByOneIm.data(), bins);
      vector.multiplyAccumulateTerms(xRe, xIm, hRe, hIm, terms, fusedRe.data(), fusedIm.data(), bins);
      EXPECT_TRUE(sameBits(oneByOneRe, fusedRe)) << vector.name << " bins " << bins << " terms " << terms;
      EXPECT_TRUE(sameBits(oneByOneIm, fusedIm)) << vector.name << " bins " << bins << " terms " << terms;
    }
  }
}

TEST_P(KernelSets, SmoothAndMixIsBitIdenticalToScalar) {
  const simd::Kernels& vector = *GetParam();
  const std::size_t n = 700;
  const auto dry0 = noise(n, 50), dry1 = noise(n, 51), wet0 = noise(n, 52), wet1 = noise(n, 53);
  SmoothedValue mixA{0.8f, 0.1f, 0.0007f}, gainA{0.5f, 1.0f, 0.0007f};
  SmoothedValue mixB = mixA, gainB = gainA;
  std::vector<float> a0(n), a1(n), b0(n), b1(n);
  simd::scalarKernels().smoothAndMix(dry0.data(), dry1.data(), wet0.data(), wet1.data(), a0.data(), a1.data(),
                                     static_cast<int>(n), mixA, gainA);
  vector.smoothAndMix(dry0.data(), dry1.data(), wet0.data(), wet1.data(), b0.data(), b1.data(),
                      static_cast<int>(n), mixB, gainB);
  EXPECT_TRUE(sameBits(a0, b0)) << vector.name;
  EXPECT_TRUE(sameBits(a1, b1)) << vector.name;
  EXPECT_EQ(mixA.current, mixB.current);
  EXPECT_EQ(gainA.current, gainB.current);
}

TEST_P(KernelSets, TransformsAreBitIdenticalToScalar) {
  const simd::Kernels& vector = *GetParam();
  for (int n : {2, 4, 8, 16, 32, 64, 256, 4096}) {
    RealFft scalarFft(n, simd::scalarKernels());
    RealFft vectorFft(n, vector);
    const auto m = static_cast<std::size_t>(n / 2 + 1);
    const auto x = noise(static_cast<std::size_t>(n), 10u + static_cast<unsigned>(n));
    std::vector<float> aRe(m), aIm(m), bRe(m), bIm(m);
    scalarFft.forward(x.data(), aRe.data(), aIm.data());
    vectorFft.forward(x.data(), bRe.data(), bIm.data());
    EXPECT_TRUE(sameBits(aRe, bRe)) << vector.name << " forward " << n;
    EXPECT_TRUE(sameBits(aIm, bIm)) << vector.name << " forward " << n;

    // Arbitrary spectra, Nyquist and DC imaginary parts included.
    const auto re = noise(m, 20u + static_cast<unsigned>(n)), im = noise(m, 30u + static_cast<unsigned>(n));
    std::vector<float> a(static_cast<std::size_t>(n)), b(static_cast<std::size_t>(n));
    scalarFft.inverse(re.data(), im.data(), a.data());
    vectorFft.inverse(re.data(), im.data(), b.data());
    EXPECT_TRUE(sameBits(a, b)) << vector.name << " inverse " << n;
  }
}

TEST_P(KernelSets, WholeEngineIsBitIdenticalToScalar) {
  PartitionPreparer preparer;
  PreparedIr ir;
  const auto left = noise(6000, 40), right = noise(6000, 41);
  prepareIr(preparer, ir, {left.data(), right.data()}, 6000);
  ir.state.store(PreparedIrState::Published);

  ConvolutionEngine scalar(simd::scalarKernels());
  ConvolutionEngine vector(*GetParam());
  scalar.pendingIr().store(&ir);
  vector.pendingIr().store(&ir);
  const auto input = noise(2 * 128 * 80, 42);
  for (int block = 0; block < 80; ++block) {
    for (ConvolutionEngine* engine : {&scalar, &vector})
      std::copy_n(input.data() + 256 * block, 256, engine->inputBlock());
    scalar.processBlock();
    vector.processBlock();
    ASSERT_EQ(std::memcmp(scalar.outputBlock(), vector.outputBlock(), 256 * sizeof(float)), 0)
        << GetParam()->name << " block " << block;
  }
}

std::vector<const simd::Kernels*> vectorSets() {
  std::vector<const simd::Kernels*> sets;
  for (const simd::Kernels* set : simd::availableKernels())
    sets.push_back(set);  // scalar against itself keeps the suite meaningful on plain CPUs
  return sets;
}

INSTANTIATE_TEST_SUITE_P(Available, KernelSets, ::testing::ValuesIn(vectorSets()),
                         [](const auto& param) { return std::string(param.param->name).substr(0, 4); });

}  // namespace
}  // namespace tessary
