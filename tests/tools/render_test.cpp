// `tessary render` against what a host gets from the same plug-in and settings,
// against a plug-in whose answer is known, and with Tessary's reverb ready from
// the first sample.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>

#include "tests/host/test_host.h"
#include "tests/tools/tool_runner.h"
#include "tools/audio/audio_file.h"
#include "tools/audio/demo_input.h"

namespace tessary {
namespace {

using test::runTool;
using test::ToolRun;
using testing::TempFolder;

constexpr float kTailFloor = 3.1622776e-5f;  // -90 dBFS

// Runs `input` (mono) through a test host in `block`-sized calls, the tail included.
test::StereoBuffer hostRender(test::TestHost& host, const Audio& input, size_t tailFrames, size_t block) {
  test::StereoBuffer buffer = test::silence(input.frames() + tailFrames);
  std::copy(input.channels[0].begin(), input.channels[0].end(), buffer.left.begin());
  std::copy(input.channels[0].begin(), input.channels[0].end(), buffer.right.begin());
  return host.process(buffer, block);
}

void expectSameAudio(const Audio& rendered, const test::StereoBuffer& expected, size_t offset) {
  ASSERT_EQ(rendered.channels.size(), 2u);
  ASSERT_LE(rendered.frames() + offset, expected.frames());
  size_t mismatches = 0;
  for (size_t i = 0; i < rendered.frames() && mismatches < 5; ++i) {
    if (rendered.channels[0][i] != expected.left[i + offset] ||
        rendered.channels[1][i] != expected.right[i + offset]) {
      ++mismatches;
      ADD_FAILURE() << "frame " << i << ": " << rendered.channels[0][i] << " vs "
                    << expected.left[i + offset];
    }
  }
  // What the tool cut off as tail is below the floor.
  for (size_t i = rendered.frames() + offset; i < expected.frames(); ++i) {
    ASSERT_LT(std::fabs(expected.left[i]), kTailFloor) << "frame " << i;
    ASSERT_LT(std::fabs(expected.right[i]), kTailFloor) << "frame " << i;
  }
}

// Mix 0 % makes the output independent of when the worker's IR arrives, so both
// runs must agree sample for sample: the program, the typed values, the block
// size, the channel mapping and the tail handling all show.
TEST(Render, MatchesTheTestHostWithTheSameSettings) {
  TempFolder dir;
  const Audio input = makeDemoInput(48000.0, 0.75);
  writeAudioFile(dir.path("in.wav"), input);
  const ToolRun run =
      runTool(dir, {"render", dir.path("in.wav"), dir.path("out.wav"), "--program", "Satellite Gate", "--set",
                    "Mix=0", "--set", "master=-6", "--block", "100", "--wait", "0"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Audio rendered = readAudioFile(dir.path("out.wav"));
  EXPECT_EQ(rendered.sampleRate, 48000.0);
  EXPECT_GE(rendered.frames(), input.frames());

  test::TestHost host;
  ASSERT_TRUE(host.loaded()) << host.loadError();
  host.setSampleRate(48000.0f);
  host.setBlockSize(100);
  host.setProgram(4);
  ASSERT_TRUE(host.setParameterText(1, "0"));
  ASSERT_TRUE(host.setParameterText(0, "-6"));
  host.resume();
  const auto tail = static_cast<size_t>(host.dispatch(vst::kGetTailSize));
  expectSameAudio(rendered, hostRender(host, input, tail, 100), 0);
}

// The echo effect delays by 32 samples and repeats every 4800 samples at half the
// level: the tool must take the latency out and stop the tail at -90 dBFS.
TEST(Render, RemovesLatencyAndEndsTheTailAtTheFloor) {
  TempFolder dir;
  Audio click;
  click.sampleRate = 48000.0;
  click.channels = {std::vector<float>(1000, 0.0f), std::vector<float>(1000, 0.0f)};
  click.channels[0][0] = 1.0f;
  click.channels[1][10] = 0.5f;
  writeAudioFile(dir.path("click.wav"), click);
  const ToolRun run = runTool(dir, {"render", dir.path("click.wav"), dir.path("out.wav"), "--plugin",
                                    ECHO_EFFECT_PATH, "--block", "333"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Audio out = readAudioFile(dir.path("out.wav"));
  // 0.5^14 on the left is the last echo above -90 dBFS (0.5^15 = -90.3 dBFS);
  // the right channel, at half the level, is below the floor one echo earlier.
  ASSERT_EQ(out.frames(), 14u * 4800u + 1u);
  for (size_t echo = 0; echo <= 14; ++echo) {
    EXPECT_FLOAT_EQ(out.channels[0][echo * 4800], std::ldexp(1.0f, -int(echo))) << echo;
    if (echo < 14) {
      EXPECT_FLOAT_EQ(out.channels[1][echo * 4800 + 10], std::ldexp(0.5f, -int(echo))) << echo;
    }
  }

  test::HostOptions options;
  options.pluginPath = ECHO_EFFECT_PATH;
  test::TestHost host(options);
  ASSERT_TRUE(host.loaded()) << host.loadError();
  host.setSampleRate(48000.0f);
  host.resume();
  test::StereoBuffer buffer = test::silence(out.frames() + 48000);
  buffer.left[0] = 1.0f;
  buffer.right[10] = 0.5f;
  expectSameAudio(out, host.process(buffer, 64), 32);
}

// With the plug-in made ready first, the render is the same whatever the host
// block size: the reverb is there from the start in every run, not some time in.
TEST(Render, SameResultForEveryBlockSize) {
  TempFolder dir;
  writeAudioFile(dir.path("in.wav"), makeDemoInput(48000.0, 1.0));
  std::vector<Audio> renders;
  for (const char* block : {"4096", "97", "1"}) {
    const std::string out = dir.path(std::string("out-") + block + ".wav");
    const ToolRun run =
        runTool(dir, {"render", dir.path("in.wav"), out, "--program", "Pipe Dreams", "--block", block});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    renders.push_back(readAudioFile(out));
  }
  for (size_t r = 1; r < renders.size(); ++r) {
    ASSERT_EQ(renders[r].frames(), renders[0].frames()) << r;
    for (size_t c = 0; c < 2; ++c) {
      size_t differing = 0;
      for (size_t i = 0; i < renders[0].frames(); ++i) {
        differing += renders[r].channels[c][i] != renders[0].channels[c][i];
      }
      EXPECT_EQ(differing, 0u) << "render " << r << " channel " << c;
    }
  }
}

// A plug-in that shows wave parameters but never writes them is waited for only
// as long as --wait says, and the person is told the start may be dry.
TEST(Render, WaitsForTheIrsOnlyAsLongAsAsked) {
  TempFolder dir;
  Audio click;
  click.sampleRate = 48000.0;
  click.channels = {std::vector<float>(100, 0.0f)};
  writeAudioFile(dir.path("click.wav"), click);
  setenv("ECHO_EFFECT_WAVES", "1", 1);
  const auto start = std::chrono::steady_clock::now();
  const ToolRun run = runTool(dir, {"render", dir.path("click.wav"), dir.path("out.wav"), "--plugin",
                                    ECHO_EFFECT_PATH, "--wait", "0.5"});
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  unsetenv("ECHO_EFFECT_WAVES");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("did not show its IRs within 0.5 s"), std::string::npos) << run.err;
  EXPECT_GE(took, 0.5);
  EXPECT_LT(took, 5.0);
}

// Tessary builds its IRs on a worker thread while an offline render races ahead;
// the tool waits for them, so the reverb is there from the first second on.
TEST(Render, TheFirstSecondAlreadyCarriesTheReverb) {
  TempFolder dir;
  Audio click;
  click.sampleRate = 48000.0;
  click.channels = {std::vector<float>(96000, 0.0f)};
  click.channels[0][0] = 1.0f;
  writeAudioFile(dir.path("click.wav"), click);
  const ToolRun run =
      runTool(dir, {"render", dir.path("click.wav"), dir.path("out.wav"), "--set", "Mix=100"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Audio out = readAudioFile(dir.path("out.wav"));
  // The wet signal follows the click after one engine block (128 samples); the
  // built-in IRs of the default program ring for seconds, so every tenth of the
  // first second carries reverb, far above silence.
  for (size_t tenth = 0; tenth < 10; ++tenth) {
    double energy = 0.0;
    for (size_t i = tenth * 4800 + 128; i < (tenth + 1) * 4800 + 128; ++i) {
      energy +=
          double(out.channels[0][i]) * out.channels[0][i] + double(out.channels[1][i]) * out.channels[1][i];
    }
    const double rmsDb = 10.0 * std::log10(energy / (2.0 * 4800.0) + 1e-30);
    EXPECT_GT(rmsDb, -80.0) << "tenth " << tenth;
  }
}

}  // namespace
}  // namespace tessary
