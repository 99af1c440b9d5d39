// The effect's audio side: prepare, reset and process wired to the engine and
// the process frame.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "effect/parameter_layout.h"
#include "effect/tessary.h"
#include "engine_fixture.h"

namespace tessary {
namespace {

void setPlain(Tessary& effect, int32_t index, float plain) { effect.setPlainValue(index, plain); }

// Checks what the constructor alone leaves behind, before any prepare() or reset(): gain and mix
// at 0 and the engine on its own silent IR. A coefficient of 1 takes a smoothed value to its
// target in one step.
TEST(TessaryAudio, StartsSilentWithSmoothingOff) {
  Tessary effect;
  EXPECT_EQ(effect.frame.gain().target, 0.0f);
  EXPECT_EQ(effect.frame.gain().current, 0.0f);
  EXPECT_EQ(effect.frame.gain().coefficient, 1.0f);
  EXPECT_EQ(effect.frame.mix().current, 0.0f);
  EXPECT_EQ(effect.frame.mix().coefficient, 1.0f);
  EXPECT_EQ(effect.engine.currentIr(), effect.engine.silentIr());
  for (const PreparedIr& record : effect.preparedIrs) EXPECT_EQ(record.longSpectraRe.size(), 286860u);
}

TEST(TessaryAudio, PrepareHandsTheRateToTheWorkerAndSetsBothCoefficients) {
  Tessary effect;
  effect.prepare(48000.0, 512);
  EXPECT_EQ(effect.sharedSampleRate.load(), 48000.0);
  // The time constant is 48000 × 0.03 = 1440 samples, which makes the coefficient about 0.00069.
  // EXPECT_EQ compares exactly, so this has to stay in float and round as the effect's own
  // calculation does.
  const float expected = 1.0f - std::exp(-1.0f / (48000.0f * 0.030000001f));
  EXPECT_EQ(effect.frame.gain().coefficient, expected);
  EXPECT_EQ(effect.frame.mix().coefficient, expected);

  // 30 × 0.03 is 0.9 samples. The formula above would give about 0.67 here, so the expected 1 is a
  // case of its own.
  effect.prepare(30.0, 512);  // a time constant under one sample: no smoothing
  EXPECT_EQ(effect.frame.gain().coefficient, 1.0f);
  EXPECT_EQ(effect.frame.mix().coefficient, 1.0f);
}

TEST(TessaryAudio, ResetSnapsGainAndMixWithoutSmoothing) {
  Tessary effect;
  effect.prepare(44100.0, 128);
  setPlain(effect, kParamMaster, -6.0f);
  setPlain(effect, kParamMix, 50.0f);
  effect.reset();
  // Computed from the value read back, not from −6, so the comparisons with the frame can be
  // exact. The next line ties it to −6 dB: 0.05 × −6 = −0.3, a gain of about 0.501.
  const float gain = std::pow(10.0f, 0.05f * effect.plainValueOf(kParamMaster));
  EXPECT_NEAR(gain, std::pow(10.0f, -0.3f), 1e-6f);
  EXPECT_EQ(effect.frame.gain().target, gain);
  EXPECT_EQ(effect.frame.gain().current, gain);
  EXPECT_EQ(effect.frame.mix().target, 0.01f * effect.plainValueOf(kParamMix));
  EXPECT_EQ(effect.frame.mix().current, effect.frame.mix().target);
}

// Dry only at −6 dB after a reset: the host gets its input times the gain,
// exactly, while the engine collects the blocks behind the frame.
TEST(TessaryAudio, ProcessRunsTheFrameAroundTheEngine) {
  Tessary effect;
  // Both are set before reset(), which snaps to them; a ramp would break the exact comparison from
  // the first sample.
  setPlain(effect, kParamMix, 0.0f);
  setPlain(effect, kParamMaster, -6.0f);
  effect.prepare(48000.0, 300);
  effect.reset();
  const float gain = effect.frame.gain().current;

  const auto left = testing::noise(3000, 1), right = testing::noise(3000, 2);
  std::vector<float> outLeft(3000), outRight(3000);
  for (int offset = 0; offset < 3000; offset += 300) {
    float* inputs[2] = {const_cast<float*>(left.data()) + offset, const_cast<float*>(right.data()) + offset};
    float* outputs[2] = {outLeft.data() + offset, outRight.data() + offset};
    mpc::ProcessData data;
    data.inputs = inputs;
    data.outputs = outputs;
    data.inputCount = 2;
    data.outputCount = 2;
    data.frames = 300;
    effect.process(data);
  }
  for (std::size_t t = 0; t < 3000; ++t) {
    ASSERT_EQ(outLeft[t], left[t] * gain) << t;
    ASSERT_EQ(outRight[t], right[t] * gain) << t;
  }
  // The engine is fed even with the mix at 0. With blocks of 128 samples, 3000 samples fill 23 and
  // leave 56.
  EXPECT_EQ(effect.engine.blockPosition(), 3000 % kBlockSize);
}

}  // namespace
}  // namespace tessary
