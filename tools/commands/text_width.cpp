/*
 * Measures text in terminal columns by decoding UTF-8 by hand and looking each code point up in
 * two range tables. Marks add nothing, wide characters add two and the rest one. Padding builds on
 * that measure, so columns line up where byte counts would not.
 */
#include "tools/commands/text_width.h"

#include <algorithm>
#include <cstdint>

namespace tessary {
namespace {

struct CodeRange {
  char32_t first;
  char32_t last;
};

// Marks that sit on the letter before them.
constexpr CodeRange kCombining[] = {
    {0x0300, 0x036F}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F},
    {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F},
};

// Characters a terminal gives two columns: Hangul, CJK, kana, full-width forms, emoji.
constexpr CodeRange kWide[] = {
    {0x1100, 0x115F}, {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},
    {0xA000, 0xA4CF}, {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6}, {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

template <std::size_t N>
bool inRanges(const CodeRange (&ranges)[N], char32_t code) {
  return std::any_of(std::begin(ranges), std::end(ranges),
                     [code](const CodeRange& r) { return code >= r.first && code <= r.last; });
}

// Length of the UTF-8 sequence that starts with `lead`; 0 for a byte that cannot start one.
std::size_t sequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  // 0xC0 and 0xC1 could only begin overlong forms of ASCII, and bytes above 0xF4 lie past
  // U+10FFFF, so neither starts a sequence.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

std::size_t displayWidth(std::string_view text) {
  std::size_t width = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = sequenceLength(lead);
    bool valid = length > 0 && at + length <= text.size();
    // The mask keeps the lead byte's payload bits. For E4 B8 AD, 0x7F >> 3 is 0x0F, leaving 4; the
    // loop then builds 0x138 and 0x4E2D, a wide character.
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; valid && i < length; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      valid = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3F);
    }
    if (!valid) {
      // Steps over one byte only, so a letter after a broken lead byte is still counted.
      ++width;
      ++at;
      continue;
    }
    at += length;
    if (inRanges(kCombining, code)) continue;
    width += inRanges(kWide, code) ? 2 : 1;
  }
  return width;
}

std::string padToWidth(const std::string& text, std::size_t width) {
  const std::size_t shown = displayWidth(text);
  // The comparison comes first because the unsigned subtraction would wrap for longer text.
  return shown >= width ? text : text + std::string(width - shown, ' ');
}

}  // namespace tessary
