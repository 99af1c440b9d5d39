#pragma once
// How wide a UTF-8 text stands in a terminal, for columns that line up whatever
// letters the names of files and folders hold.
//
// Pure and locale-free: any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace tessary {

// Terminal columns of `text`: one per code point, two for wide East Asian
// characters and emoji, none for combining marks (a name written with them, as
// some file systems store accents, is as wide as its letters). A byte that is
// not valid UTF-8 counts one, as a terminal shows it one replacement character.
std::size_t displayWidth(std::string_view text);

// `text` followed by spaces up to `width` columns; unchanged when it is as wide already.
std::string padToWidth(const std::string& text, std::size_t width);

}  // namespace tessary
