// Hosts that render faster than real time: a plug-in just created, restored or
// reprogrammed plays its IRs from the first block, and an offline render gives the
// same bits however loaded the machine is and whatever the host's block size.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/effect/reverb_fixture.h"
#include "tests/support/noise.h"

namespace tessary::test {
namespace {

constexpr float kRate = 48000.0f;
constexpr int kKnownLength = 3000;
constexpr int kProgramCount = 6;

// Reverb/Known.wav, the one file of the library; the base folder is fixed once
// per process, so it is made before the first effect.
struct KnownLibrary {
  KnownLibrary() {
    const std::vector<float> left = tessary::testing::noise(kKnownLength, 31, 0.8f);
    const std::vector<float> right = tessary::testing::noise(kKnownLength, 32, 0.8f);
    for (int k = 0; k < kKnownLength; ++k) {
      const float envelope = std::exp(-3.0f * static_cast<float>(k) / kKnownLength);
      knownLeft.push_back(envelope * left[static_cast<std::size_t>(k)]);
      knownRight.push_back(envelope * right[static_cast<std::size_t>(k)]);
    }
    // Loud enough at the end that loading trims nothing.
    knownLeft.back() = 0.05f;
    knownRight.back() = -0.05f;
    tree.folder("Content/IRs/Reverb");
    writeFloatWav(tree.path("Content/IRs/Reverb/Known.wav"), static_cast<std::uint32_t>(kRate), knownLeft,
                  knownRight);
    ::setenv("MPC_PLUGIN_FOLDER", tree.root().c_str(), 1);
  }
  tessary::testing::TempFolder tree;
  std::vector<float> knownLeft, knownRight;
};

const KnownLibrary& library() {
  static const KnownLibrary instance;
  return instance;
}

StereoBuffer noiseInput(std::size_t frames, unsigned seed) {
  return {tessary::testing::noise(frames, seed, 0.5f), tessary::testing::noise(frames, seed + 1, 0.5f)};
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Slot A alone on the pad, playing Known.wav.
void selectKnownAlone(TestHost& host) {
  host.setParameter(slotParam(0, kSlotCategory), categoryValue(1));  // Reverb: its one file
  host.setParameter(kParamXMorph, 0.0f);
  host.setParameter(kParamYMorph, 1.0f);
}

// The state of a plug-in that plays Known.wav in slot A alone, wet only.
std::vector<uint8_t> knownState() {
  TestHost host;
  selectKnownAlone(host);
  host.setParameter(kParamMix, 1.0f);
  host.setSampleRate(kRate);
  host.resume();  // the library is read, so the state carries the slot's id
  return host.chunk();
}

// Hosts that say 0 (as Ardour does) and 1 (as Audacity does, creating, resuming
// and processing on one thread, as this test does) to the process-level question.
class ReadyAtOnce : public ::testing::TestWithParam<int32_t> {
 protected:
  void SetUp() override { library(); }
  HostOptions options() const {
    HostOptions options;
    options.processLevel = GetParam();
    return options;
  }
};

TEST_P(ReadyAtOnce, EveryProgramIsHeardFromTheFirstBlock) {
  constexpr std::size_t kFrames = 3 * 2048 + 1000;  // past the frames of any late switch
  for (int32_t program = 0; program < kProgramCount; ++program) {
    TestHost host(options());
    ASSERT_TRUE(host.loaded()) << host.loadError();
    host.setSampleRate(kRate);
    host.setProgram(program);
    host.setParameter(kParamMix, 1.0f);
    host.resume();
    const StereoBuffer first = host.process(impulse(kFrames), 512);

    // The same instance after the worker had time, its signal reset.
    std::this_thread::sleep_for(kSeveralPasses);
    host.suspend();
    host.resume();
    const StereoBuffer settled = host.process(impulse(kFrames), 512);

    EXPECT_GT(peakOf(first.left), 1e-3f) << "program " << program << " starts silent";
    EXPECT_TRUE(sameBits(first.left, settled.left) && sameBits(first.right, settled.right))
        << "program " << program << " plays something else before it settles";
  }
}

// One host sets a rate, resumes, and sets another rate while resumed, right before
// it renders; the render must be at the last rate from the first block.
TEST_P(ReadyAtOnce, ARateChangedAfterResumeIsHeardFromTheFirstBlock) {
  constexpr std::size_t kFrames = 3 * 2048 + 1000;
  TestHost host(options());
  ASSERT_TRUE(host.loaded()) << host.loadError();
  host.setSampleRate(44100.0f);
  host.setParameter(kParamMix, 1.0f);
  host.resume();
  host.setSampleRate(kRate);
  const StereoBuffer first = host.process(impulse(kFrames), 512);

  TestHost settledHost(options());
  settledHost.setSampleRate(kRate);
  settledHost.setParameter(kParamMix, 1.0f);
  settledHost.resume();
  const StereoBuffer settled = settledHost.process(impulse(kFrames), 512);
  EXPECT_TRUE(sameBits(first.left, settled.left) && sameBits(first.right, settled.right));
}

TEST_P(ReadyAtOnce, ARestoredWaveFileIsHeardFromTheFirstBlock) {
  const std::vector<uint8_t> state = knownState();
  const StereoBuffer input = noiseInput(kKnownLength + 4000, 7);
  const auto expected = loadedIrConvolution(library().knownLeft, library().knownRight, input);
  for (const bool restoreFirst : {true, false}) {
    TestHost host(options());
    ASSERT_TRUE(host.loaded()) << host.loadError();
    host.setSampleRate(kRate);
    // Hosts do both: restore, then resume; or resume, then restore before playing.
    if (restoreFirst) {
      ASSERT_TRUE(host.setChunk(state));
      host.resume();
    } else {
      host.resume();
      ASSERT_TRUE(host.setChunk(state));
    }
    const StereoBuffer output = host.process(input, 256);
    EXPECT_LT(largestDifference(output, expected), 1e-4)
        << (restoreFirst ? "restored, then resumed" : "resumed, then restored");
  }
}

INSTANTIATE_TEST_SUITE_P(ProcessLevels, ReadyAtOnce,
                         ::testing::Values(vst::kProcessLevelUnknown, vst::kProcessLevelUser),
                         [](const ::testing::TestParamInfo<int32_t>& level) {
                           return "Level" + std::to_string(level.param);
                         });

// An offline render with automation: Decay of every slot at one point, a program
// change at another, at sample positions every host block size below lands on.
struct Automation {
  std::size_t at;
  int32_t program;  // -1: none
  float decay;      // every slot's Decay, or < 0 for none
};
constexpr std::size_t kOfflineFrames = 168000;  // 3.5 s
const Automation kAutomation[] = {{64000, -1, 0.15f}, {128000, 3, -1.0f}};

HostOptions offlineHost() {
  HostOptions options;
  options.processLevel = vst::kProcessLevelOffline;
  return options;
}

StereoBuffer renderOffline(std::size_t blockFrames, const StereoBuffer& input) {
  TestHost host(offlineHost());
  EXPECT_TRUE(host.loaded()) << host.loadError();
  host.setSampleRate(kRate);
  host.setParameter(kParamMix, 0.6f);
  host.resume();
  StereoBuffer output = silence(input.frames());
  std::vector<float> inLeft(blockFrames), inRight(blockFrames), outLeft(blockFrames), outRight(blockFrames);
  for (std::size_t start = 0; start < input.frames(); start += blockFrames) {
    for (const Automation& change : kAutomation) {
      if (change.at != start) continue;
      if (change.program >= 0) host.setProgram(change.program);
      if (change.decay >= 0.0f)
        for (int s = 0; s < kSlotCount; ++s) host.setParameter(slotParam(s, kSlotDecay), change.decay);
    }
    const std::size_t count = std::min(blockFrames, input.frames() - start);
    std::copy_n(input.left.begin() + static_cast<std::ptrdiff_t>(start), count, inLeft.begin());
    std::copy_n(input.right.begin() + static_cast<std::ptrdiff_t>(start), count, inRight.begin());
    float* inputs[2] = {inLeft.data(), inRight.data()};
    float* outputs[2] = {outLeft.data(), outRight.data()};
    host.processReplacing(inputs, outputs, static_cast<int32_t>(count));
    std::copy_n(outLeft.begin(), count, output.left.begin() + static_cast<std::ptrdiff_t>(start));
    std::copy_n(outRight.begin(), count, output.right.begin() + static_cast<std::ptrdiff_t>(start));
  }
  return output;
}

// Threads that keep every core busy while they live.
class BusyMachine {
 public:
  BusyMachine() {
    const unsigned count = std::max(2u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < count; ++i)
      threads_.emplace_back([this] {
        volatile std::uint64_t sink = 0;
        while (!stop_.load(std::memory_order_relaxed)) sink = sink + 1;
      });
  }
  ~BusyMachine() {
    stop_.store(true);
    for (std::thread& thread : threads_) thread.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

TEST(OfflineRender, SameBitsUnderLoadAndAtEveryBlockSize) {
  library();
  const StereoBuffer input = noiseInput(kOfflineFrames, 5);
  const StereoBuffer reference = renderOffline(512, input);
  EXPECT_GT(peakOf(reference.left), 1e-3f);

  struct Case {
    const char* name;
    std::size_t block;
    bool busy;
  };
  for (const Case& c : {Case{"again", 512, false}, Case{"busy machine", 512, true},
                        Case{"block 64", 64, false}, Case{"block 1000", 1000, false}}) {
    StereoBuffer output;
    if (c.busy) {
      const BusyMachine busy;
      output = renderOffline(c.block, input);
    } else {
      output = renderOffline(c.block, input);
    }
    EXPECT_TRUE(sameBits(output.left, reference.left) && sameBits(output.right, reference.right)) << c.name;
  }
}

// FNV-1a over the bits of both channels.
std::uint64_t digest(const StereoBuffer& buffer) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const std::vector<float>* channel : {&buffer.left, &buffer.right}) {
    for (const float v : *channel) {
      std::uint32_t bits;
      std::memcpy(&bits, &v, sizeof bits);
      for (int i = 0; i < 4; ++i) {
        hash ^= (bits >> (8 * i)) & 0xFFu;
        hash *= 1099511628211ull;
      }
    }
  }
  return hash;
}

// One offline render per factory program and one of Known.wav, each with a change
// of every slot's Decay halfway. The digests are the same on x86_64, armhf and
// aarch64 and for every vector kernel: a change of DSP code that moves them shows
// here, on every target, and the table is then updated in the same commit.
TEST(OfflineRender, DigestsAreTheSameOnEveryTarget) {
  library();
  constexpr std::size_t kFrames = 48000;
  constexpr std::size_t kBlock = 500;
  const std::uint64_t expected[kProgramCount + 1] = {
      0x81e829fa9f552644, 0xce25774879a8216e, 0xc7a3289256f31ad2, 0xb5d74ce68d3a5e7e,
      0x41d0e5c8ad18a451, 0x6560d3445ca6b675, 0x663388e0d2838c91,
  };
  const StereoBuffer input = noiseInput(kFrames, 17);
  for (int32_t render = 0; render <= kProgramCount; ++render) {
    TestHost host(offlineHost());
    ASSERT_TRUE(host.loaded()) << host.loadError();
    host.setSampleRate(kRate);
    if (render < kProgramCount)
      host.setProgram(render);
    else
      selectKnownAlone(host);
    host.resume();
    StereoBuffer output = silence(kFrames);
    for (std::size_t start = 0; start < kFrames; start += kBlock) {
      if (start == kFrames / 2)
        for (int s = 0; s < kSlotCount; ++s) host.setParameter(slotParam(s, kSlotDecay), 0.2f);
      float* inputs[2] = {const_cast<float*>(input.left.data() + start),
                          const_cast<float*>(input.right.data() + start)};
      float* outputs[2] = {output.left.data() + start, output.right.data() + start};
      host.processReplacing(inputs, outputs, static_cast<int32_t>(kBlock));
    }
    EXPECT_EQ(digest(output), expected[render])
        << (render < kProgramCount ? "program " + std::to_string(render) : std::string("Known.wav")) << ": 0x"
        << std::hex << digest(output);
  }
}

}  // namespace
}  // namespace tessary::test
