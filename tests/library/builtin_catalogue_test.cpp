/*
 * Checks the branch of twelve synthetic IRs that each library carries in category 0, and how a
 * rebuild treats what was there before. The tests build a library from an empty root or a
 * temporary folder, then read its tree directly or through the selector queries. Building fills
 * the tree and the file count but never touches the ready flag, which is set by a separate call
 * once the tree may be read.
 */
#include "library/builtin_catalogue.h"

#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"

namespace tessary {
namespace {

using testing::TempFolder;

TEST(BuiltinCatalogue, WithoutALibraryFolderOnlyTheBuiltInBranchExists) {
  IrLibrary library;
  buildLibraryAt(library, "");
  EXPECT_TRUE(library.rootPath.empty());
  EXPECT_EQ(library.fileCount, 0);
  EXPECT_FALSE(libraryReady(library));
  for (int k = 1; k < kCategoryCount; ++k) EXPECT_TRUE(library.categories[k].empty()) << k;

  ASSERT_EQ(library.categories[0].size(), 1u);
  const IrType& type = library.categories[0][0];
  EXPECT_EQ(type.name, "Synthetic");
  ASSERT_EQ(type.packs.size(), 1u);
  EXPECT_EQ(type.packs[0].name, "Tessary Lab");
  ASSERT_EQ(type.packs[0].entries.size(), 12u);
  for (int i = 0; i < kBuiltinIrCount; ++i) {
    // Position, builtinIndex and name table must agree, because the id is made from the name and
    // the path stays empty: a built-in has no file.
    const IrEntry& entry = type.packs[0].entries[static_cast<std::size_t>(i)];
    EXPECT_EQ(entry.builtinIndex, i);
    EXPECT_EQ(entry.name, kBuiltinIrNames[static_cast<std::size_t>(i)]);
    EXPECT_EQ(entry.id, "builtin:" + entry.name);
    EXPECT_TRUE(entry.path.empty());
  }
  EXPECT_EQ(type.packs[0].entries[1].id, "builtin:Neo Hall");
}

TEST(BuiltinCatalogue, IrSelectorPicksAmongTheTwelveWhateverTheTypeAndPack) {
  IrLibrary library;
  buildLibraryAt(library, "");
  struct Case {
    float irSelector;
    const char* name;
  };
  // With twelve entries the selector is scaled by 11 and rounded, so k/11 picks entry k: 3/11
  // gives index 3, Spring Coil.
  const Case cases[] = {
      {0.0f, "Tessary Plate"},
      {1.0f, "Satellite Gate"},
      {0.5f, "Cab 4x12"},  // 5.5 rounds away from zero
      {1.0f / 11.0f, "Neo Hall"},
      {3.0f / 11.0f, "Spring Coil"},
      {5.0f / 11.0f, "Psychic Swell"},
  };
  for (const Case& c : cases) {
    // There is one type and one pack, so their selectors cannot change the result.
    for (float other : {0.0f, 0.37f, 1.0f}) {
      const IrEntry* entry = selectEntry(library, 0, other, other, c.irSelector);
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(entry->name, c.name) << c.irSelector;
      EXPECT_EQ(selectType(library, 0, other)->name, "Synthetic");
      EXPECT_EQ(selectPack(library, 0, other, other)->name, "Tessary Lab");
    }
  }
}

TEST(BuiltinCatalogue, ARebuildReplacesEverythingAndLeavesReadyAlone) {
  TempFolder tree;
  tree.file("Reverb/Hall.wav");
  tree.file("Reverb/T/P/a.wav");
  IrLibrary library;
  buildLibraryAt(library, tree.root());
  EXPECT_EQ(library.fileCount, 2);
  EXPECT_EQ(library.rootPath, tree.root());
  markLibraryReady(library);

  buildLibraryAt(library, tree.root());
  EXPECT_EQ(library.fileCount, 2);
  EXPECT_EQ(library.categories[0].size(), 1u);
  // Hall.wav lies directly in the category and gets a "(loose)" type beside T, which makes two.
  EXPECT_EQ(library.categories[1].size(), 2u);
  EXPECT_TRUE(libraryReady(library));

  // Building without a root must also drop the file types of the previous build.
  buildLibraryAt(library, "");
  EXPECT_EQ(library.fileCount, 0);
  EXPECT_TRUE(library.rootPath.empty());
  EXPECT_TRUE(library.categories[1].empty());
}

TEST(BuiltinCatalogue, AnEmptyOrUnreadableRootIsStillTheRoot) {
  TempFolder tree;
  tree.folder("empty");
  // The given path is kept even when nothing can be read from it, and the built-ins are there
  // regardless.
  for (const std::string& root : {tree.path("empty"), tree.path("missing")}) {
    IrLibrary library;
    buildLibraryAt(library, root);
    EXPECT_EQ(library.rootPath, root);
    EXPECT_EQ(library.fileCount, 0);
    EXPECT_EQ(library.categories[0][0].packs[0].entries.size(), 12u);
  }
}

}  // namespace
}  // namespace tessary
