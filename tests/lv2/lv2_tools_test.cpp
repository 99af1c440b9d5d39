// Debian's own LV2 tools on the bundle: lv2info reads it without a warning,
// lv2apply renders a file through it with the reverb from the first block.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "irprep/wav_reader.h"
#include "tests/effect/reverb_fixture.h"
#include "tests/lv2/lv2_fixture.h"
#include "tests/support/temp_folder.h"

namespace tessary::test {
namespace {

// Runs `command` through the shell; its standard error is kept in `errors`.
int runTool(const std::string& command, const std::string& errorsFile) {
  return std::system((command + " >/dev/null 2>" + errorsFile).c_str());
}

std::string readText(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  readWholeFile(path, bytes);
  return std::string(bytes.begin(), bytes.end());
}

std::string lv2Path() {
  const std::string bundle = Lv2Host::bundlePath();
  return bundle.substr(0, bundle.rfind('/'));
}

TEST(Lv2Tools, Lv2infoReadsTheBundleWithoutWarnings) {
  if (std::system("command -v lv2info >/dev/null") != 0) GTEST_SKIP() << "lilv-utils not installed";
  testing::TempFolder tree;
  const std::string errors = tree.path("errors.txt");
  ASSERT_EQ(runTool("LV2_PATH=" + lv2Path() + " lv2info urn:bravelund:tessary", errors), 0);
  EXPECT_EQ(readText(errors), "");
}

TEST(Lv2Tools, Lv2applyRendersTheReverbAtFullMixFromTheFirstBlock) {
  if (std::system("command -v lv2apply >/dev/null") != 0) GTEST_SKIP() << "lilv-utils not installed";
  testing::TempFolder tree;
  const StereoBuffer input = faceTestSignal(24000);
  const std::string in = tree.path("in.wav"), out = tree.path("out.wav");
  writeFloatWav(in, 48000, input.left, input.right);
  // With a sanitized build, its runtime goes first; lilv's own leaks are not ours.
  const std::string preload =
      std::string(TESSARY_TOOL_PRELOAD).empty()
          ? ""
          : "LD_PRELOAD=" + std::string(TESSARY_TOOL_PRELOAD) + " ASAN_OPTIONS=detect_leaks=0 ";
  ASSERT_EQ(runTool(preload + "LV2_PATH=" + lv2Path() + " lv2apply -i " + in + " -o " + out +
                        " -c mix 100 urn:bravelund:tessary",
                    tree.path("errors.txt")),
            0);
  std::vector<std::uint8_t> bytes;
  DecodedAudio audio;
  ASSERT_TRUE(readWholeFile(out, bytes) && parseWav(bytes, audio));
  ASSERT_EQ(audio.channels.size(), 2u);
  const StereoBuffer got{audio.channels[0], audio.channels[1]};
  ASSERT_EQ(got.frames(), input.frames());
  // The dry signal is gone; the wet one starts after the engine's block.
  EXPECT_EQ(peakOf(std::vector<float>(got.left.begin(), got.left.begin() + kEngineLatency)), 0.0f);
  EXPECT_TRUE(heardFromFirstBlock(got));

  // lv2apply runs one frame at a time; our host the same way gives the same bits.
  Lv2Host host(48000.0);
  ASSERT_TRUE(host.loaded()) << host.loadError();
  host.setControl("mix", 100.0f);
  host.activate();
  EXPECT_EQ(firstDifference(got, host.process(input, 1)), std::string::npos);
}

}  // namespace
}  // namespace tessary::test
