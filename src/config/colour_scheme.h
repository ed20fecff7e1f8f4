// colour_scheme.h - the operator's colours and the two free text lines of every bulletin.
//
// The file holds up to 75 value lines (ANSI colour numbers), then a header line and a footer
// line; a line whose first character is ";" is a comment wherever it stands. Without a file the
// built-in scheme applies. Only a machine that fails while the file is opened or read (no
// descriptor or memory left, an I/O error) fails the run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qorval {

inline constexpr std::size_t colour_slots = 75;
using colour_table_type = std::array<std::int16_t, colour_slots>;

/// The slots of the colour table. Slot 0 is the background; every other part of the bulletin takes
/// a pair: an intensity in the named slot and a foreground in the next (the RIP scene reads only
/// the foreground). Each box has a top-and-left pair and a right-and-bottom pair.
namespace colour_slot {
inline constexpr std::size_t background = 0;
inline constexpr std::size_t outer_frame_top_left = 1;
inline constexpr std::size_t outer_frame_bottom_right = 3;
inline constexpr std::size_t title_box_top_left = 5;
inline constexpr std::size_t title_box_bottom_right = 7;
inline constexpr std::size_t column_boxes = 5;  // user name, private, public, net-mail, total
/// The heading line's box for column `c`, and the box around column `c` of the rows.
constexpr std::size_t heading_box_top_left(std::size_t c) { return 9 + 4 * c; }
constexpr std::size_t heading_box_bottom_right(std::size_t c) { return 11 + 4 * c; }
constexpr std::size_t row_box_top_left(std::size_t c) { return 29 + 4 * c; }
constexpr std::size_t row_box_bottom_right(std::size_t c) { return 31 + 4 * c; }
inline constexpr std::size_t board_name = 49;
inline constexpr std::size_t title = 51;
inline constexpr std::size_t headings = 53;
/// The text of the r-th row shown (0 to 9).
constexpr std::size_t row(std::size_t r) { return 55 + 2 * r; }
/// The foreground slot of the pair at `pair`.
constexpr std::size_t foreground(std::size_t pair) { return pair + 1; }
static_assert(row(9) + 1 < colour_slots);
}  // namespace colour_slot

struct colour_scheme {
  colour_table_type colour_table{};
  std::string header_line;
  std::string footer_line;
};

/// What reading a scheme noticed, for the operator's warnings; the scheme is the same with or
/// without them. Line numbers are the file's, comments counted.
struct colour_scheme_notes {
  int open_error = 0;  // errno when the file could not be opened
  struct text_at {
    std::size_t line = 0;
    std::string text;
  };
  std::vector<text_at> non_numbers;      // the first value lines that hold no number
  std::size_t unlisted_non_numbers = 0;  // how many more do
  std::size_t values_read = 0;
  std::size_t lines_read = 0;
  bool ended_before_values = false;         // the file ended before its slot_count values
  std::size_t last_value_line = 0;          // the line of the last value read, 0 when none was
  bool last_value_not_number = false;       // that line holds no number
  std::size_t texts_read = 0;               // the header and footer lines read: 0, 1 or 2
  std::array<std::size_t, 2> text_lines{};  // the lines of the header and the footer, 0 when not read
  std::array<bool, 2> text_like_value{};    // the header or the footer reads like a value line
};

/// How many value lines without a number are noted one by one; the rest are only counted.
inline constexpr std::size_t listed_non_numbers = 5;
inline constexpr std::size_t noted_text_limit = 256;  // of a noted line, at most this is kept

/// Slot 0 a white background; the outer frame's top and left, the title box's right and bottom
/// and each box's second pair bright white, the rest black; board name and title bright yellow,
/// the headings red, the first row bright white. Header 0x02, footer 0x10.
colour_scheme built_in_colour_scheme();

/// Why a colour scheme could not be used although the path names one: the machine failed (no
/// descriptor or memory left, an I/O error) while opening or reading it.
struct scheme_failure {
  bool failed = false;
  bool while_opening = false;  // else while reading
  int os_error = 0;
  bool utf16_text = false;  // the file is UTF-16 text (os_error is 0)
};

/// All that reading a scheme gives: the scheme, what it noticed, and whether the machine failed.
struct colour_scheme_reading {
  colour_scheme scheme;
  colour_scheme_notes notes;
  scheme_failure failure;  // when failed, the run stops
};

/// Whether a failed open or status of the colour scheme says something about its path (missing,
/// through a file, not to be looked at), so that the built-in scheme is used, rather than about
/// a failing machine (no descriptor or memory left, a failing disk).
bool colour_scheme_error_of_path(int error);

/// Reads the scheme at `path`, filling `slot_count` value slots (at most 75). A file that does
/// not exist (NONE is a path like any other), a directory, or one this process may not read gives
/// the built-in scheme. When the machine fails instead, the reading's failure says so; so it does
/// for a file of UTF-16 text, which no line of could be read as meant. A UTF-8 byte-order mark at
/// the start is no part of the first line.
[[nodiscard]] colour_scheme_reading read_colour_scheme(const std::string& path, std::size_t slot_count);

/// The number at the start of `text`: white space, one optional sign, decimal digits, reduced
/// modulo 65536 and read as a signed 16-bit value. No digits give 0.
std::int16_t colour_value(std::string_view text);
/// Whether colour_value finds a digit in `text`, not just 0 for want of one.
bool holds_number(std::string_view text);
/// Whether `text` reads like a value line with a comment: a number as colour_value reads it, then
/// white space, then ";". A header or footer the operator wrote seldom looks so; a value line
/// moved into its place by a line written twice does.
bool reads_like_value_line(std::string_view text);

}  // namespace qorval
