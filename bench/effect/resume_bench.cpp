// How long a host's resume takes when it comes right after the plug-in was made:
// it returns once the worker has read the library and built the IRs of the current
// state. Three libraries, each in a process of its own (the library folder is fixed
// once per process): none with the default state; four WAVE files, one per slot;
// and 20,000 files. In each, the reference is the library scan alone on the same
// folder, so the ratio tells what the IR build adds to it.
//
//   bench_resume [runs]               (default 9) every case, each in a child process
//   bench_resume --case NAME [runs]   one case in this process: default, wave4, library20k

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "effect/parameter_layout.h"
#include "effect/tessary.h"
#include "library/builtin_catalogue.h"
#include "library/catalogue.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wav_bytes.h"

namespace {

using namespace tessary;
using Clock = std::chrono::steady_clock;

struct Stats {
  double median = 0.0;
  double worst = 0.0;
};

Stats statsOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return {values[values.size() / 2], values.back()};
}

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A stereo 32-bit float WAVE file of `frames` decaying noise samples at 48 kHz.
void writeWav(const std::filesystem::path& path, int frames) {
  // One noise stream, its values to the left and right channel in turn.
  std::vector<float> left(static_cast<std::size_t>(frames)), right(static_cast<std::size_t>(frames));
  unsigned seed = 1;
  for (int k = 0; k < 2 * frames; ++k) {
    seed = seed * 1664525u + 1013904223u;
    const float noise = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
    (k % 2 == 0 ? left : right)[static_cast<std::size_t>(k / 2)] =
        noise * std::exp(-4.0f * static_cast<float>(k) / (2.0f * static_cast<float>(frames)));
  }
  tessary::testing::writeFloatWav(path.string(), 48000, left, right);
}

struct Case {
  const char* name;
  int files;   // in the library
  int frames;  // per file
  bool slotsOnFiles;
};

constexpr Case kCases[] = {
    {"default", 0, 0, false},
    {"wave4", 4, 3 * 48000, true},
    {"library20k", 20000, 64, false},
};

// Reverb/Type<t>/Pack<p>/<n>.wav, a hundred files a pack.
void makeLibrary(const tessary::testing::TempFolder& folder, const Case& c) {
  const std::filesystem::path root = folder.root();
  const std::filesystem::path irs = root / "Content" / "IRs" / "Reverb";
  for (int i = 0; i < c.files; ++i) {
    const std::filesystem::path pack =
        irs / ("Type" + std::to_string(i / 1000)) / ("Pack" + std::to_string(i / 100 % 10));
    std::filesystem::create_directories(pack);
    writeWav(pack / (std::to_string(1000 + i % 100) + ".wav"), c.frames);
  }
  if (c.files == 0) std::filesystem::create_directories(root / "Content" / "IRs");
}

int runCase(const Case& c, int runs) {
  const tessary::testing::TempFolder folder("resume");
  makeLibrary(folder, c);
  ::setenv("MPC_PLUGIN_FOLDER", folder.root().c_str(), 1);
  std::vector<double> resumes, scans;
  for (int run = 0; run < runs; ++run) {
    {
      IrLibrary library;
      const Clock::time_point start = Clock::now();
      buildLibrary(library);
      scans.push_back(msSince(start));
    }
    auto effect = std::make_unique<Tessary>();
    effect->setSampleRate(48000.0, mpc::RenderMode::Realtime);
    if (c.slotsOnFiles) {
      for (int s = 0; s < kSlotCount; ++s) {
        effect->setNormalisedValue(slotParam(s, kSlotCategory), 0.1f);  // Reverb
        effect->setNormalisedValue(slotParam(s, kSlotIr), static_cast<float>(s) / 3.0f);
      }
    }
    const Clock::time_point start = Clock::now();
    effect->resume(mpc::RenderMode::Unknown);
    resumes.push_back(msSince(start));
  }
  const Stats resume = statsOf(resumes);
  const Stats scan = statsOf(scans);
  std::printf("%-11s %6d files  resume median %8.1f ms  worst %8.1f ms   scan alone %7.1f ms  ratio %5.2f\n",
              c.name, c.files, resume.median, resume.worst, scan.median,
              scan.median > 0.0 ? resume.median / scan.median : 0.0);
  return resume.worst < static_cast<double>(Tessary::kSettleBound.count()) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--case") == 0) {
    const int runs = argc >= 4 ? std::max(1, std::atoi(argv[3])) : 9;
    for (const Case& c : kCases)
      if (std::strcmp(c.name, argv[2]) == 0) return runCase(c, runs);
    std::fprintf(stderr, "no case %s\n", argv[2]);
    return 2;
  }
  const std::string runs = argc >= 2 ? argv[1] : "9";
  std::printf("resume right after the plug-in was made, 48 kHz, %s runs each (ratio: resume / scan)\n",
              runs.c_str());
  std::fflush(stdout);
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  int failed = 0;
  for (const Case& c : kCases) {
    const std::string command = "\"" + self + "\" --case " + c.name + " " + runs + " 2>/dev/null";
    failed |= std::system(command.c_str()) != 0;
  }
  return failed;
}
