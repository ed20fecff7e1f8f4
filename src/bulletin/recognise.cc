// recognise.cc - telling a bulletin this program wrote from any other file.
//
// Each line of the part looked at is matched against each form's title literal, piece by piece:
// the literal's own bytes exactly (its "\n" as CR LF), and each conversion by what the writer
// can put there. A date may hold " to " or digits, so every length a field can have is tried.
#include "bulletin/recognise.h"

#include "analysis/line_rules.h"
#include "bulletin/ansi_bulletin.h"
#include "bulletin/ascii_bulletin.h"
#include "bulletin/rip_bulletin.h"

namespace qorval {

namespace {

// No field is longer than a date as a writer puts it: the log's text of at most date_limit bytes,
// each of which the RIP form may write with a backslash before it ("%d" of a 16-bit value is at
// most 6 characters, "%02X" 4).
constexpr std::size_t field_limit = 2 * date_limit;
// Longer than any title line can be, so that a long line is passed over at once.
constexpr std::size_t title_line_limit = 1024;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "%d" of a signed 16-bit value: an optional "-", then digits without a leading zero.
bool is_signed_16(std::string_view text) {
  const bool negative = text.starts_with('-');
  const std::string_view digits = text.substr(negative ? 1 : 0);
  if (digits.empty() || digits.size() > 5 || (digits.size() > 1 && digits[0] == '0')) return false;
  if (negative && digits == "0") return false;
  long value = 0;
  for (char c : digits) {
    if (!is_digit(c)) return false;
    value = value * 10 + (c - '0');
  }
  return value <= (negative ? 32768 : 32767);
}

// "%0<width>X" of an unsigned 16-bit value: upper-case digits, zeros only to make up the width.
bool is_hex_16(std::string_view text, std::string_view flags_and_width) {
  if (flags_and_width.size() != 2 || flags_and_width[0] != '0' || !is_digit(flags_and_width[1])) return false;
  const auto width = static_cast<std::size_t>(flags_and_width[1] - '0');
  if (text.size() < width || (text.size() > width && text[0] == '0')) return false;
  unsigned long value = 0;
  for (char c : text) {
    const bool letter = c >= 'A' && c <= 'F';
    if (!is_digit(c) && !letter) return false;
    value = value * 16 + static_cast<unsigned long>(letter ? c - 'A' + 10 : c - '0');
    if (value > 0xFFFF) return false;
  }
  return true;
}

// Whether `field`, of at most field_limit bytes, is what a writer can put for `conversion` in a
// title line. Only a line end cannot stand in a date.
bool can_fill(const conversion_spec& conversion, std::string_view field) {
  switch (conversion.letter) {
    case 's':
      return conversion.flags_and_width.empty() && field.find_first_of("\r\n") == std::string_view::npos;
    case 'd':
      return conversion.flags_and_width.empty() && is_signed_16(field);
    case 'X':
      return is_hex_16(field, conversion.flags_and_width);
    default:
      return false;  // no title line holds another conversion
  }
}

// Whether `line` is exactly `literal` as a writer fills and writes it.
bool fills(std::string_view literal, std::string_view line) {
  const std::size_t percent = literal.find('%');
  std::size_t at = 0;
  for (char c : literal.substr(0, percent)) {
    if (c == '\n') {
      if (!line.substr(at).starts_with("\r\n")) return false;
      at += 2;
    } else {
      if (at >= line.size() || line[at] != c) return false;
      ++at;
    }
  }
  if (percent == std::string_view::npos) return at == line.size();
  const conversion_spec conversion = conversion_at(literal, percent);
  const std::string_view rest = line.substr(at);
  for (std::size_t n = 0; n <= rest.size() && n <= field_limit; ++n)
    if (can_fill(conversion, rest.substr(0, n)) && fills(literal.substr(conversion.end), rest.substr(n))) return true;
  return false;
}

struct title_form {
  std::string_view literal;
  bulletin_form form;
};
constexpr title_form title_forms[] = {
    {ansi_title_line, bulletin_form::ansi},
    {ascii_title_line, bulletin_form::ascii},
    {rip_title_line, bulletin_form::rip},
};

// Whether `content` holds a caller block. The scan reads DOS text: a carriage return is dropped,
// a Ctrl-Z ends the file, and a line longer than the line buffer is read as several lines.
bool holds_caller_block(std::string_view content) {
  constexpr std::size_t line_buffer_limit = 256;  // a read takes at most this much, line feed included
  content = content.substr(0, content.find('\x1a'));
  bool last_was_caller = false;
  std::string line;
  for (std::size_t at = 0; at < content.size();) {
    line.clear();
    while (at < content.size() && line.size() < line_buffer_limit) {
      const char c = content[at++];
      if (c == '\r') continue;
      line += c;
      if (c == '\n') break;
    }
    if (last_was_caller && line.find(marker::called_at) != std::string::npos) return true;
    last_was_caller = line.find(marker::caller) != std::string::npos;
  }
  return false;
}

}  // namespace

std::optional<bulletin_form> recognise_bulletin(std::string_view content) { return look_at_start(content).any_form(); }

std::optional<bulletin_form> file_start::any_form() const {
  for (const title_form& f : title_forms)
    if (holds(f.form)) return f.form;
  return std::nullopt;
}

file_start look_at_start(std::string_view content) {
  content = content.substr(0, bulletin_check_length);
  file_start found;
  for (std::size_t start = 0;;) {
    const std::size_t end = content.find('\n', start);
    if (end == std::string_view::npos) break;  // a line cut off is no title line
    const std::string_view line = content.substr(start, end + 1 - start);
    if (line.size() <= title_line_limit)
      for (const title_form& f : title_forms)
        if (!found.holds(f.form) && fills(f.literal, line)) found.forms[static_cast<int>(f.form)] = true;
    start = end + 1;
  }
  found.caller_block = holds_caller_block(content);
  return found;
}

}  // namespace qorval
