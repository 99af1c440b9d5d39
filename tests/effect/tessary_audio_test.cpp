// The effect's audio side: prepare, reset and process wired to the engine and
// the block adapter.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "effect/parameter_layout.h"
#include "effect/tessary.h"
#include "engine/engine_constants.h"
#include "tests/support/noise.h"

namespace tessary {
namespace {

void setPlain(Tessary& effect, int32_t index, float plain) { effect.setPlainValue(index, plain); }

TEST(TessaryAudio, StartsSilentWithSmoothingOff) {
  Tessary effect;
  EXPECT_EQ(effect.blockAdapterForTesting().gain().target, 0.0f);
  EXPECT_EQ(effect.blockAdapterForTesting().gain().current, 0.0f);
  EXPECT_EQ(effect.blockAdapterForTesting().gain().coefficient, 1.0f);
  EXPECT_EQ(effect.blockAdapterForTesting().mix().current, 0.0f);
  EXPECT_EQ(effect.blockAdapterForTesting().mix().coefficient, 1.0f);
  EXPECT_EQ(effect.engineForTesting().currentIr(), effect.engineForTesting().silentIr());
  for (const PreparedIr& record : effect.preparedIrsForTesting())
    EXPECT_EQ(record.longSpectraRe.size(), static_cast<std::size_t>(kLongSpectraSize));
}

TEST(TessaryAudio, PrepareHandsTheRateToTheWorkerAndSetsBothCoefficients) {
  Tessary effect;
  effect.prepare(48000.0, 512);
  EXPECT_EQ(effect.workerSampleRateForTesting(), 48000.0);
  // 30 ms at 48 kHz is 1440 samples: each sample closes 1 - e^(-1/1440) of the gap.
  constexpr float kCoefficientAt48k = 6.9420337e-4f;
  EXPECT_NEAR(effect.blockAdapterForTesting().gain().coefficient, kCoefficientAt48k, 1e-7f);
  EXPECT_EQ(effect.blockAdapterForTesting().mix().coefficient,
            effect.blockAdapterForTesting().gain().coefficient);

  effect.prepare(30.0, 512);  // a time constant under one sample: no smoothing
  EXPECT_EQ(effect.blockAdapterForTesting().gain().coefficient, 1.0f);
  EXPECT_EQ(effect.blockAdapterForTesting().mix().coefficient, 1.0f);
}

TEST(TessaryAudio, ResetSnapsGainAndMixWithoutSmoothing) {
  Tessary effect;
  effect.prepare(44100.0, 128);
  setPlain(effect, kParamMaster, -6.0f);
  setPlain(effect, kParamMix, 50.0f);
  effect.reset();
  // -6 dB is a gain of 10^(-0.3).
  EXPECT_NEAR(effect.blockAdapterForTesting().gain().target, 0.5011872f, 1e-6f);
  EXPECT_EQ(effect.blockAdapterForTesting().gain().current, effect.blockAdapterForTesting().gain().target);
  EXPECT_NEAR(effect.blockAdapterForTesting().mix().target, 0.5f, 1e-6f);
  EXPECT_EQ(effect.blockAdapterForTesting().mix().current, effect.blockAdapterForTesting().mix().target);
}

// Dry only at −6 dB after a reset: the host gets its input times the gain,
// exactly, while the engine collects the blocks behind the frame.
TEST(TessaryAudio, ProcessRunsTheFrameAroundTheEngine) {
  Tessary effect;
  setPlain(effect, kParamMix, 0.0f);
  setPlain(effect, kParamMaster, -6.0f);
  effect.prepare(48000.0, 300);
  effect.reset();
  const float gain = effect.blockAdapterForTesting().gain().current;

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
    data.length = 300;
    effect.process(data);
  }
  for (std::size_t t = 0; t < 3000; ++t) {
    ASSERT_EQ(outLeft[t], left[t] * gain) << t;
    ASSERT_EQ(outRight[t], right[t] * gain) << t;
  }
  EXPECT_EQ(effect.engineForTesting().blockPosition(), 3000 % kBlockSize);
}

}  // namespace
}  // namespace tessary
