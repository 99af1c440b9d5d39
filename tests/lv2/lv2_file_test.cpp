// The slots' file property through patch messages, the LV2 state with its
// files, and run's real-time promise, against a library made for the test.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "lv2/uris.h"
#include "tests/lv2/lv2_fixture.h"
#include "tests/support/rt_probe.h"
#include "tests/support/temp_folder.h"

namespace tessary::test {
namespace {

constexpr double kRate = 48000.0;
// Serves both as the file's path below Content/IRs and as the library id that the saved state must
// hold.
constexpr const char* kLibraryId = "Reverb/Halls/Concert/Hall.wav";

// One tree for the whole process: the plug-in reads its folder once.
struct Files {
  testing::TempFolder tree;
  std::string inLibrary;
  std::string outside;  // the same samples as inLibrary, elsewhere
  std::string notWave;
  std::string missing;
  std::string empty;
  std::string fifo;
  std::string folder;
  std::string loop;

  Files() {
    const StereoBuffer ir = decayingNoise(3, 900.0f);
    const std::vector<float>&left = ir.left, &right = ir.right;
    inLibrary = tree.file(std::string("plugin/Content/IRs/") + kLibraryId);
    writeFloatWav(inLibrary, 48000, left, right);
    outside = tree.file("project/Room.wav");
    writeFloatWav(outside, 48000, left, right);
    notWave = tree.file("project/notes.wav");
    std::ofstream(notWave) << "not a RIFF file at all";
    missing = tree.path("project/missing.wav");
    empty = tree.file("project/empty.wav");
    // The tree only supplies the path; mkfifo makes the node. Opening a FIFO for reading normally
    // waits for a writer, so a slot has to refuse it by its type.
    fifo = tree.path("project/fifo.wav");
    ::mkfifo(fifo.c_str(), 0600);
    folder = tree.folder("project/folder.wav");
    // The link names itself, so following it never reaches a file and the system gives up with an
    // error.
    loop = tree.link("project/loop.wav", "loop.wav");
    // Must be set before the plug-in first looks up its folder, so each test calls files() before
    // it makes a host.
    setenv("MPC_PLUGIN_FOLDER", tree.path("plugin").c_str(), 1);
  }
};

Files& files() {
  static Files instance;
  return instance;
}

constexpr float kFileSource = 12.0f;

TEST(Lv2Files, AFileAnywhereSoundsAsTheVstWithThatFileInItsLibrary) {
  const Files& f = files();
  const StereoBuffer input = faceTestSignal(16384);

  // The VST output is the reference: it plays the library's Hall, while the LV2 instance gets the
  // same samples from a path outside the library. Both take the same input with the same block
  // size of 256, so the outputs can be compared sample by sample.
  TestHost vst;
  ASSERT_TRUE(vst.loaded());
  vst.setSampleRate(static_cast<float>(kRate));
  vst.setParameter(slotParam(0, kSlotCategory), categoryValue(1));
  vst.setParameter(slotParam(0, kSlotIr), 0.0f);
  vst.setParameter(kParamMix, 1.0f);
  vst.resume();
  ASSERT_TRUE(libraryScanned(vst));
  ASSERT_EQ(vst.paramDisplay(slotParam(0, kSlotIr)), "Hall");
  const StereoBuffer expected = vst.process(input, 256);

  Lv2Host lv2(kRate);
  ASSERT_TRUE(lv2.loaded()) << lv2.loadError();
  lv2.setControl("a_source", kFileSource);
  // The LV2 port counts in percent: 100 here matches the 1.0 given to the VST parameter above.
  lv2.setControl("mix", 100.0f);
  lv2.activate();
  const auto notices = chooseFile(lv2, 0, f.outside);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].path, f.outside);
  restart(lv2);
  const StereoBuffer got = lv2.process(input, 256);
  EXPECT_EQ(firstDifference(got, expected), std::string::npos);
  // Two silent outputs would also be equal, so the result must be audible as well.
  EXPECT_TRUE(heardFromFirstBlock(got));
}

TEST(Lv2Files, PatchMessagesAnswerWithTheFileTheSlotPlays) {
  const Files& f = files();
  Lv2Host host(kRate);
  ASSERT_TRUE(host.loaded()) << host.loadError();
  host.activate();
  struct Case {
    const char* what;
    std::string sent;
    std::string answered;
  };
  // The cases run in order on one slot, and each starts from the file the last one left. The
  // missing file and the text file are answered with f.outside only because the first case put it
  // there.
  const Case cases[] = {
      {"a file outside the library", f.outside, f.outside},
      {"a missing file keeps it", f.missing, f.outside},
      {"a file that is no WAVE keeps it", f.notWave, f.outside},
      {"a library file", f.inLibrary, f.inLibrary},
      {"an empty path clears it", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto notices = chooseFile(host, 1, c.sent);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].slot, 1);
    EXPECT_EQ(notices[0].path, c.answered);
  }
  // A Get asks for every slot's file.
  host.sendGet();
  // Slot B has just been cleared, yet it is counted too: a slot without a file still sends a
  // notice.
  host.process(silence(kEngineBlock), kEngineBlock);
  EXPECT_EQ(host.takeNotices().size(), static_cast<std::size_t>(kSlotCount));
}

// Plays slot A alone from a file chosen by path, at Mix 100.
void soloSlotA(Lv2Host& host) {
  host.setControl("a_source", kFileSource);
  host.setControl("mix", 100.0f);
  // Leaves slot A as the only slot playing, so that losing its file is heard as silence.
  for (const char* off : {"b_on", "c_on", "d_on"}) host.setControl(off, 0.0f);
  host.activate();
}

TEST(Lv2State, RestoresTheFileByLibraryIdAndPathAndIsHeardAlike) {
  const Files& f = files();
  const StereoBuffer input = faceTestSignal(8192);
  Lv2Host first(kRate);
  ASSERT_TRUE(first.loaded()) << first.loadError();
  soloSlotA(first);
  ASSERT_EQ(chooseFile(first, 0, f.inLibrary).at(0).path, f.inLibrary);
  restart(first);
  const Lv2State state = first.save(f.tree.root());
  const StereoBuffer expected = first.process(input, 128);
  ASSERT_TRUE(heardFromFirstBlock(expected));

  // The path is kept relative to the project's folder, and the library id beside it.
  ASSERT_TRUE(state.count(lv2::kSlotFileUris[0]));
  const auto& stored = state.at(lv2::kSlotFileUris[0]).bytes;
  EXPECT_EQ(std::string(stored.begin(), stored.end() - 1), "plugin/Content/IRs/" + std::string(kLibraryId));
  const auto& id = state.at(lv2::kStateFileIdUris[0]).bytes;
  EXPECT_EQ(std::string(id.begin(), id.end() - 1), kLibraryId);

  struct Case {
    const char* what;
    bool keepId;
    bool keepPath;
    bool heard;
  };
  for (const Case c :
       {Case{"as saved", true, true, true}, Case{"path gone, id finds it", true, false, true},
        Case{"id gone, path finds it", false, true, true}, Case{"neither", false, false, false}}) {
    SCOPED_TRACE(c.what);
    Lv2State edited = state;
    if (!c.keepId) edited.erase(lv2::kStateFileIdUris[0]);
    if (!c.keepPath) {
      // The path is replaced, not erased, so that restore meets a path that leads nowhere. The
      // extra byte copied is the NUL that a stored path ends with.
      const std::string gone = "moved/away/Hall.wav";
      edited[lv2::kSlotFileUris[0]].bytes.assign(gone.c_str(), gone.c_str() + gone.size() + 1);
    }
    Lv2Host second(kRate);
    ASSERT_TRUE(second.loaded());
    // A host restores its ports too: the same values as the first instance's.
    soloSlotA(second);
    ASSERT_TRUE(second.restore(edited, f.tree.root()));
    if (!c.heard) {
      // Gives background work time to finish, so that a file loaded late would show up in the
      // output. The peak is taken from sample 256 on, which is after two blocks of 128, and must
      // be exactly zero.
      std::this_thread::sleep_for(kSeveralPasses * 3);
      const StereoBuffer got = second.process(input, 128);
      EXPECT_EQ(peakOf(std::vector<float>(got.left.begin() + 256, got.left.end())), 0.0f);
      continue;
    }
    // Restore returns with the IRs built: no block plays before the file.
    const StereoBuffer got = second.process(input, 128);
    EXPECT_EQ(firstDifference(got, expected), std::string::npos);
  }
}

// A file the slot refuses, each with the reason its log line gives.
struct Refused {
  std::string path;
  const char* reason;
};

std::vector<Refused> refusedFiles(const Files& f) {
  // A FIFO can block its reader and /dev/zero never ends, so neither can be judged by reading it
  // to the end. The 5000 characters of the last name exceed Linux's path limit of 4096 bytes.
  return {{f.missing, "not found"},
          {f.fifo, "not a regular file"},
          {"/dev/zero", "not a regular file"},
          {f.folder, "a folder, not a file"},
          {f.loop, "too many symbolic links"},
          {f.empty, "empty"},
          {f.notWave, "not a WAVE file the plug-in plays"},
          {f.tree.path("project/") + std::string(5000, 'x'), "path too long"}};
}

// The log line of a refusal, without the path when it is too long to show whole.
std::string refusalLine(int slot, const Refused& r, const std::string& outcome) {
  // The letter is picked by index, so slot must be 0 to 3. Slot 1 with a missing file gives "slot
  // B: file '...' refused: not found; slot keeps '...'".
  const std::string slotText = std::string("slot ") + "ABCD"[slot] + ": file '";
  // The expected text starts after the path, so for such a file the slot letter is not compared
  // either.
  if (r.path.size() > 300) return std::string("' refused: ") + r.reason + "; " + outcome;
  return slotText + r.path + "' refused: " + r.reason + "; " + outcome;
}

TEST(Lv2Files, ARefusedFileLogsWhyAndTheSlotAnnouncesTheFileItKeeps) {
  const Files& f = files();
  Lv2Host host(kRate);
  ASSERT_TRUE(host.loaded()) << host.loadError();
  host.activate();
  ASSERT_EQ(chooseFile(host, 1, f.outside).at(0).path, f.outside);
  for (const Refused& r : refusedFiles(f)) {
    SCOPED_TRACE(r.path.substr(0, 100));
    ::testing::internal::CaptureStderr();
    const auto notices = chooseFile(host, 1, r.path);
    // Fetched before the assertions, because an early return with the capture still open would
    // disturb the next test that captures.
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].path, f.outside);
    EXPECT_NE(log.find(refusalLine(1, r, "slot keeps '" + f.outside + "'")), std::string::npos) << log;
  }
}

TEST(Lv2State, ARestoredFileTheSlotRefusesIsLoggedDroppedAndNotSavedAgain) {
  const Files& f = files();
  Lv2Host first(kRate);
  ASSERT_TRUE(first.loaded()) << first.loadError();
  soloSlotA(first);
  // The file comes from outside the library, so once its path is replaced below, no library entry
  // can stand in for it and the slot must end up silent.
  ASSERT_EQ(chooseFile(first, 0, f.outside).at(0).path, f.outside);
  const Lv2State saved = first.save();
  for (const Refused& r : refusedFiles(f)) {
    SCOPED_TRACE(r.path.substr(0, 100));
    Lv2State edited = saved;
    edited[lv2::kSlotFileUris[0]].bytes.assign(r.path.c_str(), r.path.c_str() + r.path.size() + 1);
    Lv2Host second(kRate);
    ASSERT_TRUE(second.loaded());
    soloSlotA(second);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(second.restore(edited));
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(refusalLine(0, r, "slot silent")), std::string::npos) << log;
    // The slot announces what it plays: no file.
    second.process(silence(kEngineBlock), kEngineBlock);
    const auto notices = second.takeNotices();
    ASSERT_EQ(notices.size(), static_cast<std::size_t>(kSlotCount));
    EXPECT_EQ(notices[0].path, "");
    // The property is absent, not empty, so a project saved now does not bring the refused path
    // back.
    EXPECT_EQ(second.save().count(lv2::kSlotFileUris[0]), 0u);
  }
}

TEST(Lv2Realtime, RunNeitherAllocatesNorLocksNorWaits) {
  const Files& f = files();
  Lv2Host host(kRate);
  ASSERT_TRUE(host.loaded()) << host.loadError();
  host.activate();
  Violations violations;
  const char* turned[] = {"mix", "a_decay", "b_pitch", "x", "a_source", "c_on"};
  for (int block = 0; block < 200; ++block) {
    // Every kind of input run sees: control changes, a Source change, file
    // requests for the worker, answers to deliver and announce.
    const std::string symbol = turned[block % 6];
    const Lv2Port* port = host.port(symbol);
    host.setControl(symbol, block % 2 == 0 ? port->minimum : port->maximum);
    // Paths of every kind, one too long to take among them.
    const std::string paths[] = {f.outside, f.missing, f.outside, std::string(5000, 'x')};
    // Blocks 0, 20, 40 and 60 send a good file, a missing one, the good one again and the overlong
    // path; block 80 starts the round anew. At multiples of 60 a Get is sent before the same
    // block.
    if (block % 20 == 0) host.sendFile(block % kSlotCount, paths[(block / 20) % 4]);
    if (block % 30 == 0) host.sendGet();
    // Block lengths change between calls, 1000 and then 128 twice, so run cannot count on a fixed
    // size.
    const uint32_t frames = block % 3 == 0 ? 1000 : 128;
    host.prepareBlock(frames);
    {
      // The probe spans runBlock alone, since building the strings and requests above allocates on
      // the host's side and is no part of run's promise.
      RtProbe probe;
      host.runBlock(frames);
      violations.add(probe);
    }
    host.finishBlock();
  }
  EXPECT_EQ(violations.allocations, 0);
  EXPECT_EQ(violations.deallocations, 0);
  EXPECT_EQ(violations.locks, 0);
  EXPECT_EQ(violations.blockingCalls, 0);
}

}  // namespace
}  // namespace tessary::test
