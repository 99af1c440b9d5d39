// The LV2 host's freewheel port: while it says the host renders faster than real
// time, the effect follows the offline rules as the VST build does for a host that
// answers "offline"; a host that leaves it at 0 or unconnected plays live, and run
// never waits.
#include <gtest/gtest.h>

#include "tests/lv2/lv2_fixture.h"
#include "tests/support/rt_probe.h"

namespace tessary::test {
namespace {

constexpr double kRate = 48000.0;
constexpr std::size_t kBlock = 500;
// A change between two host blocks, away from any frame boundary; the render goes
// on for several frames after it.
constexpr std::size_t kChangeAt = 48 * kBlock;
constexpr std::size_t kFrames = kChangeAt + 5 * 2048;

StereoBuffer part(const StereoBuffer& input, std::size_t from, std::size_t to) {
  const auto begin = static_cast<std::ptrdiff_t>(from), end = static_cast<std::ptrdiff_t>(to);
  return {{input.left.begin() + begin, input.left.begin() + end},
          {input.right.begin() + begin, input.right.begin() + end}};
}

void append(StereoBuffer& to, const StereoBuffer& more) {
  to.left.insert(to.left.end(), more.left.begin(), more.left.end());
  to.right.insert(to.right.end(), more.right.begin(), more.right.end());
}

// Pitch +12 st (normalised 0.75) on slot A halfway: heard from the first frame
// boundary after it only where the render waits for the rebuilt IR.
StereoBuffer vstOfflineRender(const StereoBuffer& input) {
  HostOptions options;
  options.processLevel = vst::kProcessLevelOffline;
  TestHost host(options);
  EXPECT_TRUE(host.loaded()) << host.loadError();
  host.setSampleRate(static_cast<float>(kRate));
  host.setParameter(kParamMix, 1.0f);
  host.resume();
  StereoBuffer output = host.process(part(input, 0, kChangeAt), kBlock);
  host.setParameter(slotParam(0, kSlotPitch), 0.75f);
  append(output, host.process(part(input, kChangeAt, input.frames()), kBlock));
  return output;
}

TEST(Lv2Freewheel, AFreewheelingRenderHearsAChangeWhereTheVstOfflineRenderDoes) {
  const StereoBuffer input = faceTestSignal(kFrames);
  const StereoBuffer expected = vstOfflineRender(input);
  Lv2Host host(kRate);
  ASSERT_TRUE(host.loaded()) << host.loadError();
  host.setControl("mix", 100.0f);
  host.setControl("freewheel", 1.0f);
  host.activate();
  StereoBuffer got = host.process(part(input, 0, kChangeAt), kBlock);
  host.setControl("a_pitch", 12.0f);
  append(got, host.process(part(input, kChangeAt, input.frames()), kBlock));
  EXPECT_EQ(firstDifference(got, expected), std::string::npos);
}

TEST(Lv2Freewheel, RunNeverWaitsWhenTheHostPlaysLiveOrConnectsNoFreewheelPort) {
  for (const bool connected : {true, false}) {
    SCOPED_TRACE(connected ? "freewheel 0" : "freewheel unconnected");
    Lv2Host host(kRate);
    ASSERT_TRUE(host.loaded()) << host.loadError();
    // A render that freewheeled before plays live once the port says 0 again.
    host.setControl("freewheel", 1.0f);
    host.activate();
    host.process(silence(kBlock), kBlock);
    host.setControl("freewheel", 0.0f);
    if (!connected) host.disconnect("freewheel");
    Violations violations;
    for (int block = 0; block < 64; ++block) {
      // A change in every block: an offline render would wait at each frame boundary.
      host.setControl("a_decay", block % 2 == 0 ? 50.0f : 200.0f);
      host.prepareBlock(kBlock);
      {
        RtProbe probe;
        host.runBlock(kBlock);
        violations.add(probe);
      }
      host.finishBlock();
    }
    EXPECT_EQ(violations.blockingCalls, 0);
    EXPECT_EQ(violations.locks, 0);
  }
}

}  // namespace
}  // namespace tessary::test
