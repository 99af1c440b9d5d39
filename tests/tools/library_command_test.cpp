// `tessary library` on a real folder tree: one line per kind of file, what the
// rules leave out, and the exit codes of --check.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "tests/support/temp_folder.h"
#include "tests/support/wav_bytes.h"
#include "tests/tools/tool_runner.h"
#include "tools/commands/text_width.h"

namespace tessary {
namespace {

using test::runTool;
using testing::Bytes;
using testing::TempFolder;
namespace fs = std::filesystem;

// A WAVE image of `frames` frames, silent but for a first sample of about
// half scale (its most significant byte 0x40 or, as float, 0.5).
Bytes waveImage(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                std::size_t frames, bool silent = false) {
  // The product starts from the size_t `frames` and is divided last, so 88200 frames of mono
  // 24-bit give 264600 bytes. Zero frames give an empty vector, which the guard below keeps from
  // being indexed.
  Bytes data(frames * channels * bits / 8, 0);
  if (!silent && !data.empty()) {
    // WAVE samples are little-endian, so the most significant byte of the first sample is its last
    // one: index 3 of a 32-bit float (0x3F000000 is 0.5), or bits / 8 - 1, which is 2 for 24-bit.
    if (tag == 3 && bits == 32) {
      data[3] = 0x3F;  // 0.5f
    } else {
      data[bits / 8 - 1] = 0x40;
    }
  }
  return testing::riffImage({testing::fmtChunk(tag, channels, rate, bits), {"data", data}});
}

// Makes the missing parent folders first, so a test can name a deep path directly, and replaces a
// file that exists. Empty `bytes` leave a file of length zero. The stream is a temporary, so the
// file is closed before the tool is run.
void write(const std::string& path, const Bytes& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The line of the report that holds `needle`, or empty.
std::string lineWith(const std::string& text, const std::string& needle) {
  // The first match wins, so a needle must be specific enough to miss earlier lines. The empty
  // result for no match makes a later find() of an expected text return npos, so a missing line
  // fails the test like a wrong one.
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(needle) != std::string::npos) return line;
  }
  return {};
}

// Members initialise in declaration order and each path is built from the one before, so `dir`
// must stay first. They are only names: no folder exists until write() creates it. `pack` lies
// three levels below `irs`, as category, type and pack.
class LibraryCommand : public ::testing::Test {
 protected:
  TempFolder dir;
  const std::string plugin = dir.path("Plug");
  const std::string irs = plugin + "/Content/IRs";
  const std::string pack = irs + "/Reverb/Halls/MyPack";
};

TEST_F(LibraryCommand, ReportsEveryKindOfFileAsThePluginWillPlayIt) {
  // A valid WAVE image whose container id (bytes 0 to 3) and form type (bytes 8 to 11) are
  // overwritten, so that only the signature contradicts the .wav name.
  Bytes aiff = waveImage(1, 1, 44100, 16, 64);
  std::memcpy(aiff.data(), "FORM", 4);
  std::memcpy(aiff.data() + 8, "AIFF", 4);
  const struct {
    const char* file;
    Bytes bytes;
    const char* line;  // what the file's line says after its id
  } cases[] = {
      {"Big Hall.wav", waveImage(1, 1, 44100, 24, 88200), "plays   24-bit integer, 44100 Hz, mono, 2.00 s"},
      {"Small Room.wav", waveImage(1, 2, 96000, 16, 48000),
       "plays   16-bit integer, 96000 Hz, stereo, 0.50 s"},
      {"Quad.wav", waveImage(3, 4, 48000, 32, 24000),
       "plays   32-bit float, 48000 Hz, 4 channels (folded to stereo), 0.50 s"},
      {"Long.wav", waveImage(1, 1, 8000, 8, 64000),
       "plays   8-bit integer, 8000 Hz, mono, 6.00 s (cut from 8.00 s)"},
      {"Double.wav", waveImage(3, 2, 48000, 64, 100),
       "SILENT  unsupported sample format 64-bit float (the plug-in reads 8 to 32-bit integer and "
       "32-bit float); convert to 32-bit float or 24-bit PCM (64-bit float, 48000 Hz, stereo)"},
      {"Renamed.wav", aiff,
       "SILENT  not a WAVE file: it is an AIFF file with a .wav name; convert to a WAVE file"},
      {"Empty.wav", {}, "SILENT  no audio data: the file is empty (0 bytes)"},
      {"Zero.wav", waveImage(1, 1, 48000, 16, 100, true), "SILENT  every sample is zero"},
      {"Cut.wav", testing::riffImage({testing::fmtChunk(1, 1, 48000, 16), {"LIST", Bytes(4, 0)}}),
       "SILENT  no audio data: the file ends before its data chunk"},
  };
  for (const auto& c : cases) write(pack + "/" + c.file, c.bytes);
  // A plain blocking open of a FIFO that has no writer would hang, so this entry also shows that
  // the tool reports a FIFO without waiting on it.
  ASSERT_EQ(::mkfifo((pack + "/Pipe.wav").c_str(), 0600), 0);
  // The link's own name ends in .wav, but the report must describe what it leads to: a device
  // here, and nothing at all for the next link.
  fs::create_symlink("/dev/null", pack + "/Device.wav");
  fs::create_symlink(pack + "/nowhere", pack + "/Gone.wav");

  const test::ToolRun run = runTool(dir, {"library", plugin});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("library folder  " + irs + "\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Reverb / Halls / MyPack\n"), std::string::npos) << run.out;
  for (const auto& c : cases) {
    const std::string id = std::string("Reverb/Halls/MyPack/") + c.file;
    // The space after the id marks its end in the line, so an id that merely starts the same way
    // does not match.
    EXPECT_NE(lineWith(run.out, id + " ").find(c.line), std::string::npos) << c.file << "\n" << run.out;
  }
  EXPECT_NE(lineWith(run.out, "Pipe.wav").find("SILENT  a FIFO (named pipe), not a file"), std::string::npos);
  EXPECT_NE(lineWith(run.out, "Device.wav").find("SILENT  a device, not a file"), std::string::npos);
  EXPECT_NE(lineWith(run.out, "Gone.wav").find("SILENT  a link to a file that is not there"),
            std::string::npos);
  EXPECT_NE(lineWith(run.out, "builtin:Neo Hall").find("Neo Hall"), std::string::npos);
  // Nine table cases and the three special files make 12. The first four cases play; the other
  // five and the three special ones are silent. A new case changes these totals as well.
  EXPECT_NE(run.out.find("24 entries (12 built-in, 12 files): 4 files play, 8 silent\n"), std::string::npos)
      << run.out;
}

TEST_F(LibraryCommand, AllListsWhatTheRulesLeaveOutAndWhy) {
  const Bytes good = waveImage(1, 1, 48000, 16, 100);
  write(pack + "/Hall.wav", good);
  // Holds the same WAVE bytes as Hall.wav, so it is left out for its name alone.
  write(pack + "/Aiff.aif", good);
  write(pack + "/.hidden.wav", good);
  write(pack + "/notes.txt", {});
  write(irs + "/Loose.wav", good);
  write(irs + "/Stuff/x.wav", good);
  write(irs + "/Built-in/y.wav", good);
  write(pack + "/1/2/3/4/5/6/7/8/Deep.wav", good);  // eight levels below the pack: read
  // One level too many. The report names the folder `9/` where reading stops, not the file inside
  // it.
  write(pack + "/1/2/3/4/5/6/7/8/9/Deeper.wav", good);
  // Points to a folder that contains the link itself, so following it would lead round in a
  // circle. It must show up as one item left out.
  fs::create_symlink(irs + "/Reverb", pack + "/Back");

  // Items are relative to the library folder, and folders end in a slash. Each row is one item in
  // the count of 8 checked below.
  const struct {
    const char* item;
    const char* reason;
  } cases[] = {
      {"Reverb/Halls/MyPack/Aiff.aif", "not a .wav name: convert to WAVE and name it .wav"},
      {"Reverb/Halls/MyPack/.hidden.wav", "hidden name (starts with \".\"): never read"},
      {"Reverb/Halls/MyPack/notes.txt", "not a .wav name: only .wav files are read"},
      {"Loose.wav", "lies in the library folder itself: move it into a category folder"},
      {"Stuff/", "not a category folder: name it one of Reverb, Delay, FX"},
      {"Built-in/", "\"Built-in\" holds only the plug-in's own IRs"},
      {"Reverb/Halls/MyPack/1/2/3/4/5/6/7/8/9/", "too deep: more than 8 folder levels below its pack"},
      {"Reverb/Halls/MyPack/Back/", "a link back to a folder above it"},
  };
  const test::ToolRun all = runTool(dir, {"library", irs, "--all"});
  ASSERT_EQ(all.exitCode, 0) << all.err;
  for (const auto& c : cases) {
    // The two spaces in front tie the item to the start of its column, so `Loose.wav` or `Stuff/`
    // cannot match in the middle of a longer path.
    EXPECT_NE(lineWith(all.out, std::string("  ") + c.item + " ").find(c.reason), std::string::npos)
        << c.item << "\n"
        << all.out;
  }
  EXPECT_NE(lineWith(all.out, "Reverb/Halls/MyPack/1/2/3/4/5/6/7/8/Deep.wav").find("plays"),
            std::string::npos)
      << all.out;
  // The two files are Hall.wav and Deep.wav, the only ones that no rule leaves out.
  EXPECT_NE(all.out.find("14 entries (12 built-in, 2 files): 2 files play, 0 silent; 8 items on "
                         "disk not offered\n"),
            std::string::npos)
      << all.out;

  // Without --all the items themselves stay out of the report, and only their number and a hint at
  // the option remain.
  const test::ToolRun brief = runTool(dir, {"library", irs});
  EXPECT_EQ(lineWith(brief.out, "Aiff.aif"), "");
  EXPECT_NE(brief.out.find("8 items on disk not offered (--all lists them)"), std::string::npos);
}

TEST_F(LibraryCommand, ColumnsLineUpWhateverLettersTheNamesHold) {
  const Bytes good = waveImage(1, 1, 48000, 16, 100);
  write(pack + "/Room.wav", good);
  // Run while the pack holds a single file, which also pins the singular wording of the summary.
  test::ToolRun run = runTool(dir, {"library", irs});
  EXPECT_NE(run.out.find("13 entries (12 built-in, 1 file): 1 file plays, 0 silent\n"), std::string::npos)
      << run.out;

  // Byte count and width differ in each name: a precomposed accent (5 bytes, 4 columns), a
  // combining accent (11 bytes, 9 columns) and two wide characters (6 bytes, 4 columns).
  const char* const names[] = {"Caf\xC3\xA9", "Cafe\xCC\x81 Nord", "\xE6\x9D\xB1\xE4\xBA\xAC"};
  for (const char* name : names) write(pack + "/" + name + ".wav", good);
  run = runTool(dir, {"library", irs});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Each id starts in the same terminal column as Room's.
  const std::string room = lineWith(run.out, "  Room ");
  // A byte offset that serves as a column number, which holds as long as the text before the id on
  // Room's line is plain ASCII.
  const std::size_t column = room.find("Reverb/");
  ASSERT_NE(column, std::string::npos) << run.out;
  for (const char* name : names) {
    const std::string line = lineWith(run.out, std::string("  ") + name + " ");
    const std::size_t at = line.find("Reverb/");
    ASSERT_NE(at, std::string::npos) << name << "\n" << run.out;
    // Here the byte offset `at` is no column number, so the text before the id is measured by its
    // display width.
    EXPECT_EQ(displayWidth(line.substr(0, at)), column) << run.out;
  }
}

// Run as root, the tool reads every folder whatever its permissions; without
// the capabilities that override them it meets them as a host's user does.
// Empty when permissions bind already; none when they cannot be made to.
std::optional<std::vector<std::string>> asAnOrdinaryUser() {
  // An empty wrapper means that the tool is started directly.
  if (::geteuid() != 0) return std::vector<std::string>{};
  // Either capability alone lets root read and search any folder, so both go. Once they are out of
  // the bounding set, the program that setpriv starts cannot regain them. The user is still root
  // and owns the test's folders, so their owner bits now apply.
  const std::vector<std::string> wrapper = {"setpriv", "--bounding-set=-dac_override,-dac_read_search"};
  // Tries the wrapper on `true` first. A missing setpriv and a refused one both give a non-zero
  // status, and the test is then skipped instead of failing.
  if (std::system("setpriv --bounding-set=-dac_override,-dac_read_search true >/dev/null 2>&1") != 0) {
    return std::nullopt;
  }
  return wrapper;
}

TEST_F(LibraryCommand, AllNamesFoldersThatCannotBeReadOncePerCause) {
  const std::optional<std::vector<std::string>> wrapper = asAnOrdinaryUser();
  // The skip returns before any folder is locked, and past it `*wrapper` holds a value.
  if (!wrapper) GTEST_SKIP() << "running as root, and setpriv cannot drop the permission override";
  const Bytes good = waveImage(1, 1, 48000, 16, 100);
  const std::string halls = irs + "/Reverb/Halls";
  write(halls + "/Open/Hall.wav", good);
  write(halls + "/Locked/Hall.wav", good);
  write(halls + "/Locked/Inner/Hall.wav", good);
  write(halls + "/Listed/Room.wav", good);
  write(halls + "/Listed/Inner/Hall.wav", good);
  // Permissions change only after all files are written, since write() could not get into these
  // folders afterwards.
  ASSERT_EQ(::chmod((halls + "/Locked").c_str(), 0), 0);
  ASSERT_EQ(::chmod((halls + "/Listed").c_str(), 0644), 0);  // readable, not searchable
  // Reopens both folders when the test body ends, also when an ASSERT below returns early. As a
  // local it goes before the fixture's `dir`, so the tree can be listed and emptied again by then.
  struct Restore {
    std::string halls;
    ~Restore() {
      ::chmod((halls + "/Locked").c_str(), 0755);
      ::chmod((halls + "/Listed").c_str(), 0755);
    }
  } restore{halls};

  const test::ToolRun all = runTool(dir, {"library", irs, "--all"}, *wrapper);
  ASSERT_EQ(all.exitCode, 0) << all.err;
  EXPECT_NE(lineWith(all.out, "  Reverb/Halls/Locked/ ").find("cannot be read (permission denied)"),
            std::string::npos)
      << all.out;
  EXPECT_NE(lineWith(all.out, "  Reverb/Halls/Listed/ ").find("no search permission"), std::string::npos)
      << all.out;
  // The folders below are not named again: their parents are the cause.
  EXPECT_EQ(lineWith(all.out, "Inner"), "") << all.out;
  // A file in the folder that lists but cannot be searched is offered, and silent.
  EXPECT_NE(lineWith(all.out, "Reverb/Halls/Listed/Room.wav").find("SILENT"), std::string::npos) << all.out;
  // The two are Locked and Listed. Their Inner folders are not counted, and Room.wav counts as a
  // silent entry instead.
  EXPECT_NE(all.out.find("2 items on disk not offered (2 folders cannot be read)\n"), std::string::npos)
      << all.out;

  const test::ToolRun brief = runTool(dir, {"library", irs}, *wrapper);
  EXPECT_NE(brief.out.find("(2 folders cannot be read; --all lists them)"), std::string::npos) << brief.out;
}

TEST_F(LibraryCommand, CheckFailsOnlyWhenAFileWillBeSilent) {
  write(pack + "/Hall.wav", waveImage(1, 1, 48000, 16, 100));
  write(pack + "/Room.wav", waveImage(3, 1, 48000, 32, 100));
  write(pack + "/Aiff.aif", {});  // not offered, so not silent either
  // Must run before Double.wav is added below, as that file turns the same command's exit code to
  // 1.
  EXPECT_EQ(runTool(dir, {"library", "--check", plugin}).exitCode, 0);
  // The same folder named by --library, as MPC_PLUGIN_FOLDER would name it.
  const test::ToolRun byOption = runTool(dir, {"library", "--check", "--library", plugin});
  EXPECT_EQ(byOption.exitCode, 0);
  EXPECT_NE(byOption.out.find("library folder  " + irs + "\n"), std::string::npos) << byOption.out;

  write(pack + "/Double.wav", waveImage(3, 1, 48000, 64, 100));
  EXPECT_EQ(runTool(dir, {"library", "--check", plugin}).exitCode, 1);
  EXPECT_EQ(runTool(dir, {"library", plugin}).exitCode, 0);  // without --check it only reports

  // A folder that cannot be opened gives exit code 1 too, so only the message on the error stream
  // tells it from a silent file.
  const test::ToolRun missing = runTool(dir, {"library", "--check", dir.path("nowhere")});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("cannot open library folder"), std::string::npos) << missing.err;
}

}  // namespace
}  // namespace tessary
