#pragma once
// Display texts of a slot's parameters: the names of the library items the
// selection parameters point at, a left/right text for pan, and nothing for
// the wave overview. Everything else keeps the framework's default text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "irprep/slot_parameters.h"
#include "library/catalogue.h"

namespace tessary {

// Shown for the type, pack and IR while the worker still scans the library.
inline constexpr std::string_view kScanningText = "scanning...";
inline constexpr std::string_view kEmptyLevelText = "(empty)";
inline constexpr std::string_view kNoIrsText = "(no IRs)";
// Longer names are cut to fit the host's parameter display.
inline constexpr std::size_t kMaxNameTextLength = 30;
inline constexpr std::string_view kCutMark = "~";

// `name` whole when it has at most kMaxNameTextLength bytes; else its first
// 29 bytes and "~". A UTF-8 character the cut would split is left out whole,
// so the text stays valid UTF-8. Called from any thread; allocates.
std::string cutDisplayName(std::string_view name);

// "C" near the centre, else "L<n>" or "R<n>". Called from any thread; allocates.
std::string panText(float pan);

// Which selection level a display text names.
enum class SelectorLevel { Type, Pack, Ir };

// The stored selection of one slot that the levels above the displayed one
// come from (plain values).
struct SelectorContext {
  float category = 0.0f;
  float type = 0.0f;
  float pack = 0.0f;
};

// Text of a type, pack or IR selector showing `value`: "scanning..." before the
// library is ready, the item's name (cut), or "(empty)" / "(no IRs)".
// Called from host threads; reads the library only after libraryReady.
std::string selectorText(const IrLibrary& library, SelectorLevel level, const SelectorContext& context,
                         float value);

// The display text of slot `slot`'s parameter at `offset` showing `plain`: the
// type, pack and IR names (the levels above from the slot's stored values) and
// the pan text. False leaves the parameter to the framework's default text.
// Called from host threads; allocates.
bool formatSlotValue(const SlotParameters& parameters, const IrLibrary& library, int slot, int32_t offset,
                     float plain, std::string& text);

// The plain value whose display text is `text` for slot `slot`'s parameter at
// `offset`: a type, pack or IR name of the list the slot's stored levels above
// it choose (as shown, cut or whole), or a pan text ("C", "L<n>", "R<n>").
// False leaves the text to the framework's reading. Called from host threads;
// reads the library only after libraryReady.
bool parseSlotValue(const SlotParameters& parameters, const IrLibrary& library, int slot, int32_t offset,
                    const std::string& text, float& plain);

}  // namespace tessary
