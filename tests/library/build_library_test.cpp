// The whole path from the environment to a built library, in a process of its
// own: the base folder is fixed by the first call of the process.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "library/builtin_catalogue.h"
#include "library/plugin_folder.h"
#include "tests/support/temp_folder.h"

namespace tessary {
namespace {

using testing::TempFolder;

class BuildLibrary : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tree = new TempFolder;
    tree->file("Rev/Content/IRs/IR - Sorted/Reverb/Halls/Big/a.wav");
    tree->file("Rev/Content/IRs/IR - Sorted/Reverb/Halls/Big/b.wav");
    tree->file("Rev/Content/IRs/loose-in-candidate.wav");
    ::setenv(kPluginFolderVariable, (tree->path("Rev") + "/").c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete tree;
    tree = nullptr;
  }
  static TempFolder* tree;
};

TempFolder* BuildLibrary::tree = nullptr;

TEST_F(BuildLibrary, FindsTheLibraryBesideThePluginFolder) {
  IrLibrary library;
  buildLibrary(library);
  EXPECT_EQ(pluginFolder(), tree->path("Rev"));
  EXPECT_EQ(library.rootPath, tree->path("Rev/Content/IRs/IR - Sorted"));
  EXPECT_EQ(library.fileCount, 2);
  const IrEntry* entry = selectEntry(library, 1, 0.0f, 0.0f, 1.0f);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->id, "Reverb/Halls/Big/b.wav");
  EXPECT_EQ(entry->path, library.rootPath + "/Reverb/Halls/Big/b.wav");

  // Later changes to the environment have no effect.
  ::setenv(kPluginFolderVariable, "/elsewhere", 1);
  EXPECT_EQ(pluginFolder(), tree->path("Rev"));
}

TEST_F(BuildLibrary, ReadersSeeTheTreeOnceReadyIsSet) {
  // Run under ThreadSanitizer, this proves the release/acquire hand-over.
  auto library = std::make_unique<IrLibrary>();
  std::thread worker([&library] {
    buildLibrary(*library);
    markLibraryReady(*library);
  });
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    readers.emplace_back([&library] {
      while (!libraryReady(*library)) std::this_thread::yield();
      const IrEntry* entry = selectEntry(*library, 0, 0.0f, 0.0f, 1.0f);
      EXPECT_NE(entry, nullptr);
      if (entry != nullptr) {
        EXPECT_EQ(entry->id, "builtin:Satellite Gate");
      }
      EXPECT_EQ(library->fileCount, 2);
    });
  }
  worker.join();
  for (std::thread& reader : readers) reader.join();
}

}  // namespace
}  // namespace tessary
