// A project saved, then its library folder and its project folder moved, and
// the state restored by a fresh process that is told the library's new place:
// each slot finds its file again (the library file by its id, the project's own
// file through the host's path mapping) and sounds as it did when saved.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "irprep/wav_reader.h"
#include "lv2/uris.h"
#include "tests/lv2/moved_project.h"
#include "tests/support/temp_folder.h"

namespace tessary::test {
namespace {

constexpr const char* kLibraryId = "Reverb/Halls/Concert/Hall.wav";

void writeDecayingNoise(const std::string& path, unsigned seed, float length) {
  const StereoBuffer ir = decayingNoise(seed, length);
  writeFloatWav(path, 48000, ir.left, ir.right);
}

std::string stored(const Lv2State& state, const char* key) {
  const auto found = state.find(key);
  if (found == state.end() || found->second.bytes.empty()) return "(none)";
  return std::string(found->second.bytes.begin(), found->second.bytes.end() - 1);
}

TEST(Lv2MovedProject, AFreshProcessFindsTheFilesAfterTheLibraryAndTheProjectMoved) {
  testing::TempFolder tree;
  const std::string libraryFile = tree.file(std::string("studio/Tessary/Content/IRs/") + kLibraryId);
  const std::string projectFile = tree.file("songs/take/Room.wav");
  writeDecayingNoise(libraryFile, 3, 900.0f);
  writeDecayingNoise(projectFile, 7, 400.0f);
  setenv("MPC_PLUGIN_FOLDER", tree.path("studio/Tessary").c_str(), 1);

  Lv2Host first(48000.0);
  ASSERT_TRUE(first.loaded()) << first.loadError();
  playSlotFiles(first);
  first.activate();
  ASSERT_EQ(chooseFile(first, 0, libraryFile).at(0).path, libraryFile);
  ASSERT_EQ(chooseFile(first, 1, projectFile).at(0).path, projectFile);
  restart(first);
  const StereoBuffer expected = first.process(movedProjectSignal(), kEngineBlock);
  ASSERT_TRUE(heardFromFirstBlock(expected));
  const Lv2State state = first.save(tree.path("songs/take"));
  // The project's own file relative to the project, the library file by its id too.
  EXPECT_EQ(stored(state, lv2::kSlotFileUris[1]), "Room.wav");
  EXPECT_EQ(stored(state, lv2::kStateFileIdUris[0]), kLibraryId);
  ASSERT_TRUE(writeState(tree.path("state.bin"), state));

  std::filesystem::rename(tree.path("studio"), tree.path("new-studio"));
  std::filesystem::rename(tree.path("songs/take"), tree.path("songs/take-moved"));
  const std::string newLibrary = tree.path("new-studio/Tessary");
  const std::string command = std::string(TESSARY_TEST_EMULATOR) + " " + TESSARY_RESTORE_PROGRAM + " " +
                              tree.path("state.bin") + " " + tree.path("songs/take-moved") + " " +
                              tree.path("out.wav") + " " + tree.path("notices.txt");
  ASSERT_EQ(std::system(("MPC_PLUGIN_FOLDER=" + newLibrary + " " + command).c_str()), 0) << command;

  std::ifstream noticeFile(tree.path("notices.txt"));
  std::stringstream notices;
  notices << noticeFile.rdbuf();
  EXPECT_EQ(notices.str(), "0 " + newLibrary + "/Content/IRs/" + kLibraryId + "\n" + "1 " +
                               tree.path("songs/take-moved/Room.wav") + "\n2 \n3 \n");
  std::vector<std::uint8_t> bytes;
  DecodedAudio audio;
  ASSERT_TRUE(readWholeFile(tree.path("out.wav"), bytes) && parseWav(bytes, audio));
  ASSERT_EQ(audio.channels.size(), 2u);
  const StereoBuffer got{audio.channels[0], audio.channels[1]};
  EXPECT_EQ(firstDifference(got, expected), std::string::npos);
}

}  // namespace
}  // namespace tessary::test
