// text_checks.h - what the readers of the operator's files look for in their text: the marks an
// editor puts in front of a file, text saved in another encoding than code page 437, and paths
// whose first or last character the operator most likely did not mean.
#pragma once

#include <string_view>

namespace qorval {

/// The UTF-8 byte-order mark some editors (Notepad) put at the start of a file. It is no part of
/// the file's first line.
inline constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";

/// `first_line` without a UTF-8 byte-order mark at its start.
std::string_view without_utf8_bom(std::string_view first_line);

/// Whether a file whose first line (as read: carriage returns dropped, the line feed removed) is
/// `first_line` is UTF-16 text: it begins with a UTF-16 byte-order mark, or the line holds a NUL
/// byte, as every ASCII character of UTF-16 text does.
bool is_utf16_text(std::string_view first_line);

/// Whether `text` is UTF-8 rather than code page 437: it holds a byte above 0x7F and all of it is
/// well-formed UTF-8. Code page 437 text seldom is: a box glyph or an accented letter there is a
/// byte that UTF-8 does not allow alone.
bool holds_utf8_text(std::string_view text);

/// What is odd about a path of the configuration, in the order it is looked for.
enum class path_oddity {
  none,
  leading_white_space,   // a space or tab before the first other character
  trailing_white_space,  // after the last one
  control_byte,          // a byte below 0x20, or 0x7F, anywhere
};
path_oddity oddity_of(std::string_view path);

}  // namespace qorval
