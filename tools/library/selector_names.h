#pragma once
// Choosing a slot's IR on the command line by the names its selectors show:
// "--set a_ir=Big Hall", "--slot A=Reverb/Halls/MyPack/Big Hall" or an IR id.
// The names come from the plug-in's own catalogue, built from the folder the
// plug-in reads, and the plug-in's display confirms each choice.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/catalogue.h"
#include "tools/session/plugin_host.h"

namespace tessary {

// The four selectors of a slot, in the order each one's list depends on the ones before.
enum class SelectorKind { Category, Type, Pack, Ir };

// How a typed name fits a selector's list: exact first, then in any letter
// case, then as the start of exactly one name (in any letter case).
struct NameMatch {
  enum class Kind { None, Exact, Folded, Prefix, Ambiguous };
  Kind kind = Kind::None;
  std::size_t index = 0;                // the match, for Exact, Folded and Prefix
  std::vector<std::string> candidates;  // the names a prefix fits, for Ambiguous
};
NameMatch matchName(const std::vector<std::string>& names, std::string_view text);

// One slot's selection as positions in the library's lists.
struct SlotPosition {
  std::uint32_t category = 0;
  std::size_t type = 0;
  std::size_t pack = 0;
  std::size_t entry = 0;
};

// The entry whose id is `text` (first in selector order), or the entry that
// CATEGORY/TYPE/PACK/IR names level by level (each name matched as matchName
// does). Throws std::runtime_error naming the level and its choices.
// Called from the tool's main thread; pure.
SlotPosition locateSlotChoice(const IrLibrary& library, const std::string& text);

// The selector parameters of a loaded plug-in, found by their ids ("a_cat",
// "b_ir", ...); a plug-in that does not name its parameters so has none.
class SlotSelectors {
 public:
  struct Selector {
    int slot = 0;  // 0..3 for A..D
    SelectorKind kind = SelectorKind::Category;
  };

  explicit SlotSelectors(PluginHost& plugin);

  std::optional<Selector> selectorAt(int32_t index) const;

  // Sets the selector at `index` from `text`: a name of its list (the list the
  // slot's current Category, Type and Pack choose), else a number as a position
  // from 0 to 1 along that list, else whatever the plug-in takes as typed.
  // Returns a note for a person when the number lay outside 0..1 and was clamped.
  // Throws std::runtime_error for an unknown or ambiguous name, listing the choices.
  std::optional<std::string> set(int32_t index, const std::string& text);

  // `--slot S=CATEGORY/TYPE/PACK/IR` or `S=ID`: all four selectors of slot S.
  void choose(const std::string& choice);

 private:
  const IrLibrary& library();
  int32_t indexOf(int slot, SelectorKind kind) const;
  std::vector<std::string> listAt(int slot, SelectorKind kind, std::string& where);
  void apply(int slot, SelectorKind kind, std::size_t position, std::size_t count, const std::string& name);

  PluginHost& plugin_;
  std::vector<int32_t> indices_;  // 4 per slot: Category, Type, Pack, IR; -1 where missing
  std::unique_ptr<IrLibrary> library_;
  std::string root_;
};

}  // namespace tessary
