#pragma once
// The twelve synthetic IRs every library offers, and the build of the whole
// library: the built-in branch first, then what the library folder holds.

#include <array>
#include <string>
#include <string_view>

#include "library/catalogue.h"

namespace tessary {

inline constexpr int kBuiltinIrCount = 12;
// Prefix of a built-in entry's persistent id, followed directly by its name.
inline constexpr std::string_view kBuiltinIdPrefix = "builtin:";
inline constexpr std::string_view kBuiltinTypeName = "Synthetic";
inline constexpr std::string_view kBuiltinPackName = "Tessary Lab";

// Built-in names in generator-number order (the number is the entry's builtinIndex).
inline constexpr std::array<std::string_view, kBuiltinIrCount> kBuiltinIrNames{
    "Tessary Plate", "Neo Hall",  "Lab Room",   "Spring Coil",  "Tape Echo",     "Psychic Swell",
    "Cab 4x12",      "Telephone", "Metal Pipe", "Stadium Slap", "Shimmer Cloud", "Satellite Gate"};

// Empties `library`, inserts the built-in branch, then catalogues the library
// root found by findLibraryRoot. Does not set `ready`.
// Worker thread, once, before `ready`: blocks on the file system.
void buildLibrary(IrLibrary& library);

// The same with a given library root (empty: built-ins only).
// Worker thread, before `ready`: blocks on the file system.
void buildLibraryAt(IrLibrary& library, const std::string& rootPath);

}  // namespace tessary
