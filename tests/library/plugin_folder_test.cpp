/*
 * Checks how the plug-in finds its base folder and builds content paths under it. The path helpers
 * are tested on plain strings, and the folder rules run through resolvePluginFolder, which is
 * handed its environment value, binary path and file check, so those cases need no real folders.
 * Further tests feed made-up mapping lines to mappedFilePath, and the last two ask the running
 * process itself. pluginFolder keeps one answer for the process, so its test compares calls with
 * each other, not with a fixed path.
 */
#include "library/plugin_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cstdio>
#include <set>
#include <string>

namespace tessary {
namespace {

struct PathCase {
  std::string input;
  std::string normalised;
  std::string parent;
  std::string leaf;
};

TEST(PathHelpers, NormaliseParentAndLeaf) {
  // Parent and leaf are split at the last slash of the raw input: "/a/b/" gives "/a/b" and an
  // empty leaf. A slash in first position stays in the parent, so "/a" gives "/" and not the empty
  // string of a bare name.
  const PathCase cases[] = {
      {"C:\\plugins\\rev\\", "C:/plugins/rev", "", "C:\\plugins\\rev\\"},  // no "/" before normalising
      {"/a/b/", "/a/b", "/a/b", ""},
      {"/a/b", "/a/b", "/a", "b"},
      {"/a", "/a", "/", "a"},
      {"/", "/", "/", ""},
      {"///", "/", "//", ""},
      {"name", "name", "", "name"},
      {"", "", "", ""},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(normalisePath(c.input), c.normalised);
    EXPECT_EQ(pathParent(c.input), c.parent);
    EXPECT_EQ(pathLeaf(c.input), c.leaf);
  }
}

TEST(PathHelpers, ContentPathIgnoresLeadingAndTrailingSlashes) {
  for (const char* relative : {"/IRs/", "//IRs", "IRs", "\\IRs\\"}) {
    EXPECT_EQ(contentPathOf("/opt/rev", relative), "/opt/rev/Content/IRs") << relative;
  }
  // An empty base must give a relative path; a slash put in front would point at the root folder
  // instead.
  EXPECT_EQ(contentFolderOf(""), "Content");
  EXPECT_EQ(contentPathOf("", "IRs"), "Content/IRs");
  // A plug-in in the root folder: the base folder "/" gives a double slash.
  EXPECT_EQ(contentFolderOf("/"), "//Content");
}

// A plug-in file at a made-up path, with marker files only where the case says.
struct FolderCase {
  const char* what;
  // Null means the variable is not set; an empty string is expected to count as the same.
  const char* environment;
  std::string binary;
  // Matched as exact text against the path the resolver asks for, which is why the marker in the
  // root folder is written "//plugin.json".
  std::set<std::string> markers;
  std::string expected;
};

// The cases fix the order of the rules: environment, bundle, nearest marker, VST folder, then the
// file's own folder. For /a/b/c/d/e/Rev.so the search for a marker ends at /a/b, so one in /a goes
// unseen and the answer is /a/b/c/d/e.
TEST(PluginFolder, RulesForTheBaseFolder) {
  const FolderCase cases[] = {
      {"environment wins, normalised", "C:\\plugins\\rev\\", "/x/VST/Rev.so", {}, "C:/plugins/rev"},
      {"empty environment is unset", "", "/x/lib/Rev.so", {}, "/x/lib"},
      {"plain folder", nullptr, "/x/lib/Rev.so", {}, "/x/lib"},
      {"bundle", nullptr, "/x/Rev.vst/Contents/MacOS/Rev.so", {}, "/x/Rev.vst/Contents/Resources"},
      {"bundle names are case-sensitive", nullptr, "/x/contents/MacOS/Rev.so", {}, "/x/contents/MacOS"},
      {"bundle before marker",
       nullptr,
       "/x/Contents/MacOS/Rev.so",
       {"/x/Contents/MacOS/plugin.json"},
       "/x/Contents/Resources"},
      {"marker beside the file", nullptr, "/a/b/c/d/e/Rev.so", {"/a/b/c/d/e/plugin.json"}, "/a/b/c/d/e"},
      {"marker four levels up", nullptr, "/a/b/c/d/e/Rev.so", {"/a/b/plugin.json"}, "/a/b"},
      {"nearest marker first",
       nullptr,
       "/a/b/c/d/e/Rev.so",
       {"/a/b/plugin.json", "/a/b/c/d/plugin.json"},
       "/a/b/c/d"},
      {"marker too far up", nullptr, "/a/b/c/d/e/Rev.so", {"/a/plugin.json"}, "/a/b/c/d/e"},
      {"marker above a VST folder", nullptr, "/opt/x/VST/Rev.so", {"/opt/x/VST/plugin.json"}, "/opt/x/VST"},
      {"VST folder", nullptr, "/opt/x/VST/Rev.so", {}, "/opt/x"},
      {"vst is case-sensitive", nullptr, "/opt/x/vst/Rev.so", {}, "/opt/x/vst"},
      {"file in the root", nullptr, "/Rev.so", {}, "/"},
      {"marker in the root", nullptr, "/a/Rev.so", {"//plugin.json"}, "/"},
      {"backslashes in the file path", nullptr, "C:\\x\\VST\\Rev.dll", {}, "C:/x"},
      {"unknown file", nullptr, "", {}, ""},
      {"relative path", nullptr, "Rev.so", {}, ""},
  };
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> probed;
    const std::string folder = resolvePluginFolder({
        .environmentValue = c.environment,
        .binaryPath = [&c] { return c.binary; },
        .fileOpens =
            [&c, &probed](const std::string& path) {
              probed.push_back(path);
              return c.markers.count(path) > 0;
            },
    });
    EXPECT_EQ(folder, c.expected);
    EXPECT_LE(probed.size(), 4u);
  }
}

TEST(PluginFolder, MarkerCandidatesAreTheFolderAndThreeAboveInOrder) {
  std::vector<std::string> probed;
  resolvePluginFolder({
      .environmentValue = nullptr,
      .binaryPath = [] { return std::string("/a/b/c/d/e/Rev.so"); },
      .fileOpens =
          [&probed](const std::string& path) {
            probed.push_back(path);
            return false;
          },
  });
  EXPECT_EQ(probed, (std::vector<std::string>{"/a/b/c/d/e/plugin.json", "/a/b/c/d/plugin.json",
                                              "/a/b/c/plugin.json", "/a/b/plugin.json"}));
}

TEST(PluginFolder, EnvironmentSkipsTheBinaryLookUp) {
  // The result alone would not show whether the look-up ran, so the callback records its call.
  // fileOpens stays empty because this route needs no marker.
  bool asked = false;
  EXPECT_EQ(resolvePluginFolder({
                .environmentValue = "/here",
                .binaryPath =
                    [&asked] {
                      asked = true;
                      return std::string("/x/y.so");
                    },
                .fileOpens = {},
            }),
            "/here");
  EXPECT_FALSE(asked);
}

// Mapping lines as the kernel writes them, read from an in-memory stream.
std::string pathFromMaps(const std::string& text, unsigned long long probe) {
  std::FILE* maps = ::fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  // A text that no test expects, so a failure here cannot pass for an empty result.
  if (maps == nullptr) return "fmemopen failed";
  std::string path = mappedFilePath(maps, probe);
  std::fclose(maps);
  return path;
}

TEST(PluginBinaryPath, MapsLinesPickTheRangeHoldingTheProbe) {
  const std::string maps =
      "00400000-00452000 r-xp 00000000 08:02 173521      /usr/bin/host\n"
      "7f0000000000-7f0000001000 rw-p 00000000 00:00 0 \n"
      "7f0000001000-7f0000002000 r-xp 00001000 08:02 99  /opt/My Plugins/Rev.so\r\n"
      "7f0000002000-7f0000003000 r-xp 00000000 08:02 98  /tmp/Old.so (deleted)\n";
  EXPECT_EQ(pathFromMaps(maps, 0x00400000ULL), "/usr/bin/host");
  EXPECT_EQ(pathFromMaps(maps, 0x7f0000001fffULL), "/opt/My Plugins/Rev.so");
  // This address ends the Rev.so range and begins the next one; with the end exclusive, only
  // Old.so holds it. The " (deleted)" mark is not part of the path returned.
  EXPECT_EQ(pathFromMaps(maps, 0x7f0000002000ULL), "/tmp/Old.so");
  EXPECT_EQ(pathFromMaps(maps, 0x7f0000000010ULL), "");  // anonymous mapping
  EXPECT_EQ(pathFromMaps(maps, 0x00452000ULL), "");      // end is exclusive
  EXPECT_EQ(pathFromMaps("garbage\n\n", 5), "");
}

TEST(PluginBinaryPath, AnOverlongLineDoesNotMasqueradeAsAnother) {
  // The tail of a line longer than the read buffer must not be parsed as a mapping.
  const std::string maps = "00001000-00002000 r-xp 00000000 08:02 1 /" + std::string(5000, 'p') +
                           " 00003000-00004000 r-xp 0 0 0 /fake.so\n"
                           "00005000-00006000 r-xp 00000000 08:02 2 /real.so\n";
  // 0x3500 lies in a range that exists only as text inside the overlong first line, so nothing may
  // be found. The next look-up shows that reading resumes properly at the line after it.
  EXPECT_EQ(pathFromMaps(maps, 0x3500), "");
  EXPECT_EQ(pathFromMaps(maps, 0x5500), "/real.so");
}

TEST(PluginBinaryPath, FindsTheFileThisCodeIsLinkedInto) {
  const std::string path = pluginBinaryPath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), '/');
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
}

TEST(PluginFolder, IsComputedOnceAndSharedByAllThreads) {
  const std::string& first = pluginFolder();
  // Comparing addresses shows that both calls return one stored string, not two equal ones.
  EXPECT_EQ(&pluginFolder(), &first);
  EXPECT_EQ(contentFolder(), contentFolderOf(first));
  EXPECT_EQ(contentPath("/IRs/"), contentPathOf(first, "IRs"));
}

}  // namespace
}  // namespace tessary
