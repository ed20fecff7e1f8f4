// colour_scheme.h - the operator's colours and the two free text lines of every bulletin.
//
// The file holds up to 75 value lines (ANSI colour numbers), then a header line and a footer
// line; a line whose first character is ";" is a comment wherever it stands. Without a file the
// built-in scheme applies. Reading never fails the run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qorval {

inline constexpr std::size_t colour_slots = 75;
using colour_table_type = std::array<std::int16_t, colour_slots>;

struct colour_scheme {
  colour_table_type colour_table{};
  std::string header_line;
  std::string footer_line;
};

/// Slot 0 a white background; the outer frame's top and left, the title box's right and bottom
/// and each box's second pair bright white, the rest black; board name and title bright yellow,
/// the headings red, the first row bright white. Header 0x02, footer 0x10.
colour_scheme built_in_colour_scheme();

/// Reads the scheme at `path`, filling `slot_count` value slots (at most 75); a file that cannot
/// be opened, or a directory, gives the built-in scheme.
colour_scheme read_colour_scheme(const std::string& path, std::size_t slot_count);

/// The number at the start of `text`: white space, one optional sign, decimal digits, reduced
/// modulo 65536 and read as a signed 16-bit value. No digits give 0.
std::int16_t colour_value(std::string_view text);

}  // namespace qorval
