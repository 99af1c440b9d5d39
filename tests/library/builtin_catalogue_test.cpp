#include "library/builtin_catalogue.h"

#include <gtest/gtest.h>

#include "temp_tree.h"

namespace tessary {
namespace {

using testing::TempTree;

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
    const IrEntry& entry = type.packs[0].entries[static_cast<std::size_t>(i)];
    EXPECT_EQ(entry.builtinIndex, i);
    EXPECT_EQ(entry.name, builtinIrNames[static_cast<std::size_t>(i)]);
    EXPECT_EQ(entry.id, "builtin:" + entry.name);
    EXPECT_TRUE(entry.path.empty());
  }
  EXPECT_EQ(type.packs[0].entries[1].id, "builtin:Neo Hall");
}

}  // namespace
}  // namespace tessary
