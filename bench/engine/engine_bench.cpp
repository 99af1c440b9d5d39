// bench_engine: the cost of the convolution engine with a full-length IR.
//
// In one run and on the same input and IR (144000 samples per channel, 48 kHz):
//   1. our engine: CPU per second of audio, mean and worst processBlock;
//   2. zita-convolver in 128-sample blocks: CPU of all its threads;
//   3. a uniformly partitioned 128-sample convolution, as a floor.
// The last two lines are for scripts: "cpu ratio engine/zita" and "worst/mean block".
// With --paced, the engine and zita-convolver also play 3 s at real-time pace
// (one block every 128 / 48000 s, sleeping in between, as a host's audio
// thread does), and "cpu ratio engine/zita at real-time pace" follows: caches
// are cold again after each sleep, and zita's threads work beside the caller.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "bench/engine/uniform_convolver.h"
#include "engine/block_adapter.h"
#include "engine/convolution_engine.h"
#include "engine/prepared_ir.h"
#include "engine/simd.h"

#if defined(TESSARY_HAVE_ZITA)
#include <sched.h>
#include <zita-convolver.h>
#endif

namespace {

using namespace tessary;

constexpr double kSampleRate = 48000.0;
constexpr int kSeconds = 6;  // audio per round
// Each contender runs this many times, interleaved; CPU figures are the best
// round, so that other processes on the machine do not decide the ratios.
constexpr int kRounds = 5;
// Whole frames, so that every round starts at a frame boundary.
constexpr int kBlocks = static_cast<int>(kSeconds * kSampleRate) / kFrameSize * kBlocksPerFrame;
constexpr int kWarmupBlocks = 2 * kBlocksPerFrame * 8;

double cpuSeconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Real-time pace: sleeps until the next block is due.
struct Pace {
  std::chrono::steady_clock::time_point next = std::chrono::steady_clock::now();
  void wait() {
    next += std::chrono::nanoseconds(static_cast<long long>(kBlockSize / kSampleRate * 1e9));
    std::this_thread::sleep_until(next);
  }
};

constexpr int kPacedBlocks = kBlocks / 2;

struct Signal {
  std::vector<float> irLeft, irRight;  // kMaxIrLength each
  std::vector<float> input;            // kBlocks × 2 × 128
};

Signal makeSignal() {
  Signal s;
  std::mt19937 random(2024);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  s.irLeft.resize(kMaxIrLength);
  s.irRight.resize(kMaxIrLength);
  for (int i = 0; i < kMaxIrLength; ++i) {
    // A three-second hall: −60 dB at the end of the IR.
    const float envelope = std::exp(-6.9f * static_cast<float>(i) / kMaxIrLength);
    s.irLeft[static_cast<std::size_t>(i)] = uniform(random) * envelope;
    s.irRight[static_cast<std::size_t>(i)] = uniform(random) * envelope;
  }
  s.input.resize(static_cast<std::size_t>(kBlocks) * 2 * kBlockSize);
  for (float& x : s.input) x = uniform(random) * 0.5f;
  return s;
}

const float* blockInput(const Signal& s, int block) {
  return s.input.data() + static_cast<std::size_t>(block % kBlocks) * 2 * kBlockSize;
}

volatile float checksum = 0.0f;  // keeps the work observable

struct EngineFigures {
  double cpuPerSecond = 0.0;  // seconds of CPU per second of audio
  double meanBlock = 0.0;     // seconds, over the typical frame (below)
  double worstBlock = 0.0;    // seconds, its costliest block
  double rawMaxBlock = 0.0;   // single slowest block, scheduling noise included
};

// Per round.
struct EngineRun {
  double cpuPerSecond = 0.0;
  std::vector<double> blockTimes;
};

// The typical frame: for each block position in the frame, the median time
// over all frames. Medians keep preemption by other processes out of the
// figures; the single slowest block is reported beside them.
std::vector<double> typicalFrame(const std::vector<double>& times) {
  std::vector<double> frame;
  for (int position = 0; position < kBlocksPerFrame; ++position) {
    std::vector<double> same;
    for (std::size_t i = static_cast<std::size_t>(position); i < times.size(); i += kBlocksPerFrame)
      same.push_back(times[i]);
    std::nth_element(same.begin(), same.begin() + static_cast<std::ptrdiff_t>(same.size() / 2), same.end());
    frame.push_back(same[same.size() / 2]);
  }
  return frame;
}

// `switching`: a new record is published at every idle boundary, so that
// every third frame warms an IR and the other two crossfade or take.
EngineRun runEngine(const Signal& s, bool switching, const simd::Kernels& kernels = simd::fastestKernels(),
                    bool paced = false) {
  ConvolutionEngine engine(kernels);
  PreparedIrPool pool;
  PartitionPreparer preparer;
  for (PreparedIr& record : pool)
    prepareIr(preparer, record, {s.irLeft.data(), s.irRight.data()}, kMaxIrLength);

  int next = 0;
  auto publishIfIdle = [&] {
    if (engine.phase() != SwitchPhase::Idle || engine.pendingIr().load() != nullptr) return;
    for (int tries = 0; tries < kPreparedIrPoolSize; ++tries) {
      PreparedIr& record = pool[static_cast<std::size_t>(next++ % kPreparedIrPoolSize)];
      if (record.state.load() == PreparedIrState::InUse) continue;
      record.state.store(PreparedIrState::Published);
      engine.pendingIr().store(&record);
      return;
    }
  };
  publishIfIdle();
  while (engine.currentIr() == engine.silentIr()) {
    std::copy_n(blockInput(s, 0), 2 * kBlockSize, engine.inputBlock());
    engine.processBlock();
  }

  // Warm up caches and branch predictors, aligned to a frame boundary.
  for (int b = 0; b < kWarmupBlocks || engine.blockCount() != 0; ++b) {
    std::copy_n(blockInput(s, b), 2 * kBlockSize, engine.inputBlock());
    engine.processBlock();
  }

  const int blocks = paced ? kPacedBlocks : kBlocks;
  std::vector<double> times(static_cast<std::size_t>(blocks));
  Pace pace;
  const double cpuStart = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  for (int b = 0; b < blocks; ++b) {
    if (paced) pace.wait();
    if (switching) publishIfIdle();
    std::copy_n(blockInput(s, b), 2 * kBlockSize, engine.inputBlock());
    const double start = wallSeconds();
    engine.processBlock();
    times[static_cast<std::size_t>(b)] = wallSeconds() - start;
    checksum = checksum + engine.outputBlock()[b % (2 * kBlockSize)];
  }
  const double cpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart;
  return {cpu / (blocks * kBlockSize / kSampleRate), std::move(times)};
}

// Best CPU of the rounds; block times of all rounds together.
EngineFigures summarise(const std::vector<EngineRun>& runs) {
  EngineFigures f;
  f.cpuPerSecond = runs.front().cpuPerSecond;
  std::vector<double> times;
  for (const EngineRun& run : runs) {
    f.cpuPerSecond = std::min(f.cpuPerSecond, run.cpuPerSecond);
    times.insert(times.end(), run.blockTimes.begin(), run.blockTimes.end());
  }
  const std::vector<double> frame = typicalFrame(times);
  double total = 0.0;
  for (double t : frame) total += t;
  f.meanBlock = total / kBlocksPerFrame;
  f.worstBlock = *std::max_element(frame.begin(), frame.end());
  f.rawMaxBlock = *std::max_element(times.begin(), times.end());
  return f;
}

// The whole audio path: the block adapter (block ring, mix and gain
// smoothing) around the engine, in host blocks of 512, smoothing active.
double runBlockAdapter(const Signal& s) {
  ConvolutionEngine engine;
  PreparedIr record;
  PartitionPreparer preparer;
  prepareIr(preparer, record, {s.irLeft.data(), s.irRight.data()}, kMaxIrLength);
  record.state.store(PreparedIrState::Published);
  engine.pendingIr().store(&record);
  while (engine.nextIr() != &record) engine.processBlock();
  engine.reset();

  BlockAdapter adapter;
  adapter.setSampleRate(kSampleRate);
  constexpr int kHostBlock = 512;
  const int calls = kBlocks * kBlockSize / kHostBlock;
  std::vector<float> left(kHostBlock), right(kHostBlock), outLeft(kHostBlock), outRight(kHostBlock);
  const float* inputs[2] = {left.data(), right.data()};
  float* outputs[2] = {outLeft.data(), outRight.data()};
  double cpu = 0.0;
  for (int pass = 0; pass < 2; ++pass) {  // the first pass warms up
    const double start = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    for (int call = 0; call < calls; ++call) {
      for (int i = 0; i < kHostBlock; ++i) {
        const float* block = blockInput(s, (call * kHostBlock + i) / kBlockSize);
        left[static_cast<std::size_t>(i)] = block[i % kBlockSize];
        right[static_cast<std::size_t>(i)] = block[kBlockSize + i % kBlockSize];
      }
      // Alternating targets keep both glides moving.
      adapter.process(engine, call % 64 < 32 ? 1.0f : 0.5f, call % 48 < 24 ? 0.3f : 0.8f,
                      {inputs, outputs, 2, 2, kHostBlock});
      checksum = checksum + outLeft[static_cast<std::size_t>(call % kHostBlock)];
    }
    cpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start;
  }
  return cpu / kSeconds;
}

double runUniform(const Signal& s) {
  const float* ir[kChannels] = {s.irLeft.data(), s.irRight.data()};
  bench::UniformConvolver convolver(ir, kMaxIrLength);
  std::vector<float> out(2 * kBlockSize);
  // Half the run: it is slow, and its cost per block is flat.
  const int blocks = kBlocks / 2;
  for (int b = 0; b < kBlocksPerFrame; ++b) convolver.processBlock(blockInput(s, b), out.data());
  const double start = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  for (int b = 0; b < blocks; ++b) {
    convolver.processBlock(blockInput(s, b), out.data());
    checksum = checksum + out[static_cast<std::size_t>(b % (2 * kBlockSize))];
  }
  return (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start) / (kSeconds / 2.0);
}

#if defined(TESSARY_HAVE_ZITA)
// zita-convolver's own scheme: growing partitions from 128 on, the larger
// ones on its background threads. In sync mode every block waits for the
// partitions due, so all the work of the run is done inside it; the process
// CPU clock counts every thread.
// Paced, the caller does not wait for the threads: a host's audio thread
// would not either.
double runZita(const Signal& s, bool paced = false) {
  Convproc convolver;
  convolver.set_options(Convproc::OPT_FFTW_MEASURE | Convproc::OPT_VECTOR_MODE);
  if (convolver.configure(2, 2, kMaxIrLength, kBlockSize, kBlockSize, Convproc::MAXPART, 0.5f) != 0)
    return -1.0;
  std::vector<float> left = s.irLeft, right = s.irRight;
  convolver.impdata_create(0, 0, 1, left.data(), 0, kMaxIrLength);
  convolver.impdata_create(1, 1, 1, right.data(), 0, kMaxIrLength);
  const int fifo = sched_get_priority_max(SCHED_FIFO) - 10;
  if (convolver.start_process(fifo, SCHED_FIFO) != 0 && convolver.start_process(0, SCHED_OTHER) != 0)
    return -1.0;

  Pace pace;
  auto run = [&](int blocks) {
    for (int b = 0; b < blocks; ++b) {
      if (paced) pace.wait();
      const float* in = blockInput(s, b);
      std::copy_n(in, kBlockSize, convolver.inpdata(0));
      std::copy_n(in + kBlockSize, kBlockSize, convolver.inpdata(1));
      convolver.process(!paced);
      checksum = checksum + convolver.outdata(0)[b % kBlockSize] + convolver.outdata(1)[b % kBlockSize];
    }
  };
  run(kWarmupBlocks);
  const int blocks = paced ? kPacedBlocks : kBlocks;
  pace = Pace{};
  const double start = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  run(blocks);
  const double cpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - start;
  convolver.stop_process();
  while (!convolver.check_stop()) sched_yield();
  convolver.cleanup();
  return cpu / (blocks * kBlockSize / kSampleRate);
}
#endif

void printEngine(const char* label, const EngineFigures& f) {
  std::printf("%-34s %8.2f ms CPU per s of audio (%.2f %% of a core)\n", label, f.cpuPerSecond * 1e3,
              f.cpuPerSecond * 100.0);
  std::printf("%-34s mean %.2f us, worst %.2f us (%.2f x mean), slowest single block %.2f us\n", "",
              f.meanBlock * 1e6, f.worstBlock * 1e6, f.worstBlock / f.meanBlock, f.rawMaxBlock * 1e6);
}

}  // namespace

// Options: --engine-only runs our engine alone (for a profiler).
int main(int argc, char** argv) {
  const bool engineOnly = argc > 1 && std::string_view(argv[1]) == "--engine-only";
  [[maybe_unused]] const bool paced = argc > 1 && std::string_view(argv[1]) == "--paced";
  const Signal signal = makeSignal();
  std::printf(
      "bench_engine: stereo IR of %d samples at %.0f Hz, blocks of %d, kernels %s; best of %d rounds of %d "
      "s\n",
      kMaxIrLength, kSampleRate, kBlockSize, simd::fastestKernels().name, kRounds, kSeconds);

  std::vector<EngineRun> steadyRuns, switchingRuns, scalarRuns;
  double uniform = 1e9, zita = 1e9, withFrame = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    steadyRuns.push_back(runEngine(signal, false));
    withFrame = std::min(withFrame, runBlockAdapter(signal));
    if (engineOnly) continue;
    switchingRuns.push_back(runEngine(signal, true));
    scalarRuns.push_back(runEngine(signal, false, simd::scalarKernels()));
    uniform = std::min(uniform, runUniform(signal));
#if defined(TESSARY_HAVE_ZITA)
    zita = std::min(zita, runZita(signal));
#else
    zita = -1.0;
#endif
  }
  const EngineFigures steady = summarise(steadyRuns);
  printEngine("engine, one IR:", steady);
  std::printf("%-34s %8.2f ms CPU per s of audio (adapter alone %.2f ms)\n",
              "block adapter around the engine:", withFrame * 1e3, (withFrame - steady.cpuPerSecond) * 1e3);
  if (engineOnly) return 0;
  printEngine("engine, switching IRs:", summarise(switchingRuns));
  const EngineFigures scalar = summarise(scalarRuns);
  std::printf("%-34s %8.2f ms CPU per s of audio (vector kernels %.2f x faster)\n",
              "engine, scalar kernels:", scalar.cpuPerSecond * 1e3,
              scalar.cpuPerSecond / steady.cpuPerSecond);

  std::printf("%-34s %8.2f ms CPU per s of audio\n", "uniform 128-sample partitions:", uniform * 1e3);
  std::printf("cpu ratio engine/uniform: %.2f\n", steady.cpuPerSecond / uniform);

  if (zita > 0.0)
    std::printf("%-34s %8.2f ms CPU per s of audio (all threads)\n", "zita-convolver:", zita * 1e3);
  else
    std::printf("zita-convolver: not available in this build\n");

  std::printf("cpu ratio engine/zita: %.2f\n", zita > 0.0 ? steady.cpuPerSecond / zita : 0.0);
  std::printf("worst/mean block: %.2f\n", steady.worstBlock / steady.meanBlock);
#if defined(TESSARY_HAVE_ZITA)
  if (paced) {
    const double engine = runEngine(signal, false, simd::fastestKernels(), true).cpuPerSecond;
    const double zitaPaced = runZita(signal, true);
    std::printf("%-34s %8.2f ms CPU per s of audio, zita-convolver %.2f ms\n",
                "at real-time pace, engine:", engine * 1e3, zitaPaced * 1e3);
    std::printf("cpu ratio engine/zita at real-time pace: %.2f\n", engine / zitaPaced);
  }
#endif
  return 0;
}
