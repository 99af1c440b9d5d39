/*
 * Checks the file system layer under the library: how names are ordered, which directory entries
 * count, and where the library root is looked for. The order is fixed by comparing bytes after
 * folding case, so a listing does not depend on the order in which the system returns entries. The
 * listing tests build real folders with links, hidden entries and dangling targets. The root tests
 * derive candidate paths from a base folder and then create them one by one to see which is
 * chosen.
 */
#include "library/folder_scan.h"

#include <gtest/gtest.h>
#include <sys/types.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace tessary {
namespace {

using Names = std::vector<std::string>;
using testing::TempFolder;

// Without large-file support a 32-bit build reads no folder whose inode numbers
// need 64 bits; the listings below then come back empty.
static_assert(sizeof(ino_t) == 8 && sizeof(off_t) == 8, "build with _FILE_OFFSET_BITS=64");

TEST(NameOrder, FoldsCaseAndComparesBytes) {
  struct Case {
    std::string a, b;
    bool less;
  };
  // Digits are compared as characters, not as numbers, so "10" comes before "9". Names that differ
  // only in case are not less either way round, which makes them equivalent for sorting.
  const Case cases[] = {
      {"1", "10", true},
      {"10", "9", true},
      {"9", "10", false},
      {"a", "B", true},
      {"B", "a", false},
      {"Hall", "hall", false},
      {"hall", "Hall", false},
      {"ab", "abc", true},
      {"abc", "ab", false},
      {"a b", "a_b", true},  // space 0x20 before underscore 0x5F
      {"a9", "a_", true},    // digits before underscore
      {"a_", "aa", true},    // underscore before letters
      {"_SORTED IRs", "IR - Sorted", true},
      {"z", "\xC3\xA9", true},  // bytes from 0x80 sort last
      {"", "a", true},
      {"", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nameLess(c.a, c.b), c.less) << '"' << c.a << "\" < \"" << c.b << '"';
  }
}

TEST(NameOrder, SortingFoldsOnceAndMatchesNameLess) {
  Names names{"9", "b", "_x", "10", "A", "a b", "\xC3\xA9", "1", "Hall", "hall", "C"};
  sortNames(names);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end(),
                             [](const std::string& a, const std::string& b) { return nameLess(a, b); }));
  // "A" folds to "a" and is a prefix of "a b", so it comes first of the two.
  const Names head(names.begin(), names.begin() + 5);
  EXPECT_EQ(head, (Names{"1", "10", "9", "_x", "A"}));
  EXPECT_EQ(names.back(), "\xC3\xA9");
  // Names equal after folding stand next to each other, in either order.
  const auto hall = std::find_if(names.begin(), names.end(),
                                 [](const std::string& n) { return n == "Hall" || n == "hall"; });
  // Guards the hall[1] below. The search stops at whichever spelling comes first, so the other
  // must be right behind it.
  ASSERT_NE(hall + 1, names.end());
  EXPECT_EQ(foldCase(hall[1]), "hall");
}

TEST(EntryNames, WhichNamesAreIrFilesAndWhichAreListed) {
  struct Case {
    std::string name;
    bool irFile;
    bool listed;
  };
  // The two checks are independent: "a/b.wav" has an IR file's ending but is not listed, because
  // an entry name cannot contain a slash. The same goes for a zero byte; that case gives its
  // length of 7, since the literal alone would end at the zero. __MACOSX is matched exactly,
  // unlike the .wav ending, which may be in any case.
  const Case cases[] = {
      {"a.wav", true, true},
      {"a.WaV", true, true},
      {"Plate.WAV", true, true},
      {".wav", false, false},
      {"x.wav", true, true},
      {".hidden.wav", false, false},
      {"a.wav.bak", false, true},
      {"a.wave", false, true},
      {"wav", false, true},
      {"a.aif", false, true},
      {"__MACOSX", false, false},
      {"__macosx", false, true},
      {".git", false, false},
      {"..", false, false},
      {"", false, false},
      {"a/b.wav", true, false},
      {std::string("a\0b.wav", 7), true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isIrFileName(c.name), c.irFile) << c.name;
    EXPECT_EQ(isListedEntryName(c.name), c.listed) << c.name;
  }
}

TEST(ListFolder, ListsAFolderMadeHereOnEveryTarget) {
  TempFolder tree;
  tree.file("lib/b.wav");
  tree.file("lib/A.wav");
  tree.folder("lib/sub");
  // The lists start with a leftover name to show that listing replaces their contents instead of
  // adding to them.
  Names folders{"stale"};
  Names files{"stale"};
  listFolder(tree.path("lib"), folders, files);
  EXPECT_EQ(folders, Names{"sub"});
  EXPECT_EQ(files, (Names{"A.wav", "b.wav"}));
}

TEST(ListFolder, SkipsHiddenAndArchiveEntriesAndFollowsLinks) {
  TempFolder tree;
  tree.folder("lib/10");
  tree.folder("lib/9");
  tree.folder("lib/1");
  tree.folder("lib/.git");
  tree.folder("lib/__MACOSX");
  tree.folder("lib/__macosx");
  tree.folder("elsewhere");
  tree.link("lib/linked", "../elsewhere");
  tree.link("lib/x.wav", "missing.wav");    // dangling: judged by name
  tree.link("lib/gone", "missing-folder");  // dangling, not an IR name: dropped
  tree.file("lib/real.wav");
  tree.link("lib/alias.wav", "real.wav");
  tree.file("lib/.hidden.wav");
  tree.file("lib/notes.txt");
  tree.file("lib/Hall.wav");
  tree.file("lib/hall.wav");
  tree.folder("lib/folder.wav");  // a folder, whatever its name

  const std::optional<FolderId> lib = folderIdOf(tree.path("lib"));
  ASSERT_TRUE(lib.has_value());
  // Sub-folders were created as 10, 9, 1, so the sorted result cannot come from creation order
  // alone.
  const FolderListing listing = readFolder(tree.path("lib"), lib->device);
  EXPECT_TRUE(listing.opened);
  EXPECT_EQ(listing.subFolders, (Names{"1", "10", "9", "__macosx", "folder.wav", "linked"}));
  // Identities travel with their names through the sort; a link has its target's.
  ASSERT_EQ(listing.subFolderIds.size(), listing.subFolders.size());
  // Names and ids are parallel lists. Sorting the names without moving the ids would pair "10"
  // with another folder's identity.
  EXPECT_EQ(listing.subFolderIds[1], folderIdOf(tree.path("lib/10")));
  EXPECT_EQ(listing.subFolderIds[5], folderIdOf(tree.path("elsewhere")));
  // alias, the two spellings of hall, real and the dangling x. The hidden file, the text file and
  // the folder named folder.wav are left out.
  ASSERT_EQ(listing.irFiles.size(), 5u);
  EXPECT_EQ(listing.irFiles[0], "alias.wav");
  // The two spellings may come in either order, so they are compared folded and then required to
  // differ.
  EXPECT_EQ(foldCase(listing.irFiles[1]), "hall.wav");
  EXPECT_EQ(foldCase(listing.irFiles[2]), "hall.wav");
  EXPECT_NE(listing.irFiles[1], listing.irFiles[2]);
  EXPECT_EQ(listing.irFiles[3], "real.wav");
  EXPECT_EQ(listing.irFiles[4], "x.wav");
}

TEST(ListFolder, AFolderThatCannotBeOpenedListsEmpty) {
  TempFolder tree;
  tree.file("file.wav");
  Names folders{"stale"};
  Names files{"stale"};
  // A missing path, a plain file and an empty path behave alike: no error is raised, both lists
  // end up empty, and only readFolder's opened flag tells this from a folder that is really empty.
  for (const std::string& path : {tree.path("missing"), tree.path("file.wav"), std::string()}) {
    listFolder(path, folders, files);
    EXPECT_TRUE(folders.empty()) << path;
    EXPECT_TRUE(files.empty()) << path;
    EXPECT_FALSE(readFolder(path).opened);
  }
}

TEST(LibraryRoot, CandidatesInOrder) {
  // The first candidate lies in the base folder itself, the others two levels above it: /p/q/r
  // leads to /p.
  EXPECT_EQ(libraryRootCandidates("/p/q/r"),
            (Names{"/p/q/r/Content/IRs", "/p/IR - Sorted", "/p/_SORTED IRs", "/p/IR/IR - Sorted"}));
  // Going up stops at the first path component, so /p/q and /p both end at /p, and a relative path
  // stays relative.
  EXPECT_EQ(libraryRootCandidates("/p/q")[1], "/p/IR - Sorted");
  EXPECT_EQ(libraryRootCandidates("/p")[1], "/p/IR - Sorted");
  EXPECT_EQ(libraryRootCandidates("p/q")[1], "p/IR - Sorted");
  EXPECT_EQ(libraryRootCandidates("p")[1], "p/IR - Sorted");
  // Candidates are made by plain joining, so a base of "/" gives a double slash.
  EXPECT_EQ(libraryRootCandidates("/")[0], "//Content/IRs");
  EXPECT_EQ(libraryRootCandidates(""), Names{"Content/IRs"});
}

TEST(LibraryRoot, FirstExistingCandidateWins) {
  TempFolder tree;
  const std::string base = tree.folder("p/q/r");
  const Names candidates = libraryRootCandidates(base);
  // None of the candidates exists yet, only the base folder.
  EXPECT_EQ(findLibraryRootAmong(candidates), "");

  // Folders are created from the last candidate to the first, so each new one must take over from
  // the one found before.
  tree.folder("p/IR/IR - Sorted");
  EXPECT_EQ(findLibraryRootAmong(candidates), tree.path("p/IR/IR - Sorted"));
  tree.folder("p/_SORTED IRs");
  EXPECT_EQ(findLibraryRootAmong(candidates), tree.path("p/_SORTED IRs"));
  tree.file("p/IR - Sorted");  // a file is not a candidate
  EXPECT_EQ(findLibraryRootAmong(candidates), tree.path("p/_SORTED IRs"));
  // An empty content folder is the root all the same; later candidates are not examined.
  tree.folder("p/q/r/Content/IRs");
  EXPECT_EQ(findLibraryRootAmong(candidates), tree.path("p/q/r/Content/IRs"));
}

TEST(LibraryRoot, NestedSortedFolderInAnyLetterCase) {
  struct Case {
    Names folders;
    std::string root;  // relative to the candidate; empty: the candidate itself
  };
  // Once a candidate exists, a sub-folder with one of the two sorted names becomes the root in its
  // place, with its spelling as on disk. The names must match whole: the trailing space and the
  // missing blanks in the last case leave the candidate itself.
  const Case cases[] = {
      {{"IR - Sorted"}, "IR - Sorted"},
      {{"ir - sorted"}, "ir - sorted"},
      {{"_Sorted IRs"}, "_Sorted IRs"},
      {{"IR - Sorted", "_SORTED IRs"}, "_SORTED IRs"},  // "_" sorts before "I"
      {{"IR - Sorted ", "Reverb", "IR-Sorted"}, ""},    // whole names only
  };
  for (const Case& c : cases) {
    // A new tree for each case, so folders of an earlier case cannot be found.
    TempFolder tree;
    for (const std::string& folder : c.folders) tree.folder("IRs/" + folder);
    tree.file("IRs/_sorted irs.wav");  // a file of that name does not count
    const std::string expected = c.root.empty() ? tree.path("IRs") : tree.path("IRs/" + c.root);
    EXPECT_EQ(findLibraryRootAmong({tree.path("IRs")}), expected) << c.folders[0];
  }
}

TEST(LibraryRoot, ALinkToAFolderIsACandidate) {
  TempFolder tree;
  tree.folder("real/IR - Sorted");
  tree.link("IRs", "real");
  // The root keeps the path through the link and is not resolved to the real folder.
  EXPECT_EQ(findLibraryRootAmong({tree.path("IRs")}), tree.path("IRs/IR - Sorted"));
}

}  // namespace
}  // namespace tessary
