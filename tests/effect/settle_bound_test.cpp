// A library that never finishes (a stalled disk, a network folder gone away) must
// not hang the host: resume gives up after the effect's bound and says so, and
// calls after it do not wait again while that build is unfinished, so the waits
// of a whole sequence of calls add up to about one bound.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "effect/parameter_layout.h"
#include "effect/tessary.h"
#include "irprep/worker.h"
#include "plugin/plugin.h"
#include "tests/effect/reverb_fixture.h"
#include "vst/effect_face.h"

namespace tessary {
namespace {

std::atomic<bool> libraryReleased{false};

void stalledLibrary(IrLibrary& library) {
  while (!libraryReleased.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  buildWorkerLibrary(library);
}

TEST(SettleBound, ResumeReturnsWithinTheBoundWhileTheLibraryStalls) {
  auto effect = std::make_unique<Tessary>(&stalledLibrary);
  ::testing::internal::CaptureStderr();
  const auto start = std::chrono::steady_clock::now();
  effect->resume(mpc::RenderMode::Unknown);
  const auto took = std::chrono::steady_clock::now() - start;
  const std::string log = ::testing::internal::GetCapturedStderr();

  EXPECT_GE(took, Tessary::kSettleBound);
  EXPECT_LT(took, Tessary::kSettleBound + std::chrono::seconds(2));
  EXPECT_THAT(log, ::testing::HasSubstr("Tessary: IRs not ready after 5000 ms"));
  // The effect still plays (silence) and closes once the library comes.
  libraryReleased.store(true);
  effect.reset();
}

// The second case's own stall, released halfway through it.
std::atomic<bool> heldLibraryReleased{false};

void heldLibrary(IrLibrary& library) {
  while (!heldLibraryReleased.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  buildWorkerLibrary(library);
}

// Short, so that the case is quick; longer where the worker runs many times slower,
// since its last step needs one real build inside the bound.
const std::chrono::milliseconds kShortBound{std::getenv("TESSARY_QUICK_TESTS") != nullptr ? 4000 : 1000};

// A host rendering offline: the effect may wait at every restore and program change.
intptr_t offlineHost(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
  if (opcode == vst::kHostVersion) return 2400;
  if (opcode == vst::kHostGetCurrentProcessLevel) return vst::kProcessLevelOffline;
  return 0;
}

int countOf(const std::string& text, const std::string& what) {
  int count = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

TEST(SettleBound, WaitsForABuildThatRanOutDoNotAddUp) {
  vst::AEffect* effect = vst::pluginMain(
      &offlineHost, []() -> mpc::Plugin* { return new Tessary(&heldLibrary, &loadSlotIr, kShortBound); });
  ASSERT_NE(effect, nullptr);
  const auto dispatch = [effect](int32_t opcode, intptr_t value = 0, void* ptr = nullptr) {
    return effect->dispatcher(effect, opcode, 0, value, ptr, 0.0f);
  };
  const auto timed = [](auto call) {
    const auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  };
  // Two states that differ in a shaping value, so each restore is work to build.
  const auto stateWith = [&](float decay) {
    effect->setParameter(effect, slotParam(0, kSlotDecay), decay);
    void* data = nullptr;
    const auto size = static_cast<std::size_t>(dispatch(vst::kGetChunk, 0, &data));
    const auto* bytes = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(bytes, bytes + size);
  };
  std::vector<std::vector<uint8_t>> states = {stateWith(0.3f), stateWith(0.7f)};
  const auto restore = [&](std::size_t k) {
    dispatch(vst::kSetChunk, static_cast<intptr_t>(states[k].size()), states[k].data());
  };

  ::testing::internal::CaptureStderr();
  // Ten restores in a row, as a host loading a project does, while the build cannot finish.
  std::vector<std::chrono::milliseconds> took;
  for (std::size_t call = 0; call < 10; ++call) took.push_back(timed([&] { restore(call % 2); }));
  const auto programTook = timed([&] { dispatch(vst::kSetProgram, 2); });
  // The offline render's own waits at frame boundaries give way too.
  std::vector<float> left(4096, 0.1f), right(4096, 0.1f);
  float* channels[2] = {left.data(), right.data()};
  const auto renderTook = timed([&] {
    for (int block = 0; block < 8; ++block) {
      effect->setParameter(effect, kParamMix, static_cast<float>(block) / 8.0f);
      effect->processReplacing(effect, channels, channels, 4096);
    }
  });
  const std::string log = ::testing::internal::GetCapturedStderr();

  EXPECT_GE(took[0], kShortBound) << "the first restore waits for the build";
  std::chrono::milliseconds total{0};
  for (const auto t : took) total += t;
  EXPECT_LT(total, kShortBound * 3 / 2) << "waited a bound per call instead of one in all";
  EXPECT_LT(programTook, kShortBound / 2);
  EXPECT_LT(renderTook, kShortBound / 2);
  EXPECT_EQ(countOf(log, "IRs not ready after"), 1) << log;

  // Once that build is done, a restore waits for its own build again: the slot's
  // overview, which the worker writes as it builds, is new when the call returns.
  heldLibraryReleased.store(true);
  // A pass asked for now ends only after the one that ran out: then it is done.
  WorkerSignal& signal = static_cast<Tessary*>(vst::coreOf(effect))->workerSignalForTesting();
  ASSERT_TRUE(signal.awaitPass(signal.request(), std::chrono::milliseconds(test::kWorkerTimeout)));
  const auto overview = [&] {
    std::vector<float> waves;
    for (int j = 0; j < kWaveSectionCount; ++j)
      waves.push_back(effect->getParameter(effect, waveParam(0, j)));
    return waves;
  };
  ::testing::internal::CaptureStderr();
  restore(0);
  const std::vector<float> shortDecay = overview();
  restore(1);
  const std::vector<float> longDecay = overview();
  EXPECT_NE(shortDecay, longDecay) << "a restore returned before its build";
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  dispatch(vst::kClose);
}

}  // namespace
}  // namespace tessary
