// The worst cases a slot sees on the worker: reshaping a 144000-sample stereo
// IR with every filter active when a shaping parameter turns, and generating
// the longest built-in (3.2 s) at 48 kHz when a built-in is selected. Each is
// reported per call and as a share of the worker's 15 ms pass period; the
// reference for the filters is the same stages run as separate mono passes,
// in the same process.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "irprep/biquad.h"
#include "irprep/builtin_ir.h"
#include "irprep/ir_shaping.h"

namespace {

using namespace tessary;

constexpr double kPassPeriodMs = 15.0;
constexpr int kRuns = 21;

template <typename F>
double medianMs(F&& run) {
  std::vector<double> times;
  for (int i = 0; i < kRuns; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    const auto end = std::chrono::steady_clock::now();
    times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  std::nth_element(times.begin(), times.begin() + kRuns / 2, times.end());
  return times[kRuns / 2];
}

SlotSnapshot everyFilterOn() {
  using E = SlotSnapshot;
  SlotSnapshot s;
  s[E::Pitch] = -3.0f;
  s[E::Attack] = 5.0f;
  s[E::DecayPoint] = 60.0f;
  s[E::Decay] = 70.0f;
  s[E::Tone] = 40.0f;
  s[E::Preverb] = 20.0f;
  s[E::HighPass] = 90.0f;
  s[E::LowPass] = 8000.0f;
  s[E::LoShelfGain] = 4.0f;
  s[E::HiShelfGain] = -5.0f;
  s[E::EqGain] = 6.0f;
  s[E::EqQ] = 2.0f;
  return s;
}

void report(const char* what, double ms) {
  std::printf("%-44s %8.3f ms  %6.1f %% of a pass\n", what, ms, 100.0 * ms / kPassPeriodMs);
}

}  // namespace

int main() {
  const double fs = 48000.0;
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> rawL(kMaxIrLength), rawR(kMaxIrLength);
  for (float& x : rawL) x = dist(rng);
  for (float& x : rawR) x = dist(rng);

  const SlotSnapshot snap = everyFilterOn();
  std::vector<float> shapedL, shapedR;
  WaveValues waves{};
  const double reshape = medianMs([&] { shapeSlotIr(rawL, rawR, snap, fs, shapedL, shapedR, waves); });

  // The nine filter stages every-filter-on runs, as one mono pass each.
  std::vector<BiquadCoefficients> stages(9, peakCoefficients(3.0, angularFrequency(1000.0, fs), 1.0));
  std::vector<float> left = rawL, right = rawR;
  const double separate = medianMs([&] {
    for (const auto& c : stages) {
      runBiquad(c, left);
      runBiquad(c, right);
    }
  });
  const double cascade = medianMs([&] { runBiquadCascade(stages, left, right); });

  // Generators 1 ("Neo Hall") and 10 ("Shimmer Cloud") are the 3.2 s ones.
  double generate = 0.0;
  for (unsigned generator : {1u, 10u}) {
    std::vector<float> genL, genR;
    generate = std::max(generate, medianMs([&] { generateBuiltinIr(generator, genL, genR, fs); }));
  }

  report("generate the longest built-in at 48 kHz", generate);
  report("reshape, 144000 stereo, every filter on", reshape);
  report("9 filter stages as separate passes", separate);
  report("9 filter stages as one cascade", cascade);
  std::printf("cascade / separate passes: %.2f\n", cascade / separate);
  std::printf("reshape ms: %.3f\n", reshape);
  return 0;
}
