// A library folder as users leave it: corrupt, truncated, empty and lying
// WAVE files, things that are not files, symbolic-link loops, tens of
// thousands of files, names with spaces, UTF-8 and bytes above 0x7F. The scan
// finishes, bad files give silent slots, good ones still play, and an instance
// closed in the middle of the scan closes.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "tests/reliability/reliability.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wav_bytes.h"

namespace tessary::test {
namespace {

using tessary::testing::Bytes;
using tessary::testing::Chunk;

// A short decaying stereo noise burst at 48 kHz.
Bytes goodWav(std::uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
  std::vector<std::vector<float>> channels(2, std::vector<float>(2400));
  for (auto& channel : channels)
    for (std::size_t i = 0; i < channel.size(); ++i)
      channel[i] = sample(random) * std::exp(-4.0f * static_cast<float>(i) / 2400.0f);
  return tessary::testing::floatWav(channels, 48000);
}

Bytes randomBytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

enum class Kind { Plays, Silent };

// One entry of the abused pack: its file name, how it is made, what it gives.
struct Entry {
  std::string file;
  Kind kind;
};

constexpr const char* kPack = "Content/IRs/Reverb/Abuse/Pack/";
constexpr const char* kManyPack = "Content/IRs/Misc/Many/Pack/";

int manyFiles() { return scaled(50000, 2000); }

// The library of this program, made before the first instance (the base
// folder is fixed once per process).
struct AbusedLibrary {
  AbusedLibrary() {
    const auto at = [&](const std::string& name) { return tree.path(kPack + name); };
    tree.folder(kPack);
    const Bytes good = goodWav(1);
    const Bytes pcm = tessary::testing::riffImage(
        {tessary::testing::fmtChunk(1, 2, 48000, 16), {"data", randomBytes(4000, 2)}});
    const auto write = [&](const std::string& name, Kind kind, const Bytes& bytes) {
      tessary::testing::writeBytes(at(name), bytes);
      entries.push_back({name, kind});
    };
    write("good.wav", Kind::Plays, good);
    write("name with  spaces.wav", Kind::Plays, goodWav(3));
    write("Hall\xc3\xa9 \xce\xa9mega.wav", Kind::Plays, goodWav(4));  // UTF-8
    write("\xff\xfe\x80 high.wav", Kind::Plays, goodWav(5));          // not UTF-8 at all
    write("UPPER.WAV", Kind::Plays, goodWav(6));
    // Decoded as far as whole frames reach.
    write("truncated.wav", Kind::Plays, Bytes(pcm.begin(), pcm.begin() + 1001));
    write("corrupt.wav", Kind::Silent, randomBytes(5000, 7));
    write("empty.wav", Kind::Silent, {});
    write("riff only.wav", Kind::Silent, Bytes{'R', 'I', 'F', 'F'});
    write("text.wav", Kind::Silent, Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
    // Sizes that claim gigabytes.
    write("huge header.wav", Kind::Silent,
          tessary::testing::riffImage(
              {Chunk("fmt ", tessary::testing::fmtPayload(1, 2, 48000, 16), 0xFFFFFFF0u),
               {"data", randomBytes(64, 8)}}));
    write("huge data.wav", Kind::Silent,
          tessary::testing::riffImage(
              {tessary::testing::fmtChunk(1, 2, 48000, 16), Chunk("data", Bytes(2), 0xFFFFFFFFu)}));
    write("no channels.wav", Kind::Silent,
          tessary::testing::riffImage(
              {tessary::testing::fmtChunk(1, 0, 48000, 16), {"data", randomBytes(64, 9)}}));
    write("rate zero.wav", Kind::Silent,
          tessary::testing::riffImage(
              {tessary::testing::fmtChunk(1, 2, 0, 16), {"data", randomBytes(64, 10)}}));
    write("data first.wav", Kind::Silent,
          tessary::testing::riffImage(
              {{"data", randomBytes(64, 11)}, tessary::testing::fmtChunk(1, 2, 48000, 16)}));
    // Names that are IR files but no regular files.
    tree.link(std::string(kPack) + "dangling.wav", "nowhere.wav");
    entries.push_back({"dangling.wav", Kind::Silent});
    tree.link(std::string(kPack) + "loop a.wav", "loop b.wav");
    tree.link(std::string(kPack) + "loop b.wav", "loop a.wav");
    entries.push_back({"loop a.wav", Kind::Silent});
    entries.push_back({"loop b.wav", Kind::Silent});
    tree.link(std::string(kPack) + "zeros.wav", "/dev/zero");
    entries.push_back({"zeros.wav", Kind::Silent});
    if (::mkfifo(at("fifo.wav").c_str(), 0600) == 0) entries.push_back({"fifo.wav", Kind::Silent});
    // Folder loops: a pack into itself; in a type of their own, a pack up to
    // the library root and a pack back to its type; a category that is the root.
    tree.link(std::string(kPack) + "self", ".");
    tree.link("Content/IRs/Reverb/Loops/Pack/up", "../../..");
    tree.link("Content/IRs/Reverb/Loops/Back", "..");
    tree.link("Content/IRs/Places", ".");

    tree.folder(kManyPack);
    for (int i = 0; i < manyFiles(); ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "f%05d.wav", i);
      // Every tenth file plays; the others are empty.
      tessary::testing::writeBytes(tree.path(std::string(kManyPack) + name), i % 10 == 0 ? good : Bytes{});
    }
    ::setenv("MPC_PLUGIN_FOLDER", tree.root().c_str(), 1);
  }
  tessary::testing::TempFolder tree;
  std::vector<Entry> entries;
};

const AbusedLibrary& library() {
  static const AbusedLibrary instance;
  return instance;
}

// The display name of an entry: its file name without ".wav", cut as the host sees it.
std::string displayName(const std::string& file) {
  std::string name = file.substr(0, file.size() - 4);
  if (name.size() > 30) name = name.substr(0, 29) + "~";
  return name;
}

class LibraryAbuse : public ::testing::Test {
 protected:
  void SetUp() override {
    library();
    host = std::make_unique<TestHost>();
    ASSERT_TRUE(host->loaded()) << host->loadError();
    ASSERT_TRUE(waitUntil([&] { return libraryScanned(*host); })) << "the scan never finished";
    host->setSampleRate(48000.0f);
    host->setParameter(kParamMix, 1.0f);
    for (int s = 1; s < kSlotCount; ++s) host->setParameter(slotParam(s, kSlotOn), 0.0f);
    host->resume();
  }

  // Slot A on entry `k` of `count` in category `category`, its first type
  // and its first pack.
  void select(int category, int k, int count) {
    host->setParameter(slotParam(0, kSlotCategory), categoryValue(category));
    host->setParameter(slotParam(0, kSlotType), 0.0f);
    host->setParameter(slotParam(0, kSlotPack), 0.0f);
    host->setParameter(slotParam(0, kSlotIr),
                       count < 2 ? 0.0f : static_cast<float>(k) / static_cast<float>(count - 1));
  }

  // Waits until slot A plays (some wet signal) or falls silent, as asked, and
  // returns the response that showed it; the last one tried when it never did.
  StereoBuffer responseOnceSlotA(bool plays) {
    StereoBuffer response;
    const bool reached = waitUntil([&] {
      std::this_thread::sleep_for(settleSpacing());
      response = currentResponse(*host);
      return (peakOf(response.left) + peakOf(response.right) > 0.0f) == plays;
    });
    EXPECT_TRUE(reached) << (plays ? "slot A never played" : "slot A never fell silent");
    return response;
  }

  std::unique_ptr<TestHost> host;
};

TEST_F(LibraryAbuse, BadFilesGiveSilentSlotsAndGoodOnesPlay) {
  const std::vector<Entry>& entries = library().entries;
  const int count = static_cast<int>(entries.size());
  // The pack lists every entry, in an order of its own: find each by name.
  std::vector<std::string> shown;
  for (int k = 0; k < count; ++k) {
    select(1, k, count);
    shown.push_back(host->paramDisplay(slotParam(0, kSlotIr)));
  }
  int goodIndex = -1;
  for (int k = 0; k < count; ++k)
    if (shown[static_cast<std::size_t>(k)] == "good") goodIndex = k;
  ASSERT_GE(goodIndex, 0) << "good.wav is not in the pack: " << ::testing::PrintToString(shown);

  for (const Entry& entry : entries) {
    SCOPED_TRACE(entry.file);
    const auto position = std::find(shown.begin(), shown.end(), displayName(entry.file));
    ASSERT_NE(position, shown.end()) << "not listed";
    const int k = static_cast<int>(position - shown.begin());
    // From a playing slot to the entry, so that the change shows either way.
    select(1, goodIndex, count);
    responseOnceSlotA(true);
    select(1, k, count);
    const bool plays = entry.kind == Kind::Plays;
    const StereoBuffer response = responseOnceSlotA(plays);
    ASSERT_TRUE(saneOutput(response));
    if (plays) {
      EXPECT_GT(peakOf(response.left) + peakOf(response.right), 0.0f) << "a good file is silent";
    } else {
      EXPECT_EQ(peakOf(response.left) + peakOf(response.right), 0.0f) << "a bad file makes sound";
    }
  }
}

TEST_F(LibraryAbuse, TensOfThousandsOfFilesAreListedAndPlay) {
  const int count = manyFiles();
  select(10, 0, count);
  EXPECT_EQ(host->paramDisplay(slotParam(0, kSlotIr)), "f00000");
  select(10, count - 1, count);
  char last[32];
  std::snprintf(last, sizeof last, "f%05d", count - 1);
  EXPECT_EQ(host->paramDisplay(slotParam(0, kSlotIr)), last);
  // Entry 10 plays, entry 11 is an empty file.
  select(10, 10, count);
  EXPECT_EQ(host->paramDisplay(slotParam(0, kSlotIr)), "f00010");
  EXPECT_GT(peakOf(responseOnceSlotA(true).left), 0.0f);
  select(10, 11, count);
  EXPECT_EQ(peakOf(responseOnceSlotA(false).left), 0.0f);
}

TEST_F(LibraryAbuse, OddNamesSurviveASavedState) {
  const std::vector<Entry>& entries = library().entries;
  const int count = static_cast<int>(entries.size());
  const std::string wanted = displayName("Hall\xc3\xa9 \xce\xa9mega.wav");
  int k = 0;
  for (; k < count; ++k) {
    select(1, k, count);
    if (host->paramDisplay(slotParam(0, kSlotIr)) == wanted) break;
  }
  ASSERT_LT(k, count);
  const std::vector<std::uint8_t> state = host->chunk();

  TestHost other;
  ASSERT_TRUE(other.loaded());
  ASSERT_TRUE(waitUntil([&] { return libraryScanned(other); }));
  ASSERT_TRUE(other.setChunk(state));
  ASSERT_TRUE(waitUntil([&] { return other.paramDisplay(slotParam(0, kSlotIr)) == wanted; }));
}

// Closing while the worker still lists tens of thousands of files waits for
// the scan and returns; nothing is left running.
TEST(LibraryScan, CloseDuringTheScan) {
  library();
  const int rounds = scaled(5, 2);
  for (int round = 0; round < rounds; ++round) {
    TestHost host;
    ASSERT_TRUE(host.loaded());
    const bool scanning = !libraryScanned(host);
    const auto start = std::chrono::steady_clock::now();
    host.close();
    EXPECT_LT(std::chrono::steady_clock::now() - start, kWorkerTimeout);
    if (round == 0) RecordProperty("closedWhileScanning", scanning ? "yes" : "no");
  }
}

}  // namespace
}  // namespace tessary::test
