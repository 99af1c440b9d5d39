// Debian's own LV2 tools on the bundle: lv2info reads it without a warning,
// lv2apply renders a file through it with the reverb in the output.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "irprep/wav_reader.h"
#include "tests/effect/reverb_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/lv2/lv2_host.h"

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

TEST(Lv2Tools, Lv2applyRendersTheReverbAtFullMix) {
  if (std::system("command -v lv2apply >/dev/null") != 0) GTEST_SKIP() << "lilv-utils not installed";
  testing::TempFolder tree;
  std::vector<float> left(48000, 0.0f), right(48000, 0.0f);
  left[0] = right[0] = 0.5f;
  const std::string in = tree.path("in.wav"), out = tree.path("out.wav");
  writeFloatWav(in, 48000, left, right);
  ASSERT_EQ(runTool("LV2_PATH=" + lv2Path() + " lv2apply -i " + in + " -o " + out +
                        " -c mix 100 urn:bravelund:tessary",
                    tree.path("errors.txt")),
            0);
  std::vector<std::uint8_t> bytes;
  DecodedAudio audio;
  ASSERT_TRUE(readWholeFile(out, bytes) && parseWav(bytes, audio));
  ASSERT_EQ(audio.channels.size(), 2u);
  EXPECT_EQ(audio.channels[0].size(), left.size());
  // At Mix 100 the dry impulse is gone and only the reverb sounds.
  EXPECT_EQ(audio.channels[0][0], 0.0f);
  EXPECT_GT(peakOf(audio.channels[0]), 0.0f);
}

}  // namespace
}  // namespace tessary::test
