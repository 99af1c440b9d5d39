/*
 * Checks the short texts shown for names, pan positions and library selections. Names are cut to a
 * byte limit with a closing tilde, and validUtf8 confirms that the cut leaves whole characters.
 * The selector tests use a fixture library that is built but not yet marked ready, so they can
 * look at the scanning text first and at the names only after markLibraryReady.
 */
#include "irprep/slot_display.h"

#include <gtest/gtest.h>

#include <string>

#include "library/builtin_catalogue.h"

namespace tessary {
namespace {

// Whether `text` is well-formed UTF-8 (structure only).
bool validUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte's top bits give the sequence length: 0xC3 >> 5 is 6, so two bytes, and 0xE2 >>
    // 4 is 14, so three. A continuation byte such as 0x80 matches no pattern and yields 0.
    const std::size_t length = lead < 0x80         ? 1
                               : (lead >> 5) == 6  ? 2
                               : (lead >> 4) == 14 ? 3
                               : (lead >> 3) == 30 ? 4
                                                   : 0;
    // A length of 0 has to stop here, or the loop would never advance. The second test keeps the
    // continuation check inside the string.
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

TEST(CutDisplayName, AsciiNames) {
  const std::string thirty(30, 'a');
  EXPECT_EQ(cutDisplayName(thirty), thirty) << "30 characters are shown whole";
  // 31 characters become 29 plus the tilde, so the result is again 30 long.
  EXPECT_EQ(cutDisplayName(thirty + "b"), std::string(29, 'a') + "~");
  EXPECT_EQ(cutDisplayName(""), "");
  EXPECT_EQ(cutDisplayName("Neo Hall"), "Neo Hall");
}

TEST(CutDisplayName, NeverSplitsAUtf8Character) {
  const std::string e = "\xC3\xA9";             // é, 2 bytes
  const std::string euro = "\xE2\x82\xAC";      // €, 3 bytes
  const std::string clef = "\xF0\x9D\x84\x9E";  // 𝄞, 4 bytes
  struct Case {
    std::string name;
    std::string expected;
  };
  // A cut keeps at most 29 bytes before the tilde. The four-byte clef after 25 letters ends at
  // byte 29 and stays, while after 26 letters it would end at byte 30 and is dropped whole.
  const Case cases[] = {
      // The 29th byte is the first byte of é: é is left out.
      {std::string(28, 'a') + e + "bbbb", std::string(28, 'a') + "~"},
      // é ends exactly at the 29th byte: kept.
      {std::string(27, 'a') + e + "bbbb", std::string(27, 'a') + e + "~"},
      // The 29th byte is the middle of €.
      {std::string(27, 'a') + euro + "bbbb", std::string(27, 'a') + "~"},
      // The 29th byte is the third of 𝄞.
      {std::string(26, 'a') + clef + "bbbb", std::string(26, 'a') + "~"},
      {std::string(25, 'a') + clef + "bbbb", std::string(25, 'a') + clef + "~"},
      // A name of 30 bytes is whole whatever it holds.
      {std::string(15, 'x') + euro + euro + euro + euro + euro.substr(0, 3),
       std::string(15, 'x') + euro + euro + euro + euro + euro},
  };
  for (const Case& c : cases) {
    const std::string text = cutDisplayName(c.name);
    EXPECT_EQ(text, c.expected) << c.name;
    EXPECT_TRUE(validUtf8(text)) << c.name;
    // The limit counts bytes, not characters, and includes the tilde.
    EXPECT_LE(text.size(), kMaxNameTextLength);
  }
  // A name of nothing but two-byte characters.
  std::string allE;
  // These are 40 bytes. Byte 29 is the first half of the fifteenth character, so the cut falls
  // back to 28 bytes, or fourteen characters, and the tilde follows.
  for (int i = 0; i < 20; ++i) allE += e;
  const std::string cut = cutDisplayName(allE);
  EXPECT_TRUE(validUtf8(cut));
  EXPECT_EQ(cut.size(), 28u + 1u);
}

TEST(CutDisplayName, BytesThatAreNotUtf8AreCutAsBytes) {
  // 0x80 is a continuation byte with no lead before it, so there is no character start to back up
  // to. The cut must then stay at 29 bytes instead of shrinking to nothing.
  const std::string stray(40, '\x80');
  EXPECT_EQ(cutDisplayName(stray), std::string(29, '\x80') + "~");
}

TEST(PanText, Values) {
  struct Case {
    float pan;
    const char* expected;
  };
  // The value is rounded to a whole number before the letter is chosen, with halves going away
  // from zero: -0.5 gives L1 and 62.5 gives R63, while 0.49 rounds to 0 and reads as centre.
  const Case cases[] = {{0.0f, "C"},     {-0.4f, "C"},   {0.49f, "C"},     {-0.5f, "L1"},    {0.5f, "R1"},
                        {-37.4f, "L37"}, {62.5f, "R63"}, {100.0f, "R100"}, {-100.0f, "L100"}};
  for (const Case& c : cases) EXPECT_EQ(panText(c.pan), c.expected) << c.pan;
}

class SelectorTextTest : public ::testing::Test {
 protected:
  SelectorTextTest() {
    buildLibraryAt(library, "");
    // Category 1 ("Reverb"): one type with a long name and two packs.
    IrType halls{"Halls of a length that will not fit the host's display", {}};
    // The packs hold one and two IRs, so the IR name found also reveals which pack was selected.
    halls.packs.push_back({"Small", {{"/r/a.wav", "Reverb/Halls/Small/a.wav", "a", -1}}});
    halls.packs.push_back({"Large",
                           {{"/r/b.wav", "Reverb/Halls/Large/b.wav", "b", -1},
                            {"/r/c.wav", "Reverb/Halls/Large/c.wav", "c", -1}}});
    library.categories[1].push_back(std::move(halls));
  }
  IrLibrary library;
};

TEST_F(SelectorTextTest, ScanningUntilTheLibraryIsReady) {
  for (const auto level : {SelectorLevel::Type, SelectorLevel::Pack, SelectorLevel::Ir})
    EXPECT_EQ(selectorText(library, level, {}, 0.0f), "scanning...");
}

TEST_F(SelectorTextTest, NamesOfTheSelectedItems) {
  markLibraryReady(library);
  // The context holds the category row and then the type and pack positions, and `value` is the
  // position within the level being shown. Positions run from 0 for the first item to 1 for the
  // last: in row 1, pack position 1.0 picks "Large" and value 1.0 its second IR, "c".
  struct Case {
    SelectorLevel level;
    SelectorContext context;
    float value;
    const char* expected;
  };
  const Case cases[] = {
      {SelectorLevel::Type, {0, 0, 0}, 0.7f, "Synthetic"},
      {SelectorLevel::Pack, {0, 0.3f, 0}, 1.0f, "Tessary Lab"},
      {SelectorLevel::Ir, {0, 0, 0}, 0.0f, "Tessary Plate"},
      {SelectorLevel::Ir, {0, 0, 0}, 0.5f, "Cab 4x12"},
      {SelectorLevel::Ir, {0, 0, 0}, 1.0f, "Satellite Gate"},
      {SelectorLevel::Type, {1, 0, 0}, 0.0f, "Halls of a length that will n~"},
      {SelectorLevel::Pack, {1, 0, 0}, 1.0f, "Large"},
      {SelectorLevel::Ir, {1, 0, 1.0f}, 1.0f, "c"},
      {SelectorLevel::Ir, {1, 0, 0.0f}, 1.0f, "a"},
      // Empty levels and rows outside the table.
      {SelectorLevel::Type, {2, 0, 0}, 0.0f, "(empty)"},
      {SelectorLevel::Pack, {5, 0, 0}, 0.0f, "(empty)"},
      {SelectorLevel::Ir, {10, 0, 0}, 0.0f, "(no IRs)"},
      {SelectorLevel::Type, {11, 0, 0}, 0.0f, "(empty)"},
      {SelectorLevel::Ir, {-1, 0, 0}, 0.0f, "(no IRs)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(selectorText(library, c.level, c.context, c.value), c.expected)
        << "row " << c.context.category << " value " << c.value;
  }
}

}  // namespace
}  // namespace tessary
