// bench_cost_harness: plays one cost case through Tessary.so as a host's audio
// thread would, bracketing every processReplacing call with the counting
// markers. It runs under qemu-user with count_plugin.so, which writes one
// instruction count per bracket; bench/cost/run turns them into figures.
//
//   bench_cost_harness PLUGIN CASE SECONDS
//
// The first kCalibrationCalls brackets hold an empty call of the same shape,
// whose count (the bracket's own cost) the report subtracts. The plug-in's
// load address goes to standard output ("base 0x..."), for the profile.
//
// Counts must not depend on timing: before the measured part the worker is
// given the time it needs (real time, paced like an audio thread) and the
// effect is suspended and resumed, so the measured part starts with the IR in
// place and empty history; where a case changes the IR, it waits after each
// change until the worker has surely published the new one.
//
// Standard output ends with "digest <hex>": a hash of every output sample of
// the measured part.

#include <dlfcn.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/cost/cost_markers.h"
#include "effect/parameter_layout.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wav_bytes.h"
#include "vst/vst_abi.h"

namespace {

using namespace tessary;
using Entry = vst::AEffect* (*)(vst::HostCallback);

constexpr int kRate = 48000;
constexpr int kHostBlock = 128;
constexpr int kCalibrationCalls = 16;

intptr_t hostCallback(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
  return opcode == vst::kHostVersion ? 2400 : 0;
}

// The bracket: markers around exactly one call through the record.
__attribute__((noinline)) void countedCall(vst::ProcessProc process, vst::AEffect* effect, float** in,
                                           float** out) {
  TESSARY_COST_BEGIN();
  process(effect, in, out, kHostBlock);
  TESSARY_COST_END();
}

// One host block of several instances: each called once, as a host does.
__attribute__((noinline)) void countedCalls(vst::ProcessProc process, vst::AEffect* const* effects, int count,
                                            float** in, float* const* out) {
  TESSARY_COST_BEGIN();
  for (int i = 0; i < count; ++i) {
    float* outputs[2] = {out[2 * i], out[2 * i + 1]};
    process(effects[i], in, outputs, kHostBlock);
  }
  TESSARY_COST_END();
}

__attribute__((noinline)) void emptyProcess(vst::AEffect*, float**, float**, int32_t) {
  asm volatile("" ::: "memory");
}

float noiseAt(std::uint64_t t, int channel) {
  std::uint32_t x =
      static_cast<std::uint32_t>(t * 2u + static_cast<std::uint64_t>(channel)) * 2654435761u + 1u;
  x ^= x >> 13;
  x *= 0x5bd1e995u;
  x ^= x >> 15;
  return (static_cast<float>(x & 0xffffu) / 65536.0f - 0.5f) * 0.5f;
}

struct Host {
  vst::AEffect* effect = nullptr;
  std::vector<float> left = std::vector<float>(kHostBlock), right = std::vector<float>(kHostBlock);
  std::vector<float> outLeft = std::vector<float>(kHostBlock), outRight = std::vector<float>(kHostBlock);

  intptr_t dispatch(int32_t opcode, intptr_t value = 0, float opt = 0.0f) {
    return effect->dispatcher(effect, opcode, 0, value, nullptr, opt);
  }
  // An instance at the cases' rate and block, fully wet; false when the entry gives none.
  bool open(Entry entry) {
    effect = entry(hostCallback);
    if (effect == nullptr) return false;
    dispatch(vst::kOpen);
    dispatch(vst::kSetSampleRate, 0, static_cast<float>(kRate));
    dispatch(vst::kSetBlockSize, kHostBlock);
    effect->setParameter(effect, kParamMix, 1.0f);
    return true;
  }
  void fill(std::uint64_t start, bool sound) {
    for (int i = 0; i < kHostBlock; ++i) {
      left[static_cast<std::size_t>(i)] = sound ? noiseAt(start + static_cast<std::uint64_t>(i), 0) : 0.0f;
      right[static_cast<std::size_t>(i)] = sound ? noiseAt(start + static_cast<std::uint64_t>(i), 1) : 0.0f;
    }
  }
  void call(bool counted, vst::ProcessProc process) {
    float* in[2] = {left.data(), right.data()};
    float* out[2] = {outLeft.data(), outRight.data()};
    if (counted)
      countedCall(process, effect, in, out);
    else
      process(effect, in, out, kHostBlock);
  }
  // Silence at an audio thread's pace, so the worker runs as it would in a host.
  void idle(double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      fill(0, false);
      call(false, effect->processReplacing);
      std::this_thread::sleep_for(std::chrono::microseconds(2667));
    }
  }
  // Until slot A's overview has been written and stood still for `settle`.
  void waitForWorker(double settle) {
    std::vector<float> seen(kWaveSectionCount, -1.0f);
    auto still = std::chrono::steady_clock::now();
    for (;;) {
      idle(0.05);
      bool changed = false, written = false;
      for (int j = 0; j < kWaveSectionCount; ++j) {
        const float v = effect->getParameter(effect, waveParam(0, j));
        changed = changed || v != seen[static_cast<std::size_t>(j)];
        written = written || v > 0.0f;
        seen[static_cast<std::size_t>(j)] = v;
      }
      if (changed || !written) still = std::chrono::steady_clock::now();
      if (std::chrono::duration<double>(std::chrono::steady_clock::now() - still).count() > settle) return;
    }
  }
};

// FNV-1a over the output's bits, outside the brackets: equal digests across
// targets and builds show the same output, bit for bit.
struct Digest {
  std::uint64_t value = 1469598103934665603ull;
  void add(const std::vector<float>& samples) {
    for (const float sample : samples) {
      std::uint32_t bits;
      std::memcpy(&bits, &sample, sizeof bits);
      for (int byte = 0; byte < 4; ++byte) {
        value ^= (bits >> (8 * byte)) & 0xffu;
        value *= 1099511628211ull;
      }
    }
  }
};

void writeWave(const std::string& path, double seconds) {
  // 32-bit float stereo WAVE: a decaying noise burst.
  const auto frames = static_cast<std::uint32_t>(seconds * kRate);
  std::vector<float> left(frames), right(frames);
  for (std::uint32_t i = 0; i < frames; ++i) {
    const float envelope = 1.0f - static_cast<float>(i) / static_cast<float>(frames) * 0.9f;
    left[i] = noiseAt(i + 7777, 0) * envelope;
    right[i] = noiseAt(i + 7777, 1) * envelope;
  }
  tessary::testing::writeFloatWav(path, kRate, left, right);
  if (!std::filesystem::is_regular_file(path)) std::exit(1);
}

// Eight instances with the defaults, created one after the other and resumed
// together, as a project does when it starts to play: every host block calls
// each of them once inside one bracket. Their frame boundaries fall in the same
// host block.
constexpr int kInstances = 8;

int runInstances(Entry entry, double seconds, double settle) {
  std::vector<Host> hosts(kInstances);
  std::vector<vst::AEffect*> effects;
  for (Host& host : hosts) {
    if (!host.open(entry)) return 1;
    host.dispatch(vst::kMainsChanged, 1);
    effects.push_back(host.effect);
  }
  for (Host& host : hosts) host.waitForWorker(settle);
  for (Host& host : hosts) host.idle(settle / kInstances);
  for (Host& host : hosts) host.dispatch(vst::kMainsChanged, 0);
  for (Host& host : hosts) host.dispatch(vst::kMainsChanged, 1);

  Host& first = hosts.front();
  std::vector<std::vector<float>> outputs(2 * kInstances, std::vector<float>(kHostBlock));
  std::vector<float*> out;
  for (auto& channel : outputs) out.push_back(channel.data());
  float* in[2] = {first.left.data(), first.right.data()};
  for (int i = 0; i < kCalibrationCalls; ++i) countedCalls(emptyProcess, effects.data(), 1, in, out.data());

  Digest digest;
  const auto calls = static_cast<std::uint64_t>(seconds * kRate / kHostBlock);
  for (std::uint64_t c = 0; c < calls; ++c) {
    first.fill(c * kHostBlock, true);
    countedCalls(first.effect->processReplacing, effects.data(), kInstances, in, out.data());
    for (const auto& channel : outputs) digest.add(channel);
  }
  std::printf("digest %016llx\n", static_cast<unsigned long long>(digest.value));
  for (Host& host : hosts) {
    host.dispatch(vst::kMainsChanged, 0);
    host.dispatch(vst::kClose);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_cost_harness PLUGIN CASE SECONDS\n");
    return 2;
  }
  const std::string caseName = argv[2];
  const double seconds = std::atof(argv[3]);
  // Emulated targets run far slower than real time; the worker needs longer.
  const double settle =
      std::getenv("TESSARY_COST_SETTLE") ? std::atof(std::getenv("TESSARY_COST_SETTLE")) : 1.0;

  std::optional<tessary::testing::TempFolder> irFolder;
  if (caseName == "wave3s") {
    irFolder.emplace("cost");
    writeWave(irFolder->folder("Content/IRs/Reverb") + "/Hall.wav", 3.0);
    setenv("MPC_PLUGIN_FOLDER", irFolder->root().c_str(), 1);
  }

  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  auto entry = reinterpret_cast<Entry>(dlsym(library, "VSTPluginMain"));
  Dl_info info{};
  if (entry == nullptr || dladdr(reinterpret_cast<void*>(entry), &info) == 0) return 1;
  std::printf("base %p\n", info.dli_fbase);
  if (caseName == "instances8") return runInstances(entry, seconds, settle);

  Host host;
  if (!host.open(entry)) return 1;
  if (caseName == "wave3s") {
    host.effect->setParameter(host.effect, slotParam(0, kSlotCategory), 1.0f / 10.0f);  // Reverb
    host.effect->setParameter(host.effect, kParamXMorph, 0.0f);
    host.effect->setParameter(host.effect, kParamYMorph, 0.0f);
  }
  host.dispatch(vst::kMainsChanged, 1);
  host.waitForWorker(settle);
  host.idle(settle);  // the last published IR is taken and crossfaded in
  host.dispatch(vst::kMainsChanged, 0);
  host.dispatch(vst::kMainsChanged, 1);

  for (int i = 0; i < kCalibrationCalls; ++i) host.call(true, emptyProcess);

  Digest digest;
  const auto calls = static_cast<std::uint64_t>(seconds * kRate / kHostBlock);
  const std::uint64_t second = kRate / kHostBlock;
  for (std::uint64_t c = 0; c < calls; ++c) {
    const std::uint64_t t = c * kHostBlock;
    bool sound = true;
    if (caseName == "gaps") sound = (c / second) % 2 == 0;  // 1 s sound, 1 s silence
    if (caseName == "silence") sound = c < second;          // 1 s sound, then silence
    if (caseName == "switching" && c % (second / 10) == 0 && c > 0) {
      // A new IR every 100 ms: the morph moves, the worker mixes and publishes.
      host.effect->setParameter(host.effect, kParamXMorph, (c / (second / 10)) % 2 == 0 ? 0.25f : 0.75f);
      std::this_thread::sleep_for(std::chrono::duration<double>(settle));
    }
    host.fill(t, sound);
    host.call(true, host.effect->processReplacing);
    digest.add(host.outLeft);
    digest.add(host.outRight);
  }
  std::printf("digest %016llx\n", static_cast<unsigned long long>(digest.value));
  host.dispatch(vst::kMainsChanged, 0);
  host.dispatch(vst::kClose);
  return 0;
}
