// A library that never finishes (a stalled disk, a network folder gone away) must
// not hang the host: resume gives up after the effect's bound and says so.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "effect/tessary.h"
#include "irprep/worker.h"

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
  effect->resume();
  const auto took = std::chrono::steady_clock::now() - start;
  const std::string log = ::testing::internal::GetCapturedStderr();

  EXPECT_GE(took, Tessary::kSettleBound);
  EXPECT_LT(took, Tessary::kSettleBound + std::chrono::seconds(2));
  EXPECT_THAT(log, ::testing::HasSubstr("Tessary: IRs not ready after 5000 ms"));
  // The effect still plays (silence) and closes once the library comes.
  libraryReleased.store(true);
  effect.reset();
}

}  // namespace
}  // namespace tessary
