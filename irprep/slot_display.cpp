#include "irprep/slot_display.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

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
  if (!isContinuationByte(name[keep])) return keep;
  // The byte after the cut continues a character: find that character's lead
  // byte and cut before it. Bytes that are not UTF-8 at all are cut as bytes.
  for (std::size_t back = 1; back < kMaxSequenceLength && back <= keep; ++back) {
    const char c = name[keep - back];
    if (isLeadByte(c)) return keep - back;
    if (!isContinuationByte(c)) break;
  }
  return keep;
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
  if (magnitude < 0.5f) return "C";
  char text[24];
  std::snprintf(text, sizeof text, "%c%ld", pan < 0.0f ? 'L' : 'R', std::lroundf(magnitude));
  return text;
}

std::string selectorText(const IrLibrary& library, SelectorLevel level, const SelectorContext& context,
                         float value) {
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

}  // namespace tessary
