// Audio through Tessary.so: with Mix at 0 % and Master at 0 dB the effect passes its
// input unchanged, whatever the host block.
#include <gtest/gtest.h>

#include "effect/parameter_layout.h"
#include "tests/host/test_host.h"

namespace {

using tessary::test::StereoBuffer;
using tessary::test::TestHost;

// At 0 % Mix only the dry path sounds, bit for bit: however the host cuts its
// blocks, collecting them into the engine's blocks must not show.
TEST(PassThrough, OddBlockSizesSeparateAndInPlace) {
  TestHost host;
  ASSERT_TRUE(host.loaded());
  host.setSampleRate(48000.0f);
  host.setBlockSize(512);
  host.setParameter(tessary::kParamMix, 0.0f);
  host.resume();
  StereoBuffer input = tessary::test::silence(3000);
  for (std::size_t i = 0; i < input.frames(); ++i) {
    input.left[i] = static_cast<float>(i % 17) / 17.0f;
    input.right[i] = -static_cast<float>(i % 5) / 5.0f;
  }
  for (std::size_t block : {1u, 7u, 128u, 1000u}) {
    const StereoBuffer out = host.process(input, block);
    EXPECT_EQ(out.left, input.left) << block;
    EXPECT_EQ(out.right, input.right) << block;
  }
  const StereoBuffer varying = host.processInBlocks(input, {1, 0, 333, 64, 2047});
  EXPECT_EQ(varying.left, input.left);
  EXPECT_EQ(varying.right, input.right);
  StereoBuffer inPlace = input;
  host.processInPlace(inPlace);
  EXPECT_EQ(inPlace.left, input.left);
  EXPECT_EQ(inPlace.right, input.right);
}

TEST(Process, AsksForTimeInfoAndSendsNoMidi) {
  TestHost host;
  vst::TimeInfo time{};
  time.tempo = 100;
  time.flags = vst::kTempoValid | vst::kTransportPlaying;
  host.setTimeInfo(time);
  host.sendMidi({TestHost::midiEvent(3, 0x90, 60, 100)});
  host.process(tessary::test::impulse(64));
  EXPECT_EQ(host.timeRequests(), 1);
  EXPECT_EQ(host.lastTimeRequestFlags(), 0x3E00);
  EXPECT_TRUE(host.sentMidi().empty());
  float* nothing[2] = {nullptr, nullptr};
  host.processReplacing(nothing, nothing, 0);
  EXPECT_EQ(host.timeRequests(), 1) << "zero frames calls nothing";
}

TEST(Process, SeveralInstancesAtOnce) {
  TestHost a;
  TestHost b;
  ASSERT_TRUE(a.loaded() && b.loaded());
  a.setParameter(1, 0.9f);
  EXPECT_NE(b.parameter(1), 0.9f);
  a.close();
  EXPECT_EQ(b.paramName(0), "Master");
}

}  // namespace
