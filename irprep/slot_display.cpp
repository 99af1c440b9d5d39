/*
 * Converts between a slot's plain parameter values and the texts a host shows, in both directions.
 * Formatting reads the slot's stored selection, walks the library down to the displayed level and
 * cuts the name found there. Parsing walks the same levels, then searches the list it reaches for
 * the text and turns the position found into a selector value. Type, pack and IR need a library
 * that is ready; pan needs none.
 */
#include "irprep/slot_display.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "irprep/slot_selection.h"

namespace tessary {

namespace {

constexpr std::size_t kKeptBytes = kMaxNameTextLength - kCutMark.size();  // 29
// The longest UTF-8 sequence, in bytes.
constexpr std::size_t kMaxSequenceLength = 4;

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
bool isLeadByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0xC0; }

// Where to cut `name` so that at most `keep` bytes stay and no character is split.
std::size_t cutPosition(std::string_view name, std::size_t keep) {
  // name[keep] is the first byte dropped, so name must be longer than keep. If that byte starts a
  // character, the cut already falls between two characters.
  if (!isContinuationByte(name[keep])) return keep;
  // The byte after the cut continues a character: find that character's lead
  // byte and cut before it. Bytes that are not UTF-8 at all are cut as bytes.
  for (std::size_t back = 1; back < kMaxSequenceLength && back <= keep; ++back) {
    // With a three-byte character at bytes 27 to 29 and keep 29, byte 28 continues it and byte 27
    // leads it, so 27 bytes stay.
    const char c = name[keep - back];
    if (isLeadByte(c)) return keep - back;
    if (!isContinuationByte(c)) break;
  }
  return keep;
}

// The selector value that picks item `position` of `count`; selectorIndex
// gives `position` back for it.
float selectorValue(std::size_t position, std::size_t count) {
  // Position 3 of 5 items gives 3 / 4 = 0.75. A list of one item gives 0, which also avoids a
  // division by zero.
  return count < 2 ? 0.0f : static_cast<float>(position) / static_cast<float>(count - 1);
}

// Position of the first item shown as `text`, or of the first named so whole.
template <typename Item>
bool findShown(const std::vector<Item>& items, const std::string& text, std::size_t& position) {
  // Long names that agree in their first 29 bytes can show the same text; the earliest in the list
  // is taken then.
  for (std::size_t i = 0; i < items.size(); ++i)
    if (cutDisplayName(items[i].name) == text || items[i].name == text) {
      position = i;
      return true;
    }
  return false;
}

// Leaves plain as it was when no item matches.
template <typename Item>
bool selectorValueOf(const std::vector<Item>& items, const std::string& text, float& plain) {
  std::size_t position = 0;
  if (!findShown(items, text, position)) return false;
  plain = selectorValue(position, items.size());
  return true;
}

// "C", or "L"/"R" and a whole number: what panText shows.
bool parsePanText(const std::string& text, float& pan) {
  if (text == "C") {
    pan = 0.0f;
    return true;
  }
  if (text.size() < 2 || (text[0] != 'L' && text[0] != 'R')) return false;
  long magnitude = 0;
  for (std::size_t i = 1; i < text.size(); ++i) {
    // The bound is tested before each digit is added, so magnitude never exceeds 10009 and cannot
    // overflow, however long the text is.
    if (text[i] < '0' || text[i] > '9' || magnitude > 1000) return false;
    magnitude = magnitude * 10 + (text[i] - '0');
  }
  // "L30" reads as -30 and "R30" as 30; the value is not limited to the pan range here.
  pan = static_cast<float>(text[0] == 'L' ? -magnitude : magnitude);
  return true;
}

}  // namespace

std::string cutDisplayName(std::string_view name) {
  if (name.size() <= kMaxNameTextLength) return std::string(name);
  std::string text(name.substr(0, cutPosition(name, kKeptBytes)));
  text += kCutMark;
  return text;
}

std::string panText(float pan) {
  const float magnitude = std::fabs(pan);
  // -0.4 shows "C" and -12.4 shows "L12". From 0.5 upwards lroundf gives at least 1, so "L0" and
  // "R0" are never shown.
  if (magnitude < 0.5f) return "C";
  char text[24];
  std::snprintf(text, sizeof text, "%c%ld", pan < 0.0f ? 'L' : 'R', std::lroundf(magnitude));
  return text;
}

std::string selectorText(const IrLibrary& library, SelectorLevel level, const SelectorContext& context,
                         float value) {
  // Has to come before the lookups below, since the library may be read only once it is ready.
  if (!libraryReady(library)) return std::string(kScanningText);
  const std::uint32_t row = categoryRow(context.category);
  switch (level) {
    case SelectorLevel::Type: {
      const IrType* type = selectType(library, row, value);
      return type != nullptr ? cutDisplayName(type->name) : std::string(kEmptyLevelText);
    }
    case SelectorLevel::Pack: {
      const IrPack* pack = selectPack(library, row, context.type, value);
      return pack != nullptr ? cutDisplayName(pack->name) : std::string(kEmptyLevelText);
    }
    case SelectorLevel::Ir: {
      const IrEntry* entry = selectEntry(library, row, context.type, context.pack, value);
      return entry != nullptr ? cutDisplayName(entry->name) : std::string(kNoIrsText);
    }
  }
  return std::string(kEmptyLevelText);
}

bool formatSlotValue(const SlotParameters& parameters, const IrLibrary& library, int slot, int32_t offset,
                     float plain, std::string& text) {
  const SlotSelection stored = readSlotSelection(parameters, slot);
  // The context also carries the stored value of the displayed level, but selectorText uses plain
  // for that level. A host can thus ask for the text of a value the slot does not currently hold.
  const SelectorContext context{stored.category, stored.type, stored.pack};
  switch (offset) {
    case kSlotType:
      text = selectorText(library, SelectorLevel::Type, context, plain);
      return true;
    case kSlotPack:
      text = selectorText(library, SelectorLevel::Pack, context, plain);
      return true;
    case kSlotIr:
      text = selectorText(library, SelectorLevel::Ir, context, plain);
      return true;
    case kSlotPan:
      text = panText(plain);
      return true;
    default:
      return false;
  }
}

bool parseSlotValue(const SlotParameters& parameters, const IrLibrary& library, int slot, int32_t offset,
                    const std::string& text, float& plain) {
  // Handled before the library check, so a pan text can be read during a scan.
  if (offset == kSlotPan) return parsePanText(text, plain);
  if (offset != kSlotType && offset != kSlotPack && offset != kSlotIr) return false;
  if (!libraryReady(library)) return false;
  const SlotSelection stored = readSlotSelection(parameters, slot);
  const std::uint32_t row = categoryRow(stored.category);
  // An empty level shows the same text at every value: it reads as the first.
  const auto empty = [&](std::string_view shown) {
    plain = 0.0f;
    return text == shown;
  };
  // Keeps the indexing of categories below in range; a category without a row is treated as an
  // empty level.
  if (row >= library.categories.size()) return empty(offset == kSlotIr ? kNoIrsText : kEmptyLevelText);
  if (offset == kSlotType)
    return library.categories[row].empty() ? empty(kEmptyLevelText)
                                           : selectorValueOf(library.categories[row], text, plain);
  const IrType* type = selectType(library, row, stored.type);
  if (offset == kSlotPack)
    return type == nullptr || type->packs.empty() ? empty(kEmptyLevelText)
                                                  : selectorValueOf(type->packs, text, plain);
  const IrPack* pack = selectPack(library, row, stored.type, stored.pack);
  return pack == nullptr || pack->entries.empty() ? empty(kNoIrsText)
                                                  : selectorValueOf(pack->entries, text, plain);
}

}  // namespace tessary
