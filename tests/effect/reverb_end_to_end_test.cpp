// The reverb as a host hears it: Tessary.so through the test host, the worker
// building a small library of known files in a temporary folder.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "tests/effect/reverb_fixture.h"

namespace tessary::test {
namespace {

// Plays the effect through the host with a known IR library on disk and checks the sound, the wave
// overviews and the display texts. TestLibrary writes the files and sets the environment variable,
// and the fixture makes sure of that before it creates a host. Results of the background worker
// arrive at no fixed time, so tests poll with waitUntil() for a change they expect, and sleep for
// a few passes where they must show that nothing changes. Marker values written into the wave
// parameters reveal which slots the worker has shaped again.
constexpr float kRate = 48000.0f;
// Length of Known.wav in samples. The envelope below falls to about e^-3, or 0.05, over this
// length.
constexpr int kKnownLength = 3000;

// The library of every test in this program: the base folder is fixed once per
// process, so it is made before the first effect.
//   Reverb/Known.wav                  the IR the convolution test checks against
//   Delay/Echoes/Pack/{a,b,c}.wav     a pack whose entries ids can find again
struct TestLibrary {
  TestLibrary() {
    std::mt19937 random(2024);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (int k = 0; k < kKnownLength; ++k) {
      const float envelope = std::exp(-3.0f * static_cast<float>(k) / kKnownLength);
      // Left and right take turns drawing from one seeded generator, so the channels differ and a
      // swap or a mix of them would show in the convolution test.
      knownLeft.push_back(envelope * noise(random));
      knownRight.push_back(envelope * noise(random));
    }
    // Loud enough at the end that loading trims nothing.
    knownLeft.back() = 0.05f;
    knownRight.back() = -0.05f;
    tree.folder("Content/IRs/Reverb");
    testing::writeFloatWav(tree.path("Content/IRs/Reverb/Known.wav"), static_cast<std::uint32_t>(kRate),
                           knownLeft, knownRight);
    tree.folder("Content/IRs/Delay/Echoes/Pack");
    for (const char* name : {"a", "b", "c"}) {
      // Only the names of these files are checked, so all three share the same constant content.
      const std::vector<float> click(200, 0.1f);
      testing::writeFloatWav(tree.path(std::string("Content/IRs/Delay/Echoes/Pack/") + name + ".wav"),
                             static_cast<std::uint32_t>(kRate), click, click);
    }
    ::setenv("MPC_PLUGIN_FOLDER", tree.root().c_str(), 1);
  }
  testing::TempFolder tree;
  std::vector<float> knownLeft, knownRight;
};

// Built on the first call and kept until the program ends, so all tests share one folder.
const TestLibrary& library() {
  static const TestLibrary instance;
  return instance;
}

class ReverbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before the host is created, since the constructor sets the folder the effect reads
    // its library from.
    library();
    host = std::make_unique<TestHost>();
    ASSERT_TRUE(host->loaded()) << host->loadError();
  }
  // After the first pass every slot has written its overview.
  void waitForFirstPass() {
    // A slot counts as shaped once at least one of its 24 waves has left the starting value 0.
    ASSERT_TRUE(waitUntil([&] {
      for (int s = 0; s < kSlotCount; ++s)
        if (wavesAllEqual(*host, s, 0.0f)) return false;
      return true;
    })) << "the worker never shaped all four slots";
  }
  void setEveryWave(float value) {
    for (int s = 0; s < kSlotCount; ++s)
      for (int j = 0; j < kWaveSectionCount; ++j) host->setParameter(waveParam(s, j), value);
  }
  // Held by pointer so that it can be created in SetUp() after the library; a plain member would
  // be constructed before SetUp() runs.
  std::unique_ptr<TestHost> host;
};

TEST_F(ReverbTest, DefaultSlotsSoundInBothChannels) {
  playWetOnly(*host, kRate);
  // Declared outside the lambda so that the failure message and the NaN check see the last
  // response polled.
  StereoBuffer response;
  EXPECT_TRUE(waitUntil([&] {
    response = impulseResponse(*host, 8192);
    return peakOf(response.left) > 1e-3f && peakOf(response.right) > 1e-3f;
  })) << "peaks "
      << peakOf(response.left) << " " << peakOf(response.right);
  // Needs its own check: peakOf() skips NaN, because std::max keeps the old peak when the
  // comparison with NaN is false.
  EXPECT_FALSE(hasNaN(response.left) || hasNaN(response.right));
}

TEST_F(ReverbTest, SlotAAloneIsTheFileConvolvedOneBlockLate) {
  host->setParameter(slotParam(0, kSlotCategory), categoryValue(1));  // Reverb/Known.wav
  // X at 0 and Y at 1 is the corner where slot A sounds alone, so the other three slots add
  // nothing to the comparison.
  host->setParameter(kParamXMorph, 0.0f);
  host->setParameter(kParamYMorph, 1.0f);
  playWetOnly(*host, kRate);

  constexpr int kInputLength = 1500;
  // 1500 + 3000 + 128 + 500 = 5128 frames. The convolution ends after 4499 samples, delayed by
  // 128, so the last 501 frames must be silent as well.
  constexpr int kFrames = kInputLength + kKnownLength + kEngineLatency + 500;
  StereoBuffer input = silence(kFrames);
  std::mt19937 random(99);
  std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
  for (int k = 0; k < kInputLength; ++k) {
    input.left[k] = noise(random);
    input.right[k] = noise(random);
  }
  const auto& known = library();
  const auto expected = loadedIrConvolution(known.knownLeft, known.knownRight, input);

  // Kept outside the lambda to report the last attempt. Early attempts may miss while the worker
  // is still loading the file, so only a match within the timeout counts.
  double worst = 0.0;
  const bool matched = waitUntil([&] {
    host->process(silence(8192));  // let any earlier signal and IR switch pass
    worst = largestDifference(host->process(input, 256), expected);
    // The reference is computed in double precision and the output is float, so a small bound
    // replaces equality.
    return worst < 1e-4;
  });
  EXPECT_TRUE(matched) << "largest difference " << worst;
}

TEST_F(ReverbTest, MixControlsReachTheSignal) {
  // Short slot IRs (1 % of their length), so that one flush clears every tail.
  for (int s = 0; s < kSlotCount; ++s) host->setParameter(slotParam(s, kSlotLength), 0.0f);
  playWetOnly(*host, kRate);
  // Waits until the shortened IRs sound, so the checks below start from an audible signal.
  ASSERT_TRUE(waitUntil([&] { return peakOf(impulseResponse(*host, 4096).left) > 1e-3f; }));

  // Width 0: both channels carry the mid signal.
  host->setParameter(kParamWidth, 0.0f);
  StereoBuffer response;
  EXPECT_TRUE(waitUntil([&] {
    response = impulseResponse(*host, 4096);
    // The peak is part of the condition because two silent channels would be equal too.
    return response.left == response.right && peakOf(response.left) > 1e-3f;
  })) << "width 0 keeps the channels apart";
  // Back to normal width: at 0 both channels are identical, and the pan check could not find one
  // silent and the other heard.
  host->setParameter(kParamWidth, 0.5f);

  // Pan +100 on every slot lowers the left channel to nothing; -100 the right.
  for (const float pan : {1.0f, 0.0f}) {
    for (int s = 0; s < kSlotCount; ++s) host->setParameter(slotParam(s, kSlotPan), pan);
    EXPECT_TRUE(waitUntil([&] {
      response = impulseResponse(*host, 4096);
      const auto& silent = pan > 0.5f ? response.left : response.right;
      const auto& heard = pan > 0.5f ? response.right : response.left;
      // The muted side must be exactly zero, which takes all four slots panned and the earlier
      // tails flushed by impulseResponse().
      return peakOf(silent) == 0.0f && peakOf(heard) > 1e-3f;
    })) << "pan "
        << pan;
  }
  // The last pan pass leaves the right channel silent; without centring, the next check would pass
  // on that side even if On did nothing.
  for (int s = 0; s < kSlotCount; ++s) host->setParameter(slotParam(s, kSlotPan), 0.5f);

  // Every slot off: silence.
  for (int s = 0; s < kSlotCount; ++s) host->setParameter(slotParam(s, kSlotOn), 0.0f);
  EXPECT_TRUE(waitUntil([&] {
    response = impulseResponse(*host, 4096);
    return peakOf(response.left) == 0.0f && peakOf(response.right) == 0.0f;
  }));
}

TEST_F(ReverbTest, RateChangeReshapesEverySlot) {
  // Starts at a rate other than kRate, so that the later switch to 48000 is a real change.
  host->setSampleRate(44100.0f);
  host->resume();
  host->process(silence(256));
  // The first shaping must be over before the marks are set, or its writes could be taken for the
  // answer to the rate change.
  waitForFirstPass();

  constexpr float kMark = 0.123f;
  setEveryWave(kMark);
  host->suspend();
  host->setSampleRate(kRate);
  host->resume();
  EXPECT_TRUE(waitUntil([&] {
    // Stricter than the first-pass check: all 24 waves of a slot must have lost the mark, not just
    // one.
    for (int s = 0; s < kSlotCount; ++s)
      if (!wavesDifferFrom(*host, s, kMark)) return false;
    return true;
  })) << "not all 96 wave values were rewritten";
}

TEST_F(ReverbTest, ShapingChangeRewritesOnlyItsSlotsWaves) {
  waitForFirstPass();
  constexpr float kMark = 0.123f;
  setEveryWave(kMark);
  host->setParameter(slotParam(1, kSlotDecay), 0.2f);
  ASSERT_TRUE(waitUntil([&] { return wavesDifferFrom(*host, 1, kMark); }));
  // There is no event to wait for when nothing should happen, so the worker gets time for several
  // passes before the other slots are checked.
  std::this_thread::sleep_for(kSeveralPasses);
  for (const int s : {0, 2, 3}) EXPECT_TRUE(wavesAllEqual(*host, s, kMark)) << "slot " << s;

  // Level, pan and on act in the mix-down alone: no reshape.
  host->setParameter(slotParam(1, kSlotLevel), 0.3f);
  host->setParameter(slotParam(2, kSlotPan), 0.1f);
  host->setParameter(slotParam(3, kSlotOn), 0.0f);
  // Marks all slots again, since the Decay change has overwritten those of slot 1.
  setEveryWave(kMark);
  std::this_thread::sleep_for(kSeveralPasses);
  for (int s = 0; s < kSlotCount; ++s) EXPECT_TRUE(wavesAllEqual(*host, s, kMark)) << "slot " << s;
}

TEST_F(ReverbTest, DisplayTextsNameTheLibraryItems) {
  // Until the scan is done the IR display reads "scanning..." instead of a name.
  ASSERT_TRUE(waitUntil([&] { return libraryScanned(*host); }));
  struct Case {
    int32_t index;
    const char* expected;
  };
  const Case defaults[] = {
      {slotParam(0, kSlotType), "Synthetic"},
      {slotParam(0, kSlotPack), "Tessary Lab"},
      {slotParam(0, kSlotIr), "Tessary Plate"},
      {slotParam(1, kSlotIr), "Neo Hall"},
      {slotParam(2, kSlotIr), "Spring Coil"},
      {slotParam(3, kSlotIr), "Psychic Swell"},
      {slotParam(0, kSlotCategory), "Built-in"},
      {slotParam(0, kSlotPan), "C"},
      {slotParam(0, kSlotLevel), "0.0"},
      {waveParam(0, 0), ""},
      {waveParam(3, 23), ""},
  };
  for (const Case& c : defaults) EXPECT_EQ(host->paramDisplay(c.index), c.expected) << c.index;

  // Categories are spaced by tenths: row 1 is 0.1, row 5 is 0.5. Slot 1 keeps its IR position of
  // 1/11 and still shows "Known", the only file in that folder.
  host->setParameter(slotParam(1, kSlotCategory), categoryValue(1));
  host->setParameter(slotParam(2, kSlotCategory), categoryValue(5));  // Drone: no folder
  host->setParameter(slotParam(3, kSlotCategory), categoryValue(2));
  // The top position selects the last of the pack's three entries, "c".
  host->setParameter(slotParam(3, kSlotIr), 1.0f);
  host->setParameter(slotParam(3, kSlotPan), 0.0f);
  const Case changed[] = {
      {slotParam(1, kSlotType), "(loose)"}, {slotParam(1, kSlotIr), "Known"},
      {slotParam(2, kSlotType), "(empty)"}, {slotParam(2, kSlotPack), "(empty)"},
      {slotParam(2, kSlotIr), "(no IRs)"},  {slotParam(3, kSlotType), "Echoes"},
      {slotParam(3, kSlotPack), "Pack"},    {slotParam(3, kSlotIr), "c"},
      {slotParam(3, kSlotPan), "L100"},
  };
  // Read directly after the changes without polling, so the texts must already follow the new
  // selection.
  for (const Case& c : changed) EXPECT_EQ(host->paramDisplay(c.index), c.expected) << c.index;
}

}  // namespace
}  // namespace tessary::test
