// colour_scheme.cc - the operator's colours and the two free text lines of every bulletin.
#include "config/colour_scheme.h"

#include <algorithm>

#include "platform/files.h"
#include "platform/text_stream.h"

namespace qorval {

colour_scheme built_in_colour_scheme() {
  using namespace colour_slot;
  colour_scheme s;
  colour_table_type& t = s.colour_table;
  t[background] = 47;  // white
  auto pair = [&t](std::size_t first, std::int16_t intensity, std::int16_t foreground_colour) {
    t[first] = intensity;
    t[foreground(first)] = foreground_colour;
  };
  constexpr std::int16_t normal = 0, bright = 1;
  pair(outer_frame_top_left, bright, 37);  // white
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
  pair(row(0), bright, 37);  // the busiest poster
  for (std::size_t r = 1; r < 10; ++r) pair(row(r), normal, 30);
  s.header_line.assign(1, '\x02');
  s.footer_line.assign(1, '\x10');
  return s;
}

std::int16_t colour_value(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || (text[at] >= 0x09 && text[at] <= 0x0D))) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  std::uint16_t value = 0;  // digits beyond any width simply wrap
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
    value = static_cast<std::uint16_t>(value * 10u + static_cast<unsigned>(text[at] - '0'));
  if (negative) value = static_cast<std::uint16_t>(0u - value);
  return static_cast<std::int16_t>(value);
}

colour_scheme read_colour_scheme(const std::string& path, std::size_t slot_count) {
  open_result opened = open_for_reading(path);
  if (opened.fd == os::no_file) return built_in_colour_scheme();
  colour_scheme s;
  text_reader in = make_text_reader(opened.fd, 4096);
  slot_count = std::min(slot_count, colour_slots);
  std::string* const texts[] = {&s.header_line, &s.footer_line};
  std::size_t slot = 0;
  std::size_t text = 0;
  // A read error ends the reading as the end of the file does: the scheme never fails the run.
  for (read_line_result r = read_line(in); r.status == read_status::line && text < 2; r = read_line(in)) {
    if (!r.line.empty() && r.line.front() == ';') continue;
    if (slot < slot_count)
      s.colour_table[slot++] = colour_value(r.line);
    else
      texts[text++]->assign(r.line);
  }
  (void)close_file(opened.fd);  // read already: a failed close loses nothing
  return s;
}

}  // namespace qorval
