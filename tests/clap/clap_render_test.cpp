// Tessary.clap renders bit for bit as the VST plug-in: every factory program
// (loaded as a preset) and a WAVE file of the library (the VST
// state loaded), at host blocks of 1, 128, 1000 and random lengths; and in an
// offline render a change in the middle of a host block lands where it does in
// an offline VST render.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/clap/clap_fixture.h"

namespace tessary::test {
namespace {

// Plays one test signal through the VST face and the CLAP face and requires equal samples;
// firstDifference returns npos when it finds none. In the parameterised tests the VST host is set
// up and rendered first, then its parameter values or its chunk are handed to a ClapHost before
// activate, which waits for the IRs those settings need. The last test cuts the VST blocks by hand
// at each change, while the CLAP host gets the same changes as timed events inside whole blocks.
struct RenderCase {
  const char* name;
  std::vector<std::size_t> blocks;
};

// GoogleTest finds this overload by argument type and prints the case's name in failures instead
// of its raw bytes.
void PrintTo(const RenderCase& c, std::ostream* out) { *out << c.name; }

// Only the presence of the variable counts, so even a value of 0 selects the short render.
std::size_t renderFrames() { return std::getenv("TESSARY_QUICK_TESTS") != nullptr ? 8192 : 24000; }

class ClapRender : public ::testing::TestWithParam<RenderCase> {};

TEST_P(ClapRender, EveryProgramSoundsAsTheVstProgram) {
  const StereoBuffer input = faceTestSignal(renderFrames());
  for (int32_t program = 0; program < 6; ++program) {
    SCOPED_TRACE(program);
    TestHost vst;
    ASSERT_TRUE(vst.loaded());
    vst.setSampleRate(static_cast<float>(kRate));
    vst.setProgram(program);
    vst.resume();
    const StereoBuffer expected = vst.processInBlocks(input, GetParam().blocks);

    ClapHost clap;
    ASSERT_TRUE(clap.loaded()) << clap.loadError();
    // The values read from the VST face are sent as events and flushed before activate, so that
    // its wait covers the IRs they call for.
    for (int32_t i = 0; i < kFirstWaveParam; ++i)
      clap.queueValue(static_cast<clap::Id>(i),
                      clapValueOf(*clap.paramInfo(static_cast<uint32_t>(i)), vst.parameter(i)));
    clap.flush();
    ASSERT_TRUE(clap.activate(kRate, 2048));
    const StereoBuffer got = clap.processInBlocks(input, GetParam().blocks);
    EXPECT_EQ(firstDifference(got, expected), std::string::npos);
    // Two silent renders would be equal too, so the output must also contain sound.
    EXPECT_GT(peakOf(got.left), 0.0f);
  }
}

TEST_P(ClapRender, AWaveFileSoundsAsInTheVstPlugin) {
  useClapLibrary();
  const StereoBuffer input = faceTestSignal(renderFrames());
  TestHost vst;
  vst.setSampleRate(static_cast<float>(kRate));
  vst.setParameter(slotParam(0, kSlotCategory), categoryValue(1));
  vst.setParameter(slotParam(0, kSlotIr), 0.0f);
  vst.setParameter(kParamMix, 1.0f);
  vst.resume();
  // Confirms that a library file is really chosen; otherwise the comparison could pass without any
  // WAVE file being involved.
  ASSERT_EQ(vst.paramDisplay(slotParam(0, kSlotIr)), "Hall");
  const std::vector<uint8_t> state = vst.chunk();
  const StereoBuffer expected = vst.processInBlocks(input, GetParam().blocks);

  ClapHost clap;
  ASSERT_TRUE(clap.loadState(state));
  ASSERT_TRUE(clap.activate(kRate, 2048));
  const StereoBuffer got = clap.processInBlocks(input, GetParam().blocks);
  EXPECT_EQ(firstDifference(got, expected), std::string::npos);
  EXPECT_GT(peakOf(got.left), 0.0f);
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(HostBlocks, ClapRender,
                         ::testing::Values(RenderCase{"one", {1}}, RenderCase{"engine", {128}},
                                           RenderCase{"thousand", {1000}},
                                           RenderCase{"random", randomBlockSizes(11)}),
                         [](const auto& test) { return std::string(test.param.name); });

// A change the host makes at `at`, in the middle of its block of 1000.
struct Change {
  int32_t index;
  float normalised;
  uint32_t at;
};

TEST(ClapOfflineRender, ChangesInsideABlockLandAsInAnOfflineVstRender) {
  // The list must stay in order of time, as the VST loop only moves forward. Two changes share
  // frame 5300: for the second one no frames are left to play, so both take effect at the same
  // point.
  const std::vector<Change> changes = {{slotParam(0, kSlotDecay), 0.2f, 5300},
                                       {kParamMix, 0.9f, 5300},
                                       {slotParam(1, kSlotPitch), 0.8f, 13017}};
  const StereoBuffer input = faceTestSignal(24000);
  constexpr uint32_t kBlock = 1000;

  HostOptions offline;
  offline.processLevel = vst::kProcessLevelOffline;
  TestHost vst(offline);
  vst.setSampleRate(static_cast<float>(kRate));
  vst.setBlockSize(kBlock);
  vst.resume();
  StereoBuffer source = input;
  StereoBuffer expected = silence(input.frames());
  // The VST face hears a change between host calls: the block is cut where it falls.
  uint32_t done = 0;
  // One turn more than there are changes; the last one plays the rest of the input.
  for (std::size_t c = 0; c <= changes.size(); ++c) {
    const auto end = c < changes.size() ? changes[c].at : static_cast<uint32_t>(input.frames());
    while (done < end) {
      // A piece ends at the next change or the next multiple of 1000, whichever is nearer: from
      // 5000 it takes 300 frames to 5300, then 700 to 6000.
      const uint32_t frames = std::min(end - done, kBlock - done % kBlock);
      float* in[2] = {source.left.data() + done, source.right.data() + done};
      float* out[2] = {expected.left.data() + done, expected.right.data() + done};
      vst.processReplacing(in, out, static_cast<int32_t>(frames));
      done += frames;
    }
    if (c < changes.size()) vst.setParameter(changes[c].index, changes[c].normalised);
  }

  ClapHost clap;
  ASSERT_TRUE(clap.loaded()) << clap.loadError();
  // The mode is set before activate, so the whole render runs offline, like the VST host above.
  ASSERT_TRUE(clap.setRenderMode(clap::kRenderOffline));
  ASSERT_TRUE(clap.activate(kRate, kBlock));
  source = input;
  StereoBuffer got = silence(input.frames());
  // Whole blocks suffice because 24000 is a multiple of 1000; another length would make the last
  // call run past the buffers.
  for (uint32_t start = 0; start < input.frames(); start += kBlock) {
    // Event times count from the start of the block: frame 5300 becomes 300 in the block at 5000,
    // and 13017 becomes 17 in the block at 13000.
    for (const Change& change : changes)
      if (change.at >= start && change.at < start + kBlock)
        clap.queueValue(static_cast<clap::Id>(change.index),
                        clapValueOf(*clap.paramInfo(static_cast<uint32_t>(change.index)), change.normalised),
                        change.at - start);
    float* const in[2] = {source.left.data() + start, source.right.data() + start};
    float* const out[2] = {got.left.data() + start, got.right.data() + start};
    clap.processBlock(in, out, kBlock);
  }
  EXPECT_EQ(firstDifference(got, expected), std::string::npos);
}

}  // namespace
}  // namespace tessary::test
