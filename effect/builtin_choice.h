#pragma once
// The built-in IRs as one choice a face may offer for a slot beside its selectors
// (LV2's Source control): the library's count and names of the built-ins and its
// Built-in category come with this header, and the IR selector position that picks
// built-in k under that category is here. Any thread: constants and pure functions.

#include "library/builtin_catalogue.h"

namespace tessary {

// The plain value of the IR selector that picks built-in `generator`, with the
// Built-in category and its first type and pack: k / 11, the position the factory
// programs use.
constexpr float builtinIrPosition(int generator) { return static_cast<float>(generator) / 11.0f; }

}  // namespace tessary
