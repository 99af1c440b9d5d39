// `tessary bench`: real-time factor and worst host-block time at 48 kHz.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "tools/audio/demo_input.h"
#include "tools/commands/commands.h"
#include "tools/session/session.h"

namespace tessary {

namespace {
constexpr double kBenchRate = 48000.0;
constexpr double kBenchSeconds = 20.0;
}  // namespace

int runBench(const Options& options) {
  const double seconds = options.seconds > 0.0 ? options.seconds : kBenchSeconds;
  SessionSetup setup;
  setup.sampleRate = kBenchRate;
  std::unique_ptr<PluginHost> plugin = openReadyPlugin(options, setup);
  // Ready as for a render, then timed as a live host's audio thread, which the
  // plug-in never makes wait.
  plugin->setProcessLevel(vst::kProcessLevelRealtime);

  // The demo's hits and notes, looped: a signal with attacks and a tail, like music.
  const Audio loop = makeDemoInput(kBenchRate, kDemoSeconds);
  const std::vector<float>& dry = loop.channels[0];
  const size_t block = size_t(options.blockSize);
  const size_t blocks = std::max<size_t>(1, size_t(seconds * kBenchRate) / block);
  std::vector<float> in(2 * block), out(2 * block);
  float* inputs[2] = {in.data(), in.data() + block};
  float* outputs[2] = {out.data(), out.data() + block};

  using Clock = std::chrono::steady_clock;
  double total = 0.0;
  std::vector<double> times;
  times.reserve(blocks);
  size_t position = 0;
  for (size_t b = 0; b < blocks; ++b) {
    for (size_t i = 0; i < block; ++i, position = (position + 1) % dry.size()) {
      in[i] = in[block + i] = dry[position];
    }
    const Clock::time_point start = Clock::now();
    plugin->process(inputs, outputs, options.blockSize);
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    total += took;
    times.push_back(took);
  }
  // The worst block shows the costliest frame boundary, but also any hiccup of the
  // machine; the 99th percentile is the steadier figure to compare runs by.
  std::sort(times.begin(), times.end());
  const double worst = times.back();
  const double p99 = times[std::min(times.size() - 1, times.size() * 99 / 100)];
  const double audio = double(blocks * block) / kBenchRate;
  const double budget = double(block) / kBenchRate;
  std::printf("%s, program \"%s\", block %d at 48 kHz, %.1f s of audio\n", plugin->effectName().c_str(),
              plugin->programName().c_str(), options.blockSize, audio);
  std::printf("real-time factor  %.1fx (%.2f %% of one core)\n", audio / total, 100.0 * total / audio);
  std::printf("block time        mean %.1f us, 99th percentile %.1f us, worst %.1f us\n",
              1e6 * total / double(blocks), 1e6 * p99, 1e6 * worst);
  std::printf("worst block       %.1f %% of the %.2f ms a block may take\n", 100.0 * worst / budget,
              1e3 * budget);
  return 0;
}

}  // namespace tessary
