#include "tools/session/readiness.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <string_view>
#include <thread>

namespace tessary {

namespace {

using Clock = std::chrono::steady_clock;

// A full IR switch in the engine: up to one frame (2048 samples) until the next
// frame boundary takes the published IR, one frame to build its long sums and
// cross over, plus one engine block of latency.
constexpr int64_t kIrSwitchFrames = 2 * 2048 + 128;
// The worker passes every 15 ms; once the overview stood still this long, the
// pass that wrote it has also published its IR.
constexpr double kSettledSeconds = 0.25;
// A section at the loudest level of its slot's overview reads 1.
constexpr float kLoudestSection = 0.999f;
// How often the overview is looked at: a fraction of a worker pass, and cheap
// even when the host blocks are a single sample.
constexpr double kLookEverySeconds = 0.005;

// The overview as it stands, compared with what was seen before (updated).
struct WaveLook {
  bool changed = false;
  bool anyWritten = false;  // some slot has an overview
  bool everySlot = false;   // every slot has one
};

WaveLook lookAtWaves(PluginHost& plugin, const std::map<char, std::vector<int32_t>>& slots,
                     std::map<int32_t, float>& seen) {
  WaveLook look;
  look.everySlot = true;
  for (const auto& [letter, indices] : slots) {
    float loudest = 0.0f;
    for (int32_t index : indices) {
      const float value = plugin.parameter(index);
      if (value != seen[index]) {
        seen[index] = value;
        look.changed = true;
      }
      loudest = std::max(loudest, value);
    }
    look.anyWritten = look.anyWritten || loudest > 0.0f;
    look.everySlot = look.everySlot && loudest >= kLoudestSection;
  }
  return look;
}

bool isWaveName(const std::string& name) {
  // "A Wave 01": letter, " Wave ", at least one digit, nothing else.
  constexpr std::string_view middle = " Wave ";
  if (name.size() < 2 + middle.size() || !std::isalpha(static_cast<unsigned char>(name[0]))) {
    return false;
  }
  if (name.compare(1, middle.size(), middle) != 0) return false;
  return std::all_of(name.begin() + 1 + static_cast<std::ptrdiff_t>(middle.size()), name.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

std::vector<int32_t> waveParameters(PluginHost& plugin) {
  std::vector<int32_t> indices;
  for (int32_t i = 0; i < plugin.numParams(); ++i) {
    if (isWaveName(plugin.paramName(i))) indices.push_back(i);
  }
  return indices;
}

ReadinessReport letPluginGetReady(PluginHost& plugin, double sampleRate, int32_t blockSize,
                                  double maxWaitSeconds, bool forgetStoredWaves) {
  ReadinessReport report;
  const std::vector<int32_t> waves = waveParameters(plugin);
  report.hasWaveParameters = !waves.empty();
  if (waves.empty() || maxWaitSeconds <= 0.0) return report;

  // Slots by their letter, to tell "every slot has its overview" from "some have".
  std::map<char, std::vector<int32_t>> slots;
  for (int32_t index : waves) slots[plugin.paramName(index)[0]].push_back(index);
  if (forgetStoredWaves) {
    for (int32_t index : waves) plugin.setParameter(index, 0.0f);
  }

  const size_t frames = static_cast<size_t>(blockSize);
  std::vector<float> silence(2 * frames, 0.0f);
  std::vector<float> output(2 * frames, 0.0f);
  float* inputs[2] = {silence.data(), silence.data() + frames};
  float* outputs[2] = {output.data(), output.data() + frames};

  std::map<int32_t, float> seen;
  for (int32_t index : waves) seen[index] = plugin.parameter(index);
  const Clock::time_point start = Clock::now();
  Clock::time_point lastChange = start;
  double nextLook = 0.0;
  int64_t played = 0;
  int64_t switchEnd = -1;  // sample count at which the IR switch has surely finished

  for (;;) {
    plugin.process(inputs, outputs, blockSize);
    played += blockSize;
    // Real-time pace: the worker must get the wall-clock time a live host would give it.
    std::this_thread::sleep_until(start + std::chrono::duration<double>(double(played) / sampleRate));
    const Clock::time_point now = Clock::now();
    const double waited = std::chrono::duration<double>(now - start).count();

    if (switchEnd < 0 && waited >= nextLook) {
      nextLook = waited + kLookEverySeconds;
      const WaveLook look = lookAtWaves(plugin, slots, seen);
      if (look.changed) lastChange = now;
      const double still = std::chrono::duration<double>(now - lastChange).count();
      // A slot without an IR keeps an empty overview, so "some written and settled
      // for longer" counts too.
      const bool settled =
          look.anyWritten && still >= kSettledSeconds && (look.everySlot || still >= 2 * kSettledSeconds);
      if (settled || waited >= maxWaitSeconds) {
        report.wavesWritten = look.anyWritten;
        switchEnd = played + kIrSwitchFrames;
      }
    } else if (switchEnd >= 0 && played >= switchEnd) {
      report.waitedSeconds = waited;
      break;
    }
  }
  plugin.suspend();
  plugin.resume();
  return report;
}

}  // namespace tessary
