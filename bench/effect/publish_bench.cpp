// How long a turn of one slot's "Decay" takes to be heard, at 48 kHz with four
// slots on 3-second IRs: from the parameter change to the worker publishing
// the new IR, to the engine taking it at a frame boundary, and to the end of
// its crossfade. The real worker thread runs; an audio thread plays in real
// time. Alongside, the parts of the worker's work measured alone (reshape,
// mix-down, partition), and the publish latency as a ratio of what one pass
// costs at most: the 15 ms sleep plus those parts.
//
//   bench_publish [changes]     (default 40)

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "effect/parameter_layout.h"
#include "effect/tessary.h"
#include "engine/engine_constants.h"
#include "engine/prepared_ir.h"
#include "irprep/mix_down.h"
#include "irprep/worker.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace tessary;
using Clock = std::chrono::steady_clock;

constexpr double kRate = 48000.0;
constexpr int kFrames = 128;
constexpr int kPartRuns = 15;
constexpr auto kChangeTimeout = std::chrono::seconds(5);

double msBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

struct Stats {
  double median = 0.0;
  double worst = 0.0;
};

Stats statsOf(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  return {values[values.size() / 2], values.back()};
}

template <typename F>
double medianMs(F&& run) {
  std::vector<double> times;
  for (int i = 0; i < kPartRuns; ++i) {
    const auto start = Clock::now();
    run();
    times.push_back(msBetween(start, Clock::now()));
  }
  return statsOf(times).median;
}

// A moment shared between threads, as nanoseconds on the steady clock; 0 for none.
struct Moment {
  std::atomic<long long> ns{0};
  void mark() { ns.store(Clock::now().time_since_epoch().count()); }
  bool set() const { return ns.load() != 0; }
  Clock::time_point at() const { return Clock::time_point(Clock::duration(ns.load())); }
  void clear() { ns.store(0); }
};

struct Parts {
  double reshape = 0.0, mixDown = 0.0, partition = 0.0;
};

// The worker's work after one slot's Decay changed, each step alone.
Parts measureParts() {
  std::mt19937 random(3);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  std::array<SlotState, kSlotCount> slots;
  WaveValues waves{};
  for (SlotState& slot : slots) {
    slot.rawL.resize(kMaxIrLength);
    slot.rawR.resize(kMaxIrLength);
    for (float& v : slot.rawL) v = noise(random);
    for (float& v : slot.rawR) v = noise(random);
    slot.shapedLength =
        shapeSlotIr(slot.rawL, slot.rawR, slot.snapshot, kRate, slot.shapedL, slot.shapedR, waves);
  }
  Parts parts;
  SlotSnapshot decayed;
  decayed[SlotSnapshot::Decay] = 60.0f;
  SlotState& turned = slots[1];
  parts.reshape = medianMs([&] {
    turned.shapedLength =
        shapeSlotIr(turned.rawL, turned.rawR, decayed, kRate, turned.shapedL, turned.shapedR, waves);
  });

  MixSnapshot mix;
  for (int s = 0; s < kSlotCount; ++s) mix[MixSnapshot::on(s)] = 1.0f;
  mix[MixSnapshot::kX] = 0.5f;
  mix[MixSnapshot::kY] = 0.5f;
  mix[MixSnapshot::kWidth] = 120.0f;
  auto scratch = std::make_unique<WorkerScratch>();
  int length = 0;
  parts.mixDown = medianMs([&] {
    length = mixDownSlots(mix, std::span<const SlotState, kSlotCount>(slots),
                          std::span<float, kMaxIrLength>(scratch->mixL.data(), kMaxIrLength),
                          std::span<float, kMaxIrLength>(scratch->mixR.data(), kMaxIrLength));
  });
  auto target = std::make_unique<PreparedIr>();
  parts.partition = medianMs([&] {
    prepareIr(scratch->preparer, *target, {scratch->mixL.data(), scratch->mixR.data()}, length);
  });
  return parts;
}

}  // namespace

int main(int argc, char** argv) {
  const int changes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;

  // An empty library folder, so that only the built-ins exist whatever this machine holds.
  const tessary::testing::TempFolder folder("bench");
  ::setenv("MPC_PLUGIN_FOLDER", folder.root().c_str(), 1);

  const Parts parts = measureParts();

  auto effect = std::make_unique<Tessary>();
  // The two built-ins of 3.2 s, cut to 3 s (144000 samples) by the shaping.
  const std::array<float, kSlotCount> longest{1.0f / 11.0f, 10.0f / 11.0f, 1.0f / 11.0f, 10.0f / 11.0f};
  for (int s = 0; s < kSlotCount; ++s)
    effect->setNormalisedValue(slotParam(s, kSlotIr), longest[static_cast<std::size_t>(s)]);
  effect->prepare(kRate, kFrames);
  effect->reset();

  // The audio thread, in real time: one 128-sample block every 2.67 ms. It
  // alone may look at the engine's switch; it marks where a switch starts and ends.
  std::atomic<bool> running{true};
  Moment taken, crossfaded;
  std::atomic<bool> idle{false};
  std::thread audio([&] {
    std::vector<float> inL(kFrames, 0.0f), inR(kFrames, 0.0f), outL(kFrames), outR(kFrames);
    float* inputs[] = {inL.data(), inR.data()};
    float* outputs[] = {outL.data(), outR.data()};
    const auto period =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kFrames / kRate));
    auto deadline = Clock::now();
    SwitchPhase previous = SwitchPhase::Idle;
    while (running.load()) {
      effect->process(inputs, outputs, kFrames, mpc::RenderMode::Unknown);
      const SwitchPhase phase = effect->engineForTesting().phase();
      if (previous == SwitchPhase::Idle && phase != SwitchPhase::Idle) taken.mark();
      if (previous != SwitchPhase::Idle && phase == SwitchPhase::Idle) crossfaded.mark();
      idle.store(phase == SwitchPhase::Idle);
      previous = phase;
      deadline += period;
      std::this_thread::sleep_until(deadline);
    }
  });

  // Watches the hand-over word for the worker's publish.
  std::atomic<bool> armed{false};
  Moment published;
  std::thread observer([&] {
    while (running.load()) {
      if (armed.load() && effect->engineForTesting().pendingIr().load() != nullptr) {
        published.mark();
        armed.store(false);
      }
      std::this_thread::yield();
    }
  });

  // Quiet: nothing waiting, no switch running, for a few passes in a row.
  const auto settle = [&] {
    const auto end = Clock::now() + kChangeTimeout;
    int quiet = 0;
    while (quiet < 10 && Clock::now() < end) {
      quiet = idle.load() && effect->engineForTesting().pendingIr().load() == nullptr ? quiet + 1 : 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return quiet >= 10;
  };
  // Startup: library, four loads, the first publish and its switch.
  const auto startup = Clock::now();
  while (!crossfaded.set() && Clock::now() - startup < std::chrono::seconds(30))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));

  // Changes land anywhere in the engine's 2048-sample frame, not in step with it.
  std::mt19937 random(5);
  std::uniform_int_distribution<int> phaseUs(0, static_cast<int>(1e6 * kFrameSize / kRate));
  std::vector<double> toPublish, toTaken, toCrossfaded;
  for (int i = 0; i < changes; ++i) {
    if (!settle()) break;
    std::this_thread::sleep_for(std::chrono::microseconds(phaseUs(random)));
    published.clear();
    taken.clear();
    crossfaded.clear();
    armed.store(true);
    const auto change = Clock::now();
    effect->setNormalisedValue(slotParam(1, kSlotDecay), i % 2 == 0 ? 0.4f : 0.6f);
    while (!crossfaded.set() && Clock::now() - change < kChangeTimeout)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (!crossfaded.set()) break;
    // Missed only if the engine took the record before the observer looked.
    toPublish.push_back(msBetween(change, published.set() ? published.at() : taken.at()));
    toTaken.push_back(msBetween(change, taken.at()));
    toCrossfaded.push_back(msBetween(change, crossfaded.at()));
  }
  running.store(false);
  observer.join();
  audio.join();
  effect.reset();

  if (toPublish.size() != static_cast<std::size_t>(changes)) {
    std::fprintf(stderr, "only %zu of %d changes came through\n", toPublish.size(), changes);
    return 1;
  }
  const double passBudget = static_cast<double>(kWorkerPassInterval.count());
  const double work = parts.reshape + parts.mixDown + parts.partition;
  const Stats publish = statsOf(toPublish), take = statsOf(toTaken), fade = statsOf(toCrossfaded);
  std::printf("parts, each alone (median of %d):\n", kPartRuns);
  std::printf("  reshape one slot, 144000 stereo      %8.3f ms\n", parts.reshape);
  std::printf("  mix-down of four slots               %8.3f ms\n", parts.mixDown);
  std::printf("  partition 144000 stereo              %8.3f ms\n", parts.partition);
  std::printf("  together                             %8.3f ms\n", work);
  std::printf("%d changes of B Decay at 48 kHz, four 3-second slots:\n", changes);
  std::printf("  change -> engine takes it     median %8.3f ms  worst %8.3f ms\n", take.median, take.worst);
  std::printf("  change -> crossfade complete  median %8.3f ms  worst %8.3f ms\n", fade.median, fade.worst);
  std::printf("publish / (one pass + parts): median %.2f worst %.2f (goal: at most 1)\n",
              publish.median / (passBudget + work), publish.worst / (passBudget + work));
  std::printf("publish ms median: %.3f worst: %.3f\n", publish.median, publish.worst);
  return 0;
}
