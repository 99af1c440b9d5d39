// `tessary` as a person meets it: clear refusals, what `info` shows, the files
// `demo` and `ir` write, and presets that survive a save and a load.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "tests/host/test_host.h"
#include "tests/tools/tool_runner.h"
#include "tools/audio/audio_file.h"
#include "tools/audio/demo_input.h"
#include "tools/session/fxp.h"

namespace tessary {
namespace {

using test::readFile;
using test::runTool;
using test::ToolRun;
using testing::TempFolder;

// Runs the tool through runTool and judges it by its exit code, its two output streams and the
// files it leaves. Each test works in a TempFolder of its own, so no test depends on files of
// another. Inputs are made on the spot with the project's own audio and preset writers, and
// results are read back with the matching readers. The preset test also loads the plug-in into a
// TestHost, to compare the tool's state with a second host's.
std::vector<uint8_t> readBytes(const std::string& path) {
  const std::string text = readFile(path);
  return std::vector<uint8_t>(text.begin(), text.end());
}

// The stream is a temporary that closes at the end of the statement, so the file is complete
// before the tool is started. Binary mode keeps preset bytes unchanged.
void writeBytes(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Exit code 1 means a well-formed request that could not be carried out, 2 a command line that
// makes no sense. Either way the message goes to the error stream and the output file must not
// appear.
TEST(CommandLine, RefusesClearlyAndWritesNothing) {
  TempFolder dir;
  const std::string in = dir.path("in.wav");
  writeAudioFile(in, makeDemoInput(48000.0, 0.2));
  // Two cases name the input as the output, so its bytes are kept here for a comparison after all
  // the cases have run.
  const std::vector<uint8_t> original = readBytes(in);
  writeBytes(dir.path("garbage.wav"), "this is not audio");
  writeBytes(dir.path("fake.so"), "this is not a plug-in");
  // The link has another path but leads to the input, so comparing the two paths as text would not
  // be enough to protect it.
  std::filesystem::create_symlink(in, dir.path("link.wav"));
  Preset foreign;
  foreign.pluginId = 0x4563686F;  // 'Echo'
  foreign.chunk = {1, 2, 3};
  // The file is well formed and differs only in its plug-in id, so the refusal has to come from
  // the id check and not from decoding.
  const std::vector<uint8_t> foreignBytes = encodeChunkProgram(foreign, 2);
  writeBytes(dir.path("foreign.fxp"), std::string(foreignBytes.begin(), foreignBytes.end()));
  const std::string out = dir.path("out.wav");

  // The message is a fragment to be found in the error text, not the whole of it. Program '6' is
  // the first number past the end, as the six programs count from 0 to 5. The echo effect serves
  // as the plug-in without a state chunk, since it does not set that flag.
  const struct {
    std::vector<std::string> args;
    int exitCode;
    const char* message;
  } cases[] = {
      {{"render", dir.path("missing.wav"), out}, 1, "cannot read"},
      {{"render", dir.path("garbage.wav"), out}, 1, "cannot read"},
      {{"render", in, in}, 1, "will not overwrite the input"},
      {{"render", in, dir.path("link.wav")}, 1, "will not overwrite the input"},
      {{"render", in, dir.path("out.xyz"), "--wait", "0"}, 1, "cannot tell the audio format"},
      {{"render", in, out, "--set", "nosuch=1"}, 1, "no parameter 'nosuch'"},
      {{"render", in, out, "--set", "A Category=Nonsense"}, 1, "does not take 'Nonsense'"},
      {{"render", in, out, "--program", "No Such Program"}, 1, "no program 'No Such Program'"},
      {{"render", in, out, "--program", "6"}, 1, "no program '6'"},
      {{"render", in, out, "--state", dir.path("missing.fxp")}, 1, "cannot read"},
      {{"render", in, out, "--state", in}, 1, "not a VST preset file"},
      {{"render", in, out, "--state", dir.path("foreign.fxp")}, 1, "preset of plug-in 'Echo'"},
      {{"render", in, out, "--plugin", dir.path("fake.so")}, 1, "cannot load plug-in"},
      {{"render", in, out, "--plugin", dir.path("none.so")}, 1, "cannot load plug-in"},
      {{"render", in, out, "--library", dir.path("no-library")}, 1, "cannot open library folder"},
      {{"render", in, out, "--plugin", ECHO_EFFECT_PATH, "--save-state", dir.path("s.fxp")},
       1,
       "keeps no state chunk"},
      {{"render", in}, 2, "two file arguments"},
      {{"render", in, out, "--block", "0"}, 2, "--block"},
      {{"frobnicate"}, 2, "unknown command"},
      {{}, 2, "no command"},
  };
  for (const auto& c : cases) {
    // The label has just the command and the last argument. The empty case needs its own branch,
    // because args[0] and back() are not defined for an empty vector.
    const std::string line = c.args.empty() ? "" : c.args[0] + " ... " + c.args.back();
    const ToolRun run = runTool(dir, c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << line << "\n" << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << line << "\n" << run.err;
    // Checked inside the loop, so a leftover file is first reported with the case that made it.
    EXPECT_FALSE(std::filesystem::exists(out)) << line;  // nothing half-done is left behind
  }
  EXPECT_EQ(readBytes(in), original);
}

TEST(CommandLine, InfoShowsWhatAHostSees) {
  TempFolder dir;
  const ToolRun run = runTool(dir, {"info"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The spaces belong to the expected text, so a changed column width fails here too. For
  // parameters and programs the first and last entries are checked: 0 and 196 of 197, 0 and 5 of
  // 6. The star marks the current program.
  for (const char* expected :
       {"name         Tessary", "vendor       BRAVELUND", "version      1000", "'TQRN'",
        "audio        2 in, 2 out", "latency      0 samples", "tail         146048 samples",
        "receiveVstTimeInfo=yes", "bypass=no", "parameters (197)",
        "    0  master     Master           0.0            dB", "  196  d_wave23   D Wave 24", "programs (6)",
        "* 0  Neo Tokyo", "  5  Pipe Dreams"}) {
    EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
  }
  // info lets the plug-in build its library first: the texts are the real ones.
  EXPECT_EQ(run.out.find("scanning..."), std::string::npos) << run.out;
}

// One run covers the ways to name things: a program by name in another case, a parameter by id
// (a_decay), by name in another case (b level) and by index (2). The value may be a number or, for
// a selector, its text (Reverb).
TEST(CommandLine, SettingsReachTheParametersByIndexIdOrName) {
  TempFolder dir;
  const ToolRun run = runTool(dir, {"info", "--program", "tape lab", "--set", "a_decay=150", "--set",
                                    "b level=-3", "--set", "2=0.25", "--set", "C Category=Reverb"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Mix 40 is set by no option here. It comes from Tape Lab, which shows that the settings are
  // laid over the program and leave its other values alone.
  for (const char* expected :
       {"* 3  Tape Lab", "    1  mix        Mix              40             %",
        "   15  a_decay    A Decay          150            %",
        "   34  b_level    B Level          -3.0           dB", "    2  x          X Morph          0.25",
        "   53  c_cat      C Category       Reverb"}) {
    EXPECT_NE(run.out.find(expected), std::string::npos) << expected;
  }
}

// A number outside a parameter's range is clamped by the plug-in; the tool says
// to what, in the parameter's own display text. A selector's number is a
// position from 0 to 1 along its list, Category's as much as the others'.
TEST(CommandLine, NumbersOutsideTheRangeAreClampedAndSaidSo) {
  TempFolder dir;
  // The pair mix=150 and mix=100 marks the edge: the limit itself is in range and earns no note.
  // For Category, 1 is the last position and shows Misc without a note, while 3 shows the same
  // Misc with one.
  const struct {
    const char* set;
    const char* shown;  // the parameter's line in `info`
    const char* note;   // empty: none
  } cases[] = {
      {"mix=150", "    1  mix        Mix              100            %",
       "note: Mix 150 is above its range: clamped to 100 %"},
      {"mix=100", "    1  mix        Mix              100            %", ""},
      {"a_hp=5", "   20  a_hp       A High Pass      20             Hz",
       "note: A High Pass 5 is below its range: clamped to 20 Hz"},
      {"a_pan=-250", "   11  a_pan      A Pan            L100",
       "note: A Pan -250 is below its range: clamped to L100"},
      {"a_on=5", "    9  a_on       A On             On", ""},  // a switch: any number is off or on
      {"a_cat=0.1", "    5  a_cat      A Category       Reverb", ""},
      {"a_cat=1", "    5  a_cat      A Category       Misc", ""},
      {"a_cat=3", "    5  a_cat      A Category       Misc",
       "note: A Category 3 is above its positions from 0 to 1: clamped to 1 (Misc)"},
      {"a_ir=-2", "    8  a_ir       A IR             Tessary Plate",
       "note: A IR -2 is below its positions from 0 to 1: clamped to 0 (Tessary Plate)"},
  };
  for (const auto& c : cases) {
    const ToolRun run = runTool(dir, {"info", "--set", c.set});
    // Clamping is not an error, so the exit code stays 0. The value shown is looked for in the
    // normal output and the note in the error stream.
    ASSERT_EQ(run.exitCode, 0) << c.set << "\n" << run.err;
    EXPECT_NE(run.out.find(c.shown), std::string::npos) << c.set << "\n" << run.out;
    // An empty note needs this branch: searching for an empty string succeeds in any text, so the
    // other check would prove nothing.
    if (*c.note == '\0') {
      EXPECT_EQ(run.err.find("note:"), std::string::npos) << c.set << "\n" << run.err;
    } else {
      EXPECT_NE(run.err.find(c.note), std::string::npos) << c.set << "\n" << run.err;
    }
  }
}

// The chunk of a framework state without the wave parameters, which the worker
// may rewrite at any time: record ids "?_waveNN" are dropped.
std::vector<uint8_t> withoutWaves(const std::vector<uint8_t>& chunk) {
  // The first 12 bytes are copied whole, record count included. The count is not lowered for
  // dropped records, so the result is good for comparing but is not a chunk to load. The caller
  // must pass a well-formed chunk of at least 12 bytes, as no bounds are checked here.
  std::vector<uint8_t> kept(chunk.begin(), chunk.begin() + 12);
  size_t at = 12;
  uint32_t count;
  // The count sits at byte 8 and is read in the machine's own byte order. Copying it avoids
  // reading a uint32_t through a byte pointer.
  std::memcpy(&count, chunk.data() + 8, 4);
  for (uint32_t i = 0; i < count; ++i) {
    // A record is one length byte, the id, then 8 more bytes. For a_decay that makes 1 + 7 + 8 =
    // 16 bytes.
    const size_t length = chunk[at];
    const std::string id(reinterpret_cast<const char*>(&chunk[at + 1]), length);
    if (id.find("_wave") == std::string::npos) {
      kept.insert(kept.end(), chunk.begin() + std::ptrdiff_t(at),
                  chunk.begin() + std::ptrdiff_t(at + 1 + length + 8));
    }
    // The step is taken for dropped records too, or the next length byte would be read from the
    // wrong place.
    at += 1 + length + 8;
  }
  // Whatever follows the records is kept, so a difference there still makes the comparison fail.
  kept.insert(kept.end(), chunk.begin() + std::ptrdiff_t(at), chunk.end());
  return kept;
}

// Follows one state from the tool to a file, from the file into a separate host, and through the
// tool again into a second file. The first file is the reference for both comparisons.
TEST(CommandLine, PresetFilesRoundTrip) {
  TempFolder dir;
  const std::string in = dir.path("in.wav");
  writeAudioFile(in, makeDemoInput(48000.0, 0.2));
  // Both renders let the plug-in get ready, so the slots' IR ids in the state are settled.
  ToolRun run = runTool(dir, {"render", in, dir.path("a.wav"), "--program", "Tape Lab", "--set",
                              "a_decay=150", "--save-state", dir.path("first.fxp")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::string error;
  const std::optional<Preset> first = decodePreset(readBytes(dir.path("first.fxp")), error);
  ASSERT_TRUE(first) << error;
  EXPECT_TRUE(first->isChunk);
  // The same id that info prints as 'TQRN'.
  EXPECT_EQ(first->pluginId, 0x5451524E);
  EXPECT_EQ(first->pluginVersion, 1000);
  EXPECT_EQ(first->programName, "Tape Lab");
  // Stops the test here if the chunk is too short, because the comparison below and withoutWaves
  // read these bytes unchecked.
  ASSERT_GE(first->chunk.size(), 12u);
  EXPECT_EQ(std::memcmp(first->chunk.data(), "MPCP", 4), 0);

  // A host given the chunk holds the same state...
  test::TestHost host;
  ASSERT_TRUE(host.loaded()) << host.loadError();
  ASSERT_TRUE(host.setChunk(first->chunk));
  // Parameter 15 is A Decay, set by the option, and 1 is Mix, whose 40 comes from Tape Lab.
  // Together they show that the chunk carries the whole state and not just the changed setting.
  EXPECT_EQ(host.paramDisplay(15), "150");
  EXPECT_EQ(host.paramDisplay(1), "40");
  EXPECT_EQ(withoutWaves(host.chunk()), withoutWaves(first->chunk));

  // ... and so does the tool, loading the file and saving it again.
  run = runTool(dir, {"render", in, dir.path("b.wav"), "--state", dir.path("first.fxp"), "--save-state",
                      dir.path("second.fxp")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::optional<Preset> second = decodePreset(readBytes(dir.path("second.fxp")), error);
  ASSERT_TRUE(second) << error;
  // Compares the chunks without their wave records rather than the whole files, since those
  // records may differ between two runs.
  EXPECT_EQ(withoutWaves(second->chunk), withoutWaves(first->chunk));
}

// --library points the plug-in at a folder of our own: its IR file is found and
// can be selected like a host's user would.
TEST(CommandLine, LibraryFolderReachesThePlugin) {
  TempFolder dir;
  // The option is given the folder named plugin, and the IRs lie below it in Content/IRs, sorted
  // into category and group folders.
  std::filesystem::create_directories(dir.path("plugin/Content/IRs/Reverb/Halls"));
  Audio ir;
  ir.sampleRate = 48000.0;
  ir.channels = {std::vector<float>(4800, 0.0f)};
  // A short decaying response of 0.1 s. The envelope falls to about 0.37 after 800 samples and to
  // about 0.0025 at the end. Each seventh sample, starting with the first, is negative and larger.
  for (size_t i = 0; i < 4800; ++i)
    ir.channels[0][i] = std::exp(-float(i) / 800.0f) * ((i % 7) ? 0.3f : -0.5f);
  writeAudioFile(dir.path("plugin/Content/IRs/Reverb/Halls/Little Hall.wav"), ir);
  const std::string in = dir.path("in.wav");
  writeAudioFile(in, makeDemoInput(48000.0, 0.2));
  const ToolRun run = runTool(dir, {"render", in, dir.path("out.wav"), "--library", dir.path("plugin"),
                                    "--set", "A Category=Reverb", "--wait", "2"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The count of 1 shows that the scan covered this folder and found just the file written above.
  EXPECT_NE(run.err.find("IR library " + dir.path("plugin/Content/IRs") + " (1 files)"), std::string::npos)
      << run.err;
}

TEST(CommandLine, DemoWritesOneFilePerProgramAndAComparison) {
  TempFolder dir;
  const ToolRun run = runTool(dir, {"demo", "--out", dir.path("demo"), "--seconds", "0.5", "--wait", "0"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // A stem is the program's number and its name in lower case with dashes, so program 3, Tape Lab,
  // becomes 3-tape-lab.
  const char* const programs[] = {"0-neo-tokyo", "1-tessary-cab",    "2-psychic-swell",
                                  "3-tape-lab",  "4-satellite-gate", "5-pipe-dreams"};
  const Audio input = readAudioFile(dir.path("demo/input.wav"));
  // Half a second at 48000 Hz is 24000 frames, so this checks both --seconds and the rate demo
  // uses by default.
  EXPECT_EQ(input.frames(), 24000u);
  for (const char* stem : programs) {
    const Audio output = readAudioFile(dir.path("demo/") + stem + ".wav");
    EXPECT_EQ(output.channels.size(), 2u) << stem;
    // An output may be longer than the input, as the effect can ring on, but must not cut it
    // short.
    EXPECT_GE(output.frames(), input.frames()) << stem;
    EXPECT_NE(run.out.find(std::string("demo/") + stem + ".wav"), std::string::npos) << stem;
  }
  const std::string page = readFile(dir.path("demo/demo.svg"));
  // Searching backwards from position 0 can only match at the very start, so this tests what the
  // page begins with. The closing tag below shows that it was written to its end.
  EXPECT_EQ(page.rfind("<?xml", 0), 0u);
  EXPECT_NE(page.find("</svg>"), std::string::npos);
  for (const char* name : {"Neo Tokyo", "Pipe Dreams", "Dry input", "RT60"}) {
    EXPECT_NE(page.find(name), std::string::npos) << name;
  }
}

TEST(CommandLine, ImpulseResponseAndBench) {
  TempFolder dir;
  ToolRun run = runTool(
      dir, {"ir", dir.path("ir.wav"), "--plot", dir.path("ir.svg"), "--wait", "0", "--rate", "44100"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Audio ir = readAudioFile(dir.path("ir.wav"));
  // The rate has to reach the written file, not only the plug-in.
  EXPECT_EQ(ir.sampleRate, 44100.0);
  EXPECT_EQ(ir.channels.size(), 2u);
  EXPECT_NE(run.out.find("T30"), std::string::npos);
  EXPECT_NE(run.out.find("RT60"), std::string::npos);
  EXPECT_NE(readFile(dir.path("ir.svg")).find("Energy decay"), std::string::npos);

  // The echo effect loses 6 dB every 0.1 s: 60 dB in a second, read off a staircase.
  run = runTool(dir, {"ir", dir.path("echo.wav"), "--plugin", ECHO_EFFECT_PATH});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const size_t at = run.out.find("RT60 ");
  // Must stop the test on failure: npos + 5 wraps round to 4, and the number would be read from an
  // unrelated place.
  ASSERT_NE(at, std::string::npos) << run.out;
  // The 5 skips the label and its space, and stod stops at the first character that is not part of
  // the number. Halving is 6.02 dB, so 60 dB takes about 9.97 echoes of 0.1 s, close to 1.0 s. The
  // tolerance leaves room for the steps in the curve.
  EXPECT_NEAR(std::stod(run.out.substr(at + 5)), 1.0, 0.06) << run.out;

  run = runTool(dir, {"bench", "--seconds", "0.5", "--block", "256", "--wait", "0"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The speed depends on the machine, so only the label is checked, and below it that the block
  // size was taken over.
  EXPECT_NE(run.out.find("real-time factor"), std::string::npos);
  EXPECT_NE(run.out.find("block 256"), std::string::npos);
}

}  // namespace
}  // namespace tessary
