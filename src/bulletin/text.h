// text.h - what the three bulletin writers share: their inputs, a small formatter for the
// bulletin literals, code page 437 glyphs, centring, and the cleaning of text from the log.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "analysis/ranking.h"
#include "config/colour_scheme.h"

namespace qorval {

inline constexpr std::size_t board_name_field = 70;   // the plain and colour forms centre the board name in it
inline constexpr std::size_t poster_name_field = 30;  // and each poster's name in this

/// Everything a writer reads: the ranked rows, the dates, the board name and the scheme's texts.
struct bulletin_inputs {
  top_ten rows;
  std::string_view bbs_name;
  std::string_view start_date;
  std::string_view end_date;
  std::string_view header_line;
  std::string_view footer_line;
};

/// Whether `text` is the marker "NONE" (whole, in capitals), which leaves a header or footer out.
bool is_none(std::string_view text);

/// Text from the callers log with each byte below 0x20, and 0x7F, written as "?", one column for
/// one, so no caller can put a control sequence into a bulletin.
std::string clean_log_text(std::string_view text);

struct centred_pads {
  std::string left;
  std::string right;
};
/// Spaces that centre a text of `length` in `width` columns, an odd surplus going left; a text
/// at least as wide as the field gets none.
centred_pads centre(std::size_t length, std::size_t width);

/// One value for a "%" conversion of a bulletin literal.
using format_value = std::variant<std::string_view, std::int64_t>;

/// One "%" conversion of a bulletin literal: its flags and width ("02", "5" or none), its letter
/// ('s', 'd', 'u' or 'X'; the "l" of "%lu" is skipped) and the index just past it.
struct conversion_spec {
  std::string_view flags_and_width;
  char letter = 0;
  std::size_t end = 0;
};
/// The conversion whose "%" stands at `percent` in `literal`.
conversion_spec conversion_at(std::string_view literal, std::size_t percent);

/// Appends `literal` with its conversions filled from `values` in order. Understands "%s",
/// "%d", "%u", "%lu" and "%X" with an optional "0" flag and width, as standard formatted output
/// does; the caller passes each number already in the conversion's type (a 16-bit colour for
/// "%02X" as its unsigned 16-bit value). Texts may hold any byte, NUL included.
void append_format(std::string& out, std::string_view literal, const std::vector<format_value>& values);

/// A bulletin literal written in UTF-8 in the source, as code page 437 bytes. Only ASCII and the
/// single-line box glyphs are allowed; anything else stops the build.
template <std::size_t N>
struct cp437_literal {
  std::array<char, N> bytes{};
  std::size_t size = 0;
  constexpr operator std::string_view() const { return {bytes.data(), size}; }
};

template <std::size_t N>
consteval cp437_literal<N> cp437(const char (&utf8)[N]) {
  cp437_literal<N> out;
  for (std::size_t i = 0; i + 1 < N; ++i) {
    auto b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x80) {
      out.bytes[out.size++] = static_cast<char>(b);
      continue;
    }
    if (b != 0xE2 || i + 3 >= N) throw "only the box glyphs may stand in a bulletin literal";
    unsigned code = ((b & 0x0Fu) << 12) | ((static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu) << 6) |
                    (static_cast<unsigned char>(utf8[i + 2]) & 0x3Fu);
    i += 2;
    char glyph = 0;
    switch (code) {
      case 0x250C:
        glyph = static_cast<char>(0xDA);
        break;  // ┌
      case 0x2500:
        glyph = static_cast<char>(0xC4);
        break;  // ─
      case 0x2510:
        glyph = static_cast<char>(0xBF);
        break;  // ┐
      case 0x2502:
        glyph = static_cast<char>(0xB3);
        break;  // │
      case 0x2514:
        glyph = static_cast<char>(0xC0);
        break;  // └
      case 0x2518:
        glyph = static_cast<char>(0xD9);
        break;  // ┘
      default:
        throw "only the box glyphs may stand in a bulletin literal";
    }
    out.bytes[out.size++] = glyph;
  }
  return out;
}

}  // namespace qorval
