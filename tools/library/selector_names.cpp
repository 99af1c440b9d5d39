/*
 * Turns names typed by the user into settings of the plug-in's Category, Type, Pack and IR
 * selectors. Each slot's four parameters are found once by id; after that a text is matched
 * against the list its selector currently offers, which depends on the levels above it. A whole
 * choice is first located in a library built here and then applied from the top level down. Apart
 * from categories, a chosen name becomes a position along its list, and the plug-in's display is
 * read back to confirm that both sides see the same library.
 */
#include "tools/library/selector_names.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "irprep/slot_display.h"
#include "library/builtin_catalogue.h"
#include "library/folder_scan.h"
#include "tools/library/library_root.h"
#include "tools/session/clamp_note.h"
#include "tools/session/plugin_setup.h"

namespace tessary {
namespace {

// The order here must match the values of SelectorKind: levelOf uses a kind as an index into the
// level names, and selectorAt turns a place in this order back into a kind.
constexpr const char* kSuffixes[] = {"cat", "type", "pack", "ir"};
constexpr const char* kLevelNames[] = {"Category", "Type", "Pack", "IR"};
constexpr int kSelectorsPerSlot = 4;
// An error lists at most this many choices; a pack of hundreds would bury the message.
constexpr std::size_t kListedChoices = 24;

std::size_t levelOf(SelectorKind kind) { return static_cast<std::size_t>(kind); }

char slotLetter(int slot) { return static_cast<char>('A' + slot); }

// Thirty names give the first 24 in quotes, followed by "and 6 more".
std::string choiceList(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size() && i < kListedChoices; ++i) {
    text += (i ? ", \"" : "\"") + names[i] + "\"";
  }
  if (names.size() > kListedChoices) {
    text += " and " + std::to_string(names.size() - kListedChoices) + " more";
  }
  return text;
}

// The error for a name that fits no item, or more than one.
std::runtime_error nameError(int slot, SelectorKind kind, const std::string& text, const std::string& where,
                             const NameMatch& match, const std::vector<std::string>& names) {
  const std::string selector = std::string(1, slotLetter(slot)) + " " + kLevelNames[levelOf(kind)];
  // Tested first, because an empty list matches nothing and would otherwise end in a message
  // offering no choices.
  if (names.empty()) {
    return std::runtime_error(selector + " has nothing to choose " + where + ", so not '" + text +
                              "' (see `tessary library`)");
  }
  if (match.kind == NameMatch::Kind::Ambiguous) {
    return std::runtime_error("'" + text + "' fits more than one " + selector + " " + where + ": " +
                              choiceList(match.candidates));
  }
  return std::runtime_error("parameter " + selector + " does not take '" + text + "'; " + where +
                            " the choices are " + choiceList(names));
}

// The whole text must be consumed, so "0.5" passes and "0.5s" does not. The empty check is needed
// because strtod stops at once on an empty string, where *end is already the terminator. Infinity
// and NaN parse but are refused.
bool isNumber(const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  return !text.empty() && *end == '\0' && std::isfinite(value);
}

// A category past the end of the library gives an empty list, which callers report as nothing to
// choose.
std::vector<std::string> typeNames(const IrLibrary& library, std::uint32_t category) {
  std::vector<std::string> names;
  if (category < library.categories.size()) {
    for (const IrType& type : library.categories[category]) names.push_back(type.name);
  }
  return names;
}

template <typename Items>
std::vector<std::string> namesOf(const Items& items) {
  std::vector<std::string> names;
  for (const auto& item : items) names.push_back(item.name);
  return names;
}

// The value that puts a selector on item `position` of `count`; the
// catalogue's selectorIndex gives `position` back for it.
float selectorValue(std::size_t position, std::size_t count) {
  // The third of five items is 2 / 4 = 0.5. A list of one item or none gives 0, which also avoids
  // dividing by zero.
  return count < 2 ? 0.0f : static_cast<float>(position) / static_cast<float>(count - 1);
}

}  // namespace

// Tries exact, then case-folded, then prefix matches, each over the whole list, so a later exact
// name beats an earlier folded one: "hall" picks the second of "Hall" and "hall". Among equal
// names the first wins.
NameMatch matchName(const std::vector<std::string>& names, std::string_view text) {
  NameMatch match;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == text) return NameMatch{NameMatch::Kind::Exact, i, {}};
  }
  const std::string wanted = foldCase(text);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (foldCase(names[i]) == wanted) return NameMatch{NameMatch::Kind::Folded, i, {}};
  }
  // An empty text is a prefix of every name, so it leaves here as no match instead of an ambiguous
  // one.
  if (wanted.empty()) return match;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (foldCase(names[i]).compare(0, wanted.size(), wanted) == 0) {
      // The index stays on the first candidate. It identifies the match only when that candidate
      // is alone; with several, callers use the candidate list.
      if (match.candidates.empty()) match.index = i;
      match.candidates.push_back(names[i]);
    }
  }
  if (match.candidates.size() == 1) match.kind = NameMatch::Kind::Prefix;
  if (match.candidates.size() > 1) match.kind = NameMatch::Kind::Ambiguous;
  return match;
}

// Accepts either an entry's id or a CATEGORY/TYPE/PACK/IR path, and throws with the available
// choices when neither fits. The library is only read, so a failed lookup changes nothing.
SlotPosition locateSlotChoice(const IrLibrary& library, const std::string& text) {
  // An id first, as a restored state looks it up: exact bytes, first in selector order.
  for (std::uint32_t row = 0; row < library.categories.size(); ++row) {
    const std::vector<IrType>& types = library.categories[row];
    for (std::size_t t = 0; t < types.size(); ++t) {
      for (std::size_t p = 0; p < types[t].packs.size(); ++p) {
        const std::vector<IrEntry>& entries = types[t].packs[p].entries;
        for (std::size_t e = 0; e < entries.size(); ++e) {
          if (entries[e].id == text) return SlotPosition{row, t, p, e};
        }
      }
    }
  }
  // Folder names hold no "/", so the first three split the levels; the rest
  // is the IR, whose name may hold " / " from sub-folders of its pack.
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Stops after three slashes: "Rooms/Halls/Big/Left / Near" leaves "Left / Near" whole as the IR,
  // while "Rooms/Halls" yields two parts and is refused below.
  for (int i = 0; i < 3; ++i) {
    const std::size_t slash = text.find('/', start);
    if (slash == std::string::npos) break;
    parts.push_back(text.substr(start, slash - start));
    start = slash + 1;
  }
  parts.push_back(text.substr(start));
  if (parts.size() != 4) {
    throw std::runtime_error("no IR has the id '" + text +
                             "', and it is not CATEGORY/TYPE/PACK/IR (see `tessary library`)");
  }

  // Returns the index of the one item that fits, an unambiguous prefix included, or throws.
  // Callers can therefore index the same list with the result unchecked.
  const auto pick = [&text](const std::vector<std::string>& names, const std::string& part, const char* level,
                            const std::string& where) {
    const NameMatch match = matchName(names, part);
    if (match.kind == NameMatch::Kind::Exact || match.kind == NameMatch::Kind::Folded ||
        match.kind == NameMatch::Kind::Prefix) {
      return match.index;
    }
    std::string message = "'" + text + "': ";
    if (names.empty()) {
      message += "nothing to choose " + where;
    } else if (match.kind == NameMatch::Kind::Ambiguous) {
      message +=
          "'" + part + "' fits more than one " + level + " " + where + ": " + choiceList(match.candidates);
    } else {
      message +=
          "no " + std::string(level) + " '" + part + "' " + where + "; the choices are " + choiceList(names);
    }
    throw std::runtime_error(message);
  };

  // The order is fixed: each pick supplies the list for the next one. A category the library has
  // no row for gives an empty type list, so the pick throws before that row is indexed.
  SlotPosition position;
  const std::vector<std::string> categories(kCategoryNames.begin(), kCategoryNames.end());
  position.category = static_cast<std::uint32_t>(pick(categories, parts[0], "category", "here"));
  const std::string inCategory = "in " + categories[position.category];
  position.type = pick(typeNames(library, position.category), parts[1], "type", inCategory);
  const IrType& type = library.categories[position.category][position.type];
  const std::string inType = inCategory + " / " + type.name;
  position.pack = pick(namesOf(type.packs), parts[2], "pack", inType);
  const IrPack& pack = type.packs[position.pack];
  position.entry = pick(namesOf(pack.entries), parts[3], "IR", inType + " / " + pack.name);
  return position;
}

// Fills a flat table with four cells to a slot: "b_pack" is slot 1, level 2, and lands in cell 6.
// Cells whose id the plug-in does not have stay at -1.
SlotSelectors::SlotSelectors(PluginHost& plugin)
    : plugin_(plugin), indices_(kSlotCount * kSelectorsPerSlot, -1) {
  const std::vector<std::string> ids = parameterIds(plugin);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    for (int slot = 0; slot < kSlotCount; ++slot) {
      for (int level = 0; level < kSelectorsPerSlot; ++level) {
        const std::string id = std::string(1, static_cast<char>('a' + slot)) + "_" + kSuffixes[level];
        if (ids[i] == id) indices_[static_cast<std::size_t>(slot * kSelectorsPerSlot + level)] = int32_t(i);
      }
    }
  }
}

// Reverses the table: a parameter index found in cell 6 gives slot 1 and the third kind. The test
// for a non-negative index keeps -1 from matching a cell that was never filled.
std::optional<SlotSelectors::Selector> SlotSelectors::selectorAt(int32_t index) const {
  for (std::size_t i = 0; i < indices_.size(); ++i) {
    if (indices_[i] == index && index >= 0) {
      return Selector{static_cast<int>(i) / kSelectorsPerSlot,
                      static_cast<SelectorKind>(static_cast<int>(i) % kSelectorsPerSlot)};
    }
  }
  return std::nullopt;
}

// Returns -1 when the plug-in lacks that selector. The slot itself is not checked, so it must lie
// within the table.
int32_t SlotSelectors::indexOf(int slot, SelectorKind kind) const {
  return indices_[static_cast<std::size_t>(slot * kSelectorsPerSlot) + levelOf(kind)];
}

// Built on first use and then kept, so changes on disk after that are not seen. It also sets the
// root that the error in apply names, which is why library() has to run before a mismatch can be
// reported fully.
const IrLibrary& SlotSelectors::library() {
  if (!library_) {
    // The folder the loaded plug-in reads: MPC_PLUGIN_FOLDER (which --library
    // sets) or the rules around its file.
    root_ = libraryOfPlugin(plugin_.path()).root;
    library_ = std::make_unique<IrLibrary>();
    buildLibraryAt(*library_, root_);
  }
  return *library_;
}

// Returns the names this selector offers now and describes their place in `where` for error
// messages. When a level above holds nothing, the list is empty and `where` stops at the last
// level that was found.
std::vector<std::string> SlotSelectors::listAt(int slot, SelectorKind kind, std::string& where) {
  if (kind == SelectorKind::Category) {
    where = "here";
    return {kCategoryNames.begin(), kCategoryNames.end()};
  }
  // The levels above, as the plug-in reads them from its stored values.
  const auto stored = [this, slot](SelectorKind above) {
    const int32_t index = indexOf(slot, above);
    // A selector the plug-in lacks reads as 0, the start of its list.
    return index < 0 ? 0.0f : plugin_.parameter(index);
  };
  // Rounds to the nearest row: if there were three categories, 0.5 * 2 would give row 1. A
  // negative result is raised to 0 below, before the unsigned cast could turn it into a huge row.
  const long row = std::lroundf(stored(SelectorKind::Category) * float(kCategoryCount - 1));
  const auto category = static_cast<std::uint32_t>(row < 0 ? 0 : row);
  const IrLibrary& lib = library();
  where = "in " + std::string(kCategoryNames[category < kCategoryNames.size() ? category : 0]);
  if (kind == SelectorKind::Type) return typeNames(lib, category);
  const IrType* type = selectType(lib, category, stored(SelectorKind::Type));
  if (type == nullptr) return {};
  where += " / " + type->name;
  if (kind == SelectorKind::Pack) return namesOf(type->packs);
  const IrPack* pack = selectPack(lib, category, stored(SelectorKind::Type), stored(SelectorKind::Pack));
  if (pack == nullptr) return {};
  where += " / " + pack->name;
  return namesOf(pack->entries);
}

// Sets one selector to an item already matched; `count` must be the length of the list `position`
// came from, or the value lands on another item. Throws when the plug-in refuses the category or
// shows a different name.
void SlotSelectors::apply(int slot, SelectorKind kind, std::size_t position, std::size_t count,
                          const std::string& name) {
  const int32_t index = indexOf(slot, kind);
  if (kind == SelectorKind::Category) {
    // The plug-in's own value labels are these names.
    if (!plugin_.setParameterText(index, name)) {
      throw std::runtime_error("parameter " + plugin_.paramName(index) + " does not take '" + name + "'");
    }
    return;
  }
  plugin_.setParameter(index, selectorValue(position, count));
  // The plug-in shows what it selected once its library is read; a different
  // name means it reads another folder than the one the names came from.
  const std::string shown = plugin_.paramDisplay(index);
  // While the plug-in is still scanning there is no name to compare, so that text is accepted. The
  // expected name is cut in the same way as the display before comparing, or long names would
  // fail.
  if (shown != kScanningText && shown != cutDisplayName(name)) {
    throw std::runtime_error("the plug-in shows '" + shown + "' for " + plugin_.paramName(index) + ", not '" +
                             name + "': it reads another library than " +
                             (root_.empty() ? std::string("the built-ins alone") : root_));
  }
}

// Sets a selector from a name or a number. The result is empty unless a number had to be clamped,
// in which case it is a note for the user; text that cannot be used throws.
std::optional<std::string> SlotSelectors::set(int32_t index, const std::string& text) {
  const std::optional<Selector> selector = selectorAt(index);
  if (!selector) throw std::logic_error("not a slot selector");
  std::string where;
  const std::vector<std::string> names = listAt(selector->slot, selector->kind, where);
  const NameMatch match = matchName(names, text);
  // A prefix does not count as named here: with an item "1 Hall", the text "1" is still read as
  // the position 1.
  const bool named = match.kind == NameMatch::Kind::Exact || match.kind == NameMatch::Kind::Folded;
  // A number is a position from 0 to 1 along the list, unless an item bears it as
  // its name. It goes in as the normalised value: the plug-in's own text input
  // reads a Category's text as a name only, the other three's as that same position.
  if (!named && isNumber(text)) {
    const double given = std::strtod(text.c_str(), nullptr);
    // Given 1.5, the selector goes to 1.0 and a note is returned. The exact comparison below is
    // sound because clamp hands back an in-range value unchanged.
    const double position = std::clamp(given, 0.0, 1.0);
    plugin_.setParameter(index, static_cast<float>(position));
    if (position == given) return std::nullopt;
    const std::string shown = names.empty()
                                  ? std::string("nothing")
                                  : names[selectorIndex(names.size(), static_cast<float>(position))];
    return positionClampNote(plugin_, index, given, position, shown);
  }
  if (named || match.kind == NameMatch::Kind::Prefix) {
    apply(selector->slot, selector->kind, match.index, names.size(), names[match.index]);
    return std::nullopt;
  }
  // Text that fits no name is offered to the plug-in's own text input before giving up. An
  // ambiguous one is not, so the user sees the candidates instead.
  if (match.kind == NameMatch::Kind::None && plugin_.setParameterText(index, text)) return std::nullopt;
  throw nameError(selector->slot, selector->kind, text, where, match, names);
}

// Expects a slot letter, one separator character and then the choice, so 'b' gives slot 1 and the
// text from the third character on is looked up. It relies on the letter naming an existing slot,
// since the table lookup does not check it.
void SlotSelectors::choose(const std::string& choice) {
  const int slot = std::toupper(static_cast<unsigned char>(choice[0])) - 'A';
  if (indexOf(slot, SelectorKind::Ir) < 0) {
    throw std::runtime_error("--slot: the plug-in has no IR selectors for slot " +
                             std::string(1, slotLetter(slot)));
  }
  const IrLibrary& lib = library();
  // Located before any selector is set, so a choice that is not found leaves the plug-in as it
  // was.
  const SlotPosition position = locateSlotChoice(lib, choice.substr(2));
  const IrType& type = lib.categories[position.category][position.type];
  const IrPack& pack = type.packs[position.pack];
  // Goes from the top down because each list depends on the selectors above it; set in another
  // order, a position would be read against the wrong list and the display check could fail.
  apply(slot, SelectorKind::Category, position.category, kCategoryNames.size(),
        std::string(kCategoryNames[position.category]));
  apply(slot, SelectorKind::Type, position.type, lib.categories[position.category].size(), type.name);
  apply(slot, SelectorKind::Pack, position.pack, type.packs.size(), pack.name);
  apply(slot, SelectorKind::Ir, position.entry, pack.entries.size(), pack.entries[position.entry].name);
}

}  // namespace tessary
