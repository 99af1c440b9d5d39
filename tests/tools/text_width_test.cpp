// Terminal widths of the names a library may hold.

#include "tools/commands/text_width.h"

#include <gtest/gtest.h>

namespace tessary {
namespace {

TEST(TextWidth, CountsColumnsNotBytes) {
  const struct {
    const char* text;
    std::size_t width;
  } cases[] = {
      {"", 0},
      {"Big Hall", 8},
      {"Caf\xC3\xA9", 4},               // é as one code point
      {"Cafe\xCC\x81", 4},              // e and a combining accent, as some file systems store it
      {"\xE6\x9D\xB1\xE4\xBA\xAC", 4},  // two CJK characters, two columns each
      {"\xF0\x9F\x8E\xB9 Keys", 7},     // an emoji
      {"\xFF\xC3", 2},                  // not UTF-8: a byte that starts nothing, a sequence cut short
      {"\xE6\x9D"
       "A",
       3},  // a cut sequence before a letter: the letter still counts
  };
  for (const auto& c : cases) EXPECT_EQ(displayWidth(c.text), c.width) << c.text;
  EXPECT_EQ(padToWidth("Caf\xC3\xA9", 6), "Caf\xC3\xA9  ");
  EXPECT_EQ(padToWidth("Big Hall", 3), "Big Hall");
}

}  // namespace
}  // namespace tessary
