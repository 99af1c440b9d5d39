// What instances cost while nothing happens: eight effects are made, resumed as a
// host resumes them, and then left alone (no process calls: a host that has stopped
// its audio, or not started it). The figure is the CPU time of the whole
// process (every thread: the eight workers and this one, which only sleeps) per
// second of wall time, divided by the instance count. The reference is the same
// process asleep with no instance, so what this thread and the runtime cost
// themselves is visible beside it. Then the same instances play silence, and the
// workers' own threads are timed: what a host that keeps its audio running pays,
// beside a bare thread that only waits at the workers' quiet pace, which is what a
// timed wake-up alone costs on this machine.
//
//   bench_idle [seconds]   (default 3) seconds left alone after the resume

#include <pthread.h>
#include <time.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "effect/tessary.h"
#include "irprep/worker.h"
#include "plugin/plugin.h"
#include "vst/effect_face.h"
#include "vst/vst_abi.h"

namespace {

using namespace tessary;

constexpr int kInstances = 8;

double processCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// CPU milliseconds per wall second spent by the process while this thread sleeps.
double idleCpuMsPerSecond(double seconds) {
  const double cpu0 = processCpuSeconds();
  const double wall0 = wallSeconds();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  return (processCpuSeconds() - cpu0) * 1000.0 / (wallSeconds() - wall0);
}

// CPU seconds of the workers' threads alone.
double workerCpuSeconds(const std::vector<vst::AEffect*>& effects) {
  double total = 0.0;
  for (vst::AEffect* effect : effects) {
    clockid_t clock{};
    timespec now{};
    if (pthread_getcpuclockid(static_cast<Tessary*>(vst::coreOf(effect))->workerThreadForTesting(), &clock) ==
            0 &&
        clock_gettime(clock, &now) == 0)
      total += static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
  }
  return total;
}

// CPU milliseconds per wall second of a thread that does nothing but wait
// `interval` at a time, as the workers wait, for `seconds`.
double bareWakeUpsCpuMsPerSecond(std::chrono::milliseconds interval, double seconds) {
  double cpuMs = 0.0;
  std::thread waiter([&] {
    std::mutex mutex;
    std::condition_variable never;
    const double wall0 = wallSeconds();
    timespec cpu0{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu0);
    while (wallSeconds() - wall0 < seconds) {
      std::unique_lock lock(mutex);
      never.wait_for(lock, interval, [] { return false; });
    }
    timespec cpu1{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu1);
    const double cpu = static_cast<double>(cpu1.tv_sec - cpu0.tv_sec) +
                       static_cast<double>(cpu1.tv_nsec - cpu0.tv_nsec) * 1e-9;
    cpuMs = cpu * 1000.0 / (wallSeconds() - wall0);
  });
  waiter.join();
  return cpuMs;
}

// The workers' CPU milliseconds per wall second while an audio thread plays
// silence through every instance in blocks of 480 frames at 48 kHz, as a host
// whose transport stands still does. Here the workers cannot rest: a change on
// the audio thread must be found within a look, at the quiet pace by now.
double workerCpuMsPerSecondWithAudio(const std::vector<vst::AEffect*>& effects, double seconds) {
  constexpr int kFrames = 480;
  std::vector<float> left(kFrames), right(kFrames), outLeft(kFrames), outRight(kFrames);
  float* inputs[2] = {left.data(), right.data()};
  float* outputs[2] = {outLeft.data(), outRight.data()};
  const auto block = std::chrono::microseconds(10000);
  const auto play = [&](double forSeconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(forSeconds);
    for (auto next = std::chrono::steady_clock::now(); next < end; next += block) {
      for (vst::AEffect* effect : effects) effect->processReplacing(effect, inputs, outputs, kFrames);
      std::this_thread::sleep_until(next + block);
    }
  };
  play(0.5);  // the first blocks take the published IRs
  const double cpu0 = workerCpuSeconds(effects);
  const double wall0 = wallSeconds();
  play(seconds);
  return (workerCpuSeconds(effects) - cpu0) * 1000.0 / (wallSeconds() - wall0);
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
  if (!(seconds > 0.0)) {
    std::fprintf(stderr, "usage: bench_idle [seconds]\n");
    return 2;
  }
  const double reference = idleCpuMsPerSecond(seconds);

  std::vector<vst::AEffect*> effects;
  for (int i = 0; i < kInstances; ++i) {
    vst::AEffect* effect = vst::pluginMain(nullptr, []() -> mpc::Plugin* { return new Tessary(); });
    if (effect == nullptr) {
      std::fprintf(stderr, "instance %d could not be made\n", i);
      return 1;
    }
    effect->dispatcher(effect, vst::kSetSampleRate, 0, 0, nullptr, 48000.0f);
    effect->dispatcher(effect, vst::kSetBlockSize, 0, 512, nullptr, 0.0f);
    // Resume waits for the worker to build the current state.
    effect->dispatcher(effect, vst::kMainsChanged, 0, 1, nullptr, 0.0f);
    effects.push_back(effect);
  }
  // Whatever the resume left for later passes ends here, and the workers, having
  // seen no process call, go to rest.
  std::this_thread::sleep_for(kWorkerQuietBeforeRest + std::chrono::milliseconds(300));
  const auto passesRun = [&] {
    uint64_t passes = 0;
    for (vst::AEffect* effect : effects)
      passes += static_cast<Tessary*>(vst::coreOf(effect))->workerSignalForTesting().passesRun();
    return passes;
  };
  const uint64_t passesBefore = passesRun();
  const double idle = idleCpuMsPerSecond(seconds);
  const uint64_t idlePasses = passesRun() - passesBefore;
  const double withAudio = workerCpuMsPerSecondWithAudio(effects, seconds);
  const uint64_t audioPasses = passesRun() - passesBefore - idlePasses;
  const double bareWakeUps = bareWakeUpsCpuMsPerSecond(kWorkerQuietPassInterval, seconds);

  for (vst::AEffect* effect : effects) effect->dispatcher(effect, vst::kClose, 0, 0, nullptr, 0.0f);

  std::printf("idle: %d instances resumed, then left alone for %.1f s\n", kInstances, seconds);
  std::printf("  process asleep, no instance:  %8.3f ms CPU per s\n", reference);
  std::printf("  with %d idle instances:       %8.3f ms CPU per s\n", kInstances, idle);
  std::printf("  worker passes that did work:  %8llu while idle\n",
              static_cast<unsigned long long>(idlePasses));
  std::printf("  per idle instance:            %8.3f ms CPU per s (target <= 0.2)\n",
              (idle - reference) / kInstances);
  std::printf("then playing silence through them (480-frame blocks), unchanged:\n");
  std::printf("  worker passes that did work:  %8llu\n", static_cast<unsigned long long>(audioPasses));
  std::printf("  worker thread per instance:   %8.3f ms CPU per s (looks every %d ms once quiet)\n",
              withAudio / kInstances, static_cast<int>(kWorkerQuietPassInterval.count()));
  std::printf("  a bare thread, same waits:    %8.3f ms CPU per s (worker / bare: %.2f)\n", bareWakeUps,
              bareWakeUps > 0.0 ? withAudio / kInstances / bareWakeUps : 0.0);
  return 0;
}
