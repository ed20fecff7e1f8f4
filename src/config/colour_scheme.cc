// colour_scheme.cc - the operator's colours and the two free text lines of every bulletin.
#include "config/colour_scheme.h"

#include <algorithm>
#include <cerrno>

#include "config/text_checks.h"
#include "platform/files.h"
#include "platform/text_stream.h"

namespace qorval {

// Fills the colour table and the two text lines, from constants or from a file, and notes what the
// operator may need to be told. Reading opens the file, checks the encoding of its first line,
// then gives each line that is no comment to the value slots in turn and, once those are full, to
// the header and the footer. An error about the path falls back to the constants; any other error
// is returned as a failure.
colour_scheme built_in_colour_scheme() {
  using namespace colour_slot;
  colour_scheme s;
  colour_table_type& t = s.colour_table;
  t[background] = 47;  // white
  // Writes both halves of a pair: title_box_top_left with normal and 30 sets slot 5 to 0 and slot
  // 6 to 30.
  auto pair = [&t](std::size_t first, std::int16_t intensity, std::int16_t foreground_colour) {
    t[first] = intensity;
    t[foreground(first)] = foreground_colour;
  };
  constexpr std::int16_t normal = 0, bright = 1;
  pair(outer_frame_top_left, bright, 37);      // white
  pair(outer_frame_bottom_right, normal, 30);  // black
  pair(title_box_top_left, normal, 30);
  pair(title_box_bottom_right, bright, 37);
  for (std::size_t c = 0; c < column_boxes; ++c) {
    pair(heading_box_top_left(c), normal, 30);
    pair(heading_box_bottom_right(c), bright, 37);
    pair(row_box_top_left(c), normal, 30);
    pair(row_box_bottom_right(c), bright, 37);
  }
  pair(board_name, bright, 33);  // yellow
  pair(title, bright, 33);
  pair(headings, normal, 31);  // red
  pair(row(0), bright, 37);    // the busiest poster
  // Row 9 fills slots 73 and 74, the table's last, so no slot is left at its initial 0.
  for (std::size_t r = 1; r < 10; ++r) pair(row(r), normal, 30);
  s.header_line.assign(1, '\x02');
  s.footer_line.assign(1, '\x10');
  return s;
}

namespace {

bool is_white_space(char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// Where the digits of a value begin: past white space and one optional sign.
std::size_t digits_start(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && is_white_space(text[at])) ++at;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  return at;
}

}  // namespace

// Unsigned arithmetic makes the wrap well defined: "70000" gives 70000 - 65536 = 4464, and "65535"
// gives -1. Reading stops at the first character that is no digit, so "37 ; white" gives 37.
std::int16_t colour_value(std::string_view text) {
  std::size_t at = digits_start(text);
  const bool negative = at > 0 && text[at - 1] == '-';
  std::uint16_t value = 0;  // digits beyond any width simply wrap
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
    value = static_cast<std::uint16_t>(value * 10u + static_cast<unsigned>(text[at] - '0'));
  if (negative) value = static_cast<std::uint16_t>(0u - value);
  return static_cast<std::int16_t>(value);
}

bool holds_number(std::string_view text) {
  const std::size_t at = digits_start(text);
  return at < text.size() && text[at] >= '0' && text[at] <= '9';
}

bool reads_like_value_line(std::string_view text) {
  if (!holds_number(text)) return false;
  std::size_t at = digits_start(text);
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
  const std::size_t digits_end = at;
  while (at < text.size() && is_white_space(text[at])) ++at;
  // White space must stand between number and semicolon: "37 ; white" passes, "37;white" does not.
  return at > digits_end && at < text.size() && text[at] == ';';
}

// An error not listed counts as the machine's, so an unforeseen one stops the run instead of
// quietly changing the colours. EISDIR also comes from open_for_reading itself, when what it
// opened is a directory.
bool colour_scheme_error_of_path(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case EISDIR:
    case EACCES:
    case EPERM:
    case ENAMETOOLONG:
    case ELOOP:
    case EINVAL:
    case ENXIO:
    case ENODEV:
      return true;
    default:
      return false;
  }
}

colour_scheme_reading read_colour_scheme(const std::string& path, std::size_t slot_count) {
  colour_scheme_reading reading;
  colour_scheme_notes& notes = reading.notes;
  open_result opened = open_for_reading(path);
  if (opened.fd == os::no_file) {
    notes.open_error = opened.os_error;
    if (!colour_scheme_error_of_path(opened.os_error)) reading.failure = {true, true, opened.os_error};
    reading.scheme = built_in_colour_scheme();
    return reading;
  }
  const closing_guard closing{opened.fd};
  colour_scheme& s = reading.scheme;
  text_reader in = make_text_reader(opened.fd, 4096);
  // Keeps slot inside the table whatever the caller asks for; slots past a smaller count stay 0.
  slot_count = std::min(slot_count, colour_slots);
  std::string* const texts[] = {&s.header_line, &s.footer_line};
  std::size_t slot = 0;
  std::size_t text = 0;
  // The first line is read ahead of the loop because only it is tested for UTF-16 and stripped of
  // a byte-order mark; the loop then counts it like any other.
  read_line_result r = read_line(in);
  if (r.status == read_status::line && is_utf16_text(r.line)) {
    reading.failure = {.failed = true, .utf16_text = true};
    return reading;
  }
  if (r.status == read_status::line) r.line = without_utf8_bom(r.line);
  for (; r.status == read_status::line && text < 2; r = read_line(in)) {
    ++notes.lines_read;
    if (!r.line.empty() && r.line.front() == ';') continue;
    if (slot < slot_count) {
      // A blank line, or one with a space before its ";", is no comment: it takes a slot with the
      // value 0, so the lines after it keep their places.
      s.colour_table[slot++] = colour_value(r.line);
      notes.last_value_line = notes.lines_read;
      notes.last_value_not_number = !holds_number(r.line);
      if (!notes.last_value_not_number) continue;
      if (notes.non_numbers.size() < listed_non_numbers)
        notes.non_numbers.push_back({notes.lines_read, std::string(r.line.substr(0, noted_text_limit))});
      else
        ++notes.unlisted_non_numbers;
    } else {
      notes.text_lines[text] = notes.lines_read;
      notes.text_like_value[text] = reads_like_value_line(r.line);
      texts[text++]->assign(r.line);
    }
  }
  notes.values_read = slot;
  notes.texts_read = text;
  // A file that ends right after its last value is not short by this test; texts_read is then 0
  // and both texts stay empty.
  notes.ended_before_values = slot < slot_count;
  // A scheme read in part would colour the bulletins wrongly: a read error fails the run.
  if (r.status == read_status::failed) reading.failure = {true, false, r.os_error};
  return reading;
}

}  // namespace qorval
