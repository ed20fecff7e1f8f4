// text_checks.cc - what the readers of the operator's files look for in their text.
#include "config/text_checks.h"

namespace qorval {

std::string_view without_utf8_bom(std::string_view first_line) {
  return first_line.starts_with(utf8_bom) ? first_line.substr(utf8_bom.size()) : first_line;
}

bool is_utf16_text(std::string_view first_line) {
  return first_line.starts_with("\xFF\xFE") || first_line.starts_with("\xFE\xFF") ||
         first_line.find('\0') != std::string_view::npos;
}

bool holds_utf8_text(std::string_view text) {
  bool above_ascii = false;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    above_ascii = true;
    // The lead byte gives the length and the least value, so an overlong form, a surrogate or a
    // value past U+10FFFF is not UTF-8.
    std::size_t length = 0;
    char32_t value = 0, least = 0;
    if (lead >= 0xC2 && lead <= 0xDF)
      length = 2, value = lead & 0x1Fu, least = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF)
      length = 3, value = lead & 0x0Fu, least = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4)
      length = 4, value = lead & 0x07u, least = 0x10000;
    else
      return false;
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0u) != 0x80) return false;
      value = (value << 6) | (next & 0x3Fu);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    i += length;
  }
  return above_ascii;
}

path_oddity oddity_of(std::string_view path) {
  auto white = [](char c) { return c == ' ' || c == '\t'; };
  if (!path.empty() && white(path.front())) return path_oddity::leading_white_space;
  if (!path.empty() && white(path.back())) return path_oddity::trailing_white_space;
  for (char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return path_oddity::control_byte;
  }
  return path_oddity::none;
}

}  // namespace qorval
