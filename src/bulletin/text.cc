// text.cc - what the three bulletin writers share.
#include "bulletin/text.h"

#include <cassert>
#include <cstdio>

#include "config/configuration.h"

namespace qorval {

bool is_none(std::string_view text) { return text == none_marker; }

std::string clean_log_text(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Where char is signed, glyph bytes from 0x80 up would be negative and count as below 0x20;
    // the cast keeps them.
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) c = '?';
  }
  return out;
}

centred_pads centre(std::size_t length, std::size_t width) {
  // The test keeps the unsigned subtraction from wrapping when the text is wider than the field.
  std::size_t pad = length < width ? width - length : 0;
  return {std::string(pad - pad / 2, ' '), std::string(pad / 2, ' ')};
}

conversion_spec conversion_at(std::string_view literal, std::size_t percent) {
  // An optional 0 flag and width, an optional length "l", then the letter.
  std::size_t i = percent + 1;
  while (i < literal.size() && literal[i] >= '0' && literal[i] <= '9') ++i;
  const std::string_view flags_and_width = literal.substr(percent + 1, i - percent - 1);
  while (i < literal.size() && literal[i] == 'l') ++i;
  assert(i < literal.size());
  // For "%10lu" at index 0 this gives "10", 'u' and 5.
  return {flags_and_width, literal[i], i + 1};
}

void append_format(std::string& out, std::string_view literal, const std::vector<format_value>& values) {
  std::size_t next = 0;
  for (std::size_t i = 0; i < literal.size(); ++i) {
    if (literal[i] != '%') {
      out += literal[i];
      continue;
    }
    const conversion_spec conversion = conversion_at(literal, i);
    // The loop's own ++i then lands just past the conversion.
    i = conversion.end - 1;
    assert(next < values.size());
    const format_value& value = values[next++];
    if (conversion.letter == 's') {
      assert(conversion.flags_and_width.empty());
      out += std::get<std::string_view>(value);
      continue;
    }
    std::string conversion_text(1, '%');
    // Every number is passed as long long, so the length is always written as "ll": "%02X" becomes
    // "%02llX" and "%10lu" becomes "%10llu".
    conversion_text.append(conversion.flags_and_width).append("ll").push_back(conversion.letter);
    char digits[32];
    int length = std::snprintf(digits, sizeof digits, conversion_text.c_str(),
                               static_cast<long long>(std::get<std::int64_t>(value)));
    // snprintf returns the full length even when it cuts the output, so a converted number has to
    // stay within 31 characters.
    out.append(digits, static_cast<std::size_t>(length));
  }
  assert(next == values.size());
}

}  // namespace qorval
