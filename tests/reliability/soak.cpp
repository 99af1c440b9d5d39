// Soak: minutes of stereo audio through Tessary.so, faster than real time,
// with random automation, program changes and state restores. Fails when the
// output holds a NaN, an infinity or a denormal number, when resident memory
// grows after the warm-up, or when a block costs much more in the tail after
// loud input than while the input is loud (a denormal slow-down).
//
//   tessary_soak [--seconds N] [--rate HZ] [--seed S]
//
// The full form is ten minutes (the default); CI runs a shortened one. With
// TESSARY_RELIABILITY_LIGHT set (emulated and sanitizer builds) the length is
// cut by four and the timing check, meaningless there, is skipped. The
// library folder is an empty temporary one: the slots play the built-in IRs.

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "effect/parameter_layout.h"
#include "tests/host/test_host.h"

namespace {

using tessary::test::StereoBuffer;
using tessary::test::TestHost;
using Clock = std::chrono::steady_clock;

struct Options {
  double seconds = 600.0;
  float rate = 48000.0f;
  std::uint32_t seed = 1;
};

bool lightRun() {
  const char* value = std::getenv("TESSARY_RELIABILITY_LIGHT");
  return value != nullptr && value[0] != '\0' && std::string(value) != "0";
}

bool parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; i += 2) {
    if (i + 1 >= argc) return false;
    const std::string arg = argv[i];
    const char* next = argv[i + 1];
    if (arg == "--seconds")
      options.seconds = std::atof(next);
    else if (arg == "--rate")
      options.rate = static_cast<float>(std::atof(next));
    else if (arg == "--seed")
      options.seed = static_cast<std::uint32_t>(std::strtoul(next, nullptr, 10));
    else
      return false;
  }
  return options.seconds > 0.0 && options.rate >= 8000.0f;
}

long residentKiB() {
  long pages = 0, resident = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return -1;
  if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = -1;
  std::fclose(statm);
  return resident < 0 ? -1 : resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

double median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2),
                   values.end());
  return values[values.size() / 2];
}

// The input follows a 10 s cycle: 3 s of loud noise and a sweep, then 7 s of
// silence in which the reverb's tail decays towards the denormal range.
constexpr double kCycleSeconds = 10.0;
constexpr double kLoudSeconds = 3.0;

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, options)) {
    std::fprintf(stderr, "usage: %s [--seconds N] [--rate HZ] [--seed S]\n", argv[0]);
    return 2;
  }
  const bool light = lightRun();
  if (light) options.seconds /= 4.0;

  TestHost host;
  if (!host.loaded()) {
    std::fprintf(stderr, "soak: cannot load the plug-in: %s\n", host.loadError().c_str());
    return 1;
  }
  host.setSampleRate(options.rate);
  host.setBlockSize(1024);
  host.resume();
  std::vector<std::uint8_t> savedState = host.chunk();

  std::mt19937 random(options.seed);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  const auto totalFrames = static_cast<long long>(options.seconds * options.rate);
  const auto cycleFrames = static_cast<long long>(kCycleSeconds * options.rate);
  const auto loudFrames = static_cast<long long>(kLoudSeconds * options.rate);
  const long long warmUpFrames = std::min(totalFrames / 5, static_cast<long long>(60.0 * options.rate));

  StereoBuffer input = tessary::test::silence(1024);
  StereoBuffer output = tessary::test::silence(1024);
  long long nonFinite = 0, denormals = 0, audibleTail = 0, blocks = 0, programChanges = 0, restores = 0,
            moves = 0;
  long residentAfterWarmUp = -1, residentPeak = 0;
  std::vector<double> loudMicros, tailMicros;
  double phase = 0.0;
  const auto start = Clock::now();

  for (long long done = 0; done < totalFrames;) {
    // Host blocks of 32 to 1024 frames, as hosts vary them.
    const auto frames = static_cast<int32_t>(std::min<long long>(32 + random() % 993, totalFrames - done));
    const long long inCycle = done % cycleFrames;
    const bool loud = inCycle + frames <= loudFrames;
    const bool tail = inCycle >= loudFrames + static_cast<long long>(options.rate);  // a second after
    for (int32_t i = 0; i < frames; ++i) {
      const auto k = static_cast<std::size_t>(i);
      if (inCycle + i < loudFrames) {
        phase += 2.0 * std::numbers::pi *
                 (50.0 + 10000.0 * static_cast<double>(inCycle + i) / static_cast<double>(loudFrames)) /
                 options.rate;
        const float sweep = static_cast<float>(0.5 * std::sin(phase));
        input.left[k] = 0.5f * noise(random) + sweep;
        input.right[k] = 0.5f * noise(random) - sweep;
      } else {
        input.left[k] = input.right[k] = 0.0f;
      }
    }

    // Automation: about twenty moves a second of audio, a program every 30 s,
    // a state restore every 45 s.
    if (random() % 1000 < static_cast<unsigned>(20.0 * frames / options.rate * 1000.0)) {
      // Any global or slot parameter but the category and the on switch, so
      // that the slots keep playing (an empty category is a silent slot).
      int32_t index = 0;
      do {
        index = static_cast<int32_t>(random() % tessary::kFirstWaveParam);
      } while (index >= tessary::kFirstSlotParam &&
               ((index - tessary::kFirstSlotParam) % tessary::kSlotParamCount == tessary::kSlotCategory ||
                (index - tessary::kFirstSlotParam) % tessary::kSlotParamCount == tessary::kSlotOn));
      host.setParameter(index, unit(random));
      ++moves;
    }
    if (done / static_cast<long long>(30.0 * options.rate) !=
        (done + frames) / static_cast<long long>(30.0 * options.rate)) {
      host.setProgram(static_cast<int32_t>(random() % 6));
      host.setParameter(tessary::kParamMix, 0.5f + 0.5f * unit(random));
      ++programChanges;
    }
    if (done / static_cast<long long>(45.0 * options.rate) !=
        (done + frames) / static_cast<long long>(45.0 * options.rate)) {
      const std::vector<std::uint8_t> now = host.chunk();
      if (host.setChunk(savedState)) ++restores;
      savedState = now;
    }

    float* inputs[2] = {input.left.data(), input.right.data()};
    float* outputs[2] = {output.left.data(), output.right.data()};
    const auto before = Clock::now();
    host.processReplacing(inputs, outputs, frames);
    const double micros = std::chrono::duration<double, std::micro>(Clock::now() - before).count();
    const double perFrame = micros / frames;
    if (done >= warmUpFrames) {
      if (loud) loudMicros.push_back(perFrame);
      if (tail) tailMicros.push_back(perFrame);
    }
    for (int32_t i = 0; i < frames; ++i) {
      for (const float v :
           {output.left[static_cast<std::size_t>(i)], output.right[static_cast<std::size_t>(i)]}) {
        if (tail && v != 0.0f) ++audibleTail;
        if (!std::isfinite(v))
          ++nonFinite;
        else if (std::fpclassify(v) == FP_SUBNORMAL)
          ++denormals;
      }
    }
    done += frames;
    ++blocks;
    if (done >= warmUpFrames && residentAfterWarmUp < 0) residentAfterWarmUp = residentKiB();
    if (blocks % 256 == 0) residentPeak = std::max(residentPeak, residentKiB());
  }
  residentPeak = std::max(residentPeak, residentKiB());
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();

  const double loudMedian = median(loudMicros);
  const double tailMedian = median(tailMicros);
  const double tailRatio = loudMedian > 0.0 ? tailMedian / loudMedian : 0.0;
  // Memory may settle a little (allocator arenas of the worker), never climb.
  const long residentGrowth = residentPeak - residentAfterWarmUp;
  const long residentAllowance = 8 * 1024 + residentAfterWarmUp / 20;

  std::printf("soak: %.1f s of audio at %.0f Hz in %.1f s (%.1fx real time), %lld blocks\n", options.seconds,
              static_cast<double>(options.rate), wall, options.seconds / wall, blocks);
  std::printf("soak: %lld parameter moves, %lld program changes, %lld state restores\n", moves,
              programChanges, restores);
  std::printf("soak: non-finite samples %lld, denormal samples %lld, nonzero tail samples %lld\n", nonFinite,
              denormals, audibleTail);
  std::printf("soak: resident memory %ld KiB after warm-up, peak %ld KiB (growth %ld KiB, allowed %ld)\n",
              residentAfterWarmUp, residentPeak, residentGrowth, residentAllowance);
  std::printf("soak: median cost per frame %.4f us loud, %.4f us in the tail (ratio %.2f)\n", loudMedian,
              tailMedian, tailRatio);

  bool failed = false;
  if (nonFinite > 0 || denormals > 0) {
    std::printf("soak: FAILED: the output holds non-finite or denormal samples\n");
    failed = true;
  }
  if (audibleTail == 0) {
    std::printf("soak: FAILED: no reverb tail was heard: the soak tested nothing\n");
    failed = true;
  }
  if (residentAfterWarmUp > 0 && residentGrowth > residentAllowance) {
    std::printf("soak: FAILED: resident memory grows after the warm-up\n");
    failed = true;
  }
  // A denormal slow-down costs ten times and more; scheduling noise does not
  // move a median by a factor of three.
  if (!light && !tailMicros.empty() && !loudMicros.empty() && tailRatio > 3.0) {
    std::printf("soak: FAILED: blocks in the tail cost %.1f times those of loud input\n", tailRatio);
    failed = true;
  }
  std::printf("soak: %s\n", failed ? "FAILED" : "passed");
  return failed ? 1 : 0;
}
