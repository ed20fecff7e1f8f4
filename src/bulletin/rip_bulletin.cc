// rip_bulletin.cc - the RIPscrip 1.54 graphics scene of the top ten.
//
// Emits, in order: the header line; the scene set-up (kill mouse fields, reset windows, the text
// window below the scene, write mode, line style, fill style, the background bar, font style);
// six lines of frame edges; the heading buttons; the Enter, Non-Stop and Stop buttons and their
// outlines; the board-name and title buttons; one line of five buttons per poster shown; the
// footer, and the closing "no more" commands. Coordinates are two-digit MegaNums (base 36).
// Colours are "%02X" of the 16-bit palette number.
#include "bulletin/rip_bulletin.h"

#include <vector>

#include "bulletin/palette.h"

namespace qorval {

namespace {

constexpr std::string_view scene_set_up = "!|1K|*|w000V271610|W00|=00000001|S01%02X|B0A08HI6O|Y00000100\n";
constexpr std::string_view frames_1 =
    "!|c%02X|L0K6G0K0G|L0K0GH80G|c%02X|LH80GH86G|LH86G0K6G|c%02X|L0U0O0U1K|L0U0OGY0O|c%02X|LGY0OGY1K|LGY1K0U1K\n";
constexpr std::string_view frames_2 =
    "!|c%02X|L0U1S0U2G|L0U1S7I1S|c%02X|L7I1S7I2G|L7I2G0U2G|c%02X|L7S1S7S2G|L7S1S9Q1S|c%02X|L9Q1S9Q2G|L9Q2G7S2G\n";
constexpr std::string_view frames_3 =
    "!|c%02X|LA01SA02G|LA01SBY1S|c%02X|LBY1SBY2G|LBY2GA02G|c%02X|LC81SC82G|LC81SEG1S|c%02X|LEG1SEG2G|LEG2GC82G\n";
constexpr std::string_view frames_4 =
    "!|c%02X|LEQ1SEQ2G|LEQ1SGY1S|c%02X|LGY1SGY2G|LGY2GEQ2G|c%02X|L0U2O0U5C|L0U2O7I2O|c%02X|L7I2O7I5C|L7I5C0U5C\n";
constexpr std::string_view frames_5 =
    "!|c%02X|L7S2O7S5C|L7S2O9Q2O|c%02X|L9Q2O9Q5C|L9Q5C7S5C|c%02X|LA02OA05C|LA02OBY2O|c%02X|LBY2OBY5C|LBY5CA05C\n";
constexpr std::string_view frames_6 =
    "!|c%02X|LC82OC85C|LC82OEG2O|c%02X|LEG2OEG5C|LEG5CC85C|c%02X|LEQ2OEQ5C|LEQ2OGY2O|c%02X|LGY2OGY5C|LGY5CEQ5C\n";
constexpr std::string_view column_headings =
    "!|1B000002007403%02X000F08%02X00000F07000000|1U142078280000<>User Name<>|1U82209G280000<>Private<>|1UAA20BO280000<>Public<>|1UCI20E6280000<>Net-Mail<>|1UF020GO280000<>Total<>\n";
constexpr std::string_view control_buttons =
    "!|1B00000200ZK03%02X000F08%02X0002%02X07000000|1U145K4G681X20<><E>nter<>^M|1U785KAK682600<><N>on-Stop<>N|1UDC5KGO682B00<><S>top<>S\n";
constexpr std::string_view control_button_outlines =
    "!|c%02X|L1468145K|L145K4G5K|L7868785K|L785KAK5K|LDC68DC5K|LDC5KGO5K|c%02X|L4G5K4G68|L4G681468|LAK5KAK68|LAK687868|LGO5KGO68|LGO68DC68\n";
constexpr std::string_view board_name = "!|1B000002007403%02X000F08%02X00000E07000000|1U140WGO140000<>%s<>\n";
// The title button, rip_title_line, is in the header: the bulletin check reads it too.
// One poster's row: the five buttons span y0 to y1 of the row's position (the %s after each x).
constexpr std::string_view row_template =
    "!|1B000002007403%02X000F08%02X00000E07000000|1U14%s78%s0000<>%s<>|1U82%s9G%s0000<>%u<>|1UAA%sBO%s0000<>%u<>|1UCI%sE6%s0000<>%u<>|1UF0%sGO%s0000<>%lu<>\n";
constexpr std::string_view closing_line = "!|1K|*|#|#|#";

// y0 and y1 of row positions 0 to 9: pixels 104 + 8j and 112 + 8j as MegaNums.
constexpr std::string_view row_y[11] = {"2W", "34", "3C", "3K", "3S", "40", "48", "4G", "4O", "4W", "54"};

std::int64_t colour(const colour_table_type& colours, std::size_t slot) {
  return std::int64_t{static_cast<std::uint16_t>(colours[slot])};
}

}  // namespace

std::string rip_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '|' || c == '!') out += '\\';
    // "<>" separates a button's icon, label and host command, and has no escape: inside the text
    // its ">" is written as "?", so the text stays the label.
    if (c == '>' && !out.empty() && out.back() == '<') c = '?';
    out += c;
  }
  return out;
}

std::string write_rip_bulletin(const bulletin_inputs& in, colour_table_type colours) {
  map_colours_to_palette(colours, colours.size());
  auto c = [&colours](std::size_t slot) -> format_value { return colour(colours, slot); };
  std::string out;
  if (!is_none(in.header_line)) append_format(out, "%s\n", {in.header_line});
  namespace slot = colour_slot;
  // Each part's foreground colour.
  auto f = [&c](std::size_t pair) { return c(slot::foreground(pair)); };
  const format_value back = c(slot::background);
  append_format(out, scene_set_up, {back});
  append_format(out, frames_1,
                {f(slot::outer_frame_top_left), f(slot::outer_frame_bottom_right), f(slot::title_box_top_left),
                 f(slot::title_box_bottom_right)});
  // frames_2 to frames_6: the heading boxes, then the row boxes, two boxes a line.
  std::vector<format_value> box_colours;
  for (std::size_t column = 0; column < slot::column_boxes; ++column)
    box_colours.insert(box_colours.end(),
                       {f(slot::heading_box_top_left(column)), f(slot::heading_box_bottom_right(column))});
  for (std::size_t column = 0; column < slot::column_boxes; ++column)
    box_colours.insert(box_colours.end(), {f(slot::row_box_top_left(column)), f(slot::row_box_bottom_right(column))});
  const std::string_view frames[] = {frames_2, frames_3, frames_4, frames_5, frames_6};
  for (std::size_t line = 0; line < std::size(frames); ++line)
    append_format(out, frames[line],
                  {box_colours.begin() + static_cast<std::ptrdiff_t>(4 * line),
                   box_colours.begin() + static_cast<std::ptrdiff_t>(4 * line + 4)});
  append_format(out, column_headings, {f(slot::headings), back});
  // The control buttons' underline colour is the bright form of the background: a 16-bit sum.
  const std::int64_t bright_background = static_cast<std::uint16_t>(colours[slot::background] + 8);
  append_format(out, control_buttons, {f(slot::headings), back, bright_background});
  append_format(out, control_button_outlines, {f(slot::outer_frame_bottom_right), f(slot::outer_frame_top_left)});
  const std::string escaped_bbs_name = rip_escape(in.bbs_name);
  append_format(out, board_name, {f(slot::board_name), back, std::string_view(escaped_bbs_name)});
  const std::string start_date = rip_escape(clean_log_text(in.start_date));
  const std::string end_date = rip_escape(clean_log_text(in.end_date));
  append_format(out, rip_title_line, {f(slot::title), back, std::string_view(start_date), std::string_view(end_date)});
  for (std::size_t r = 0; r < in.rows.count; ++r) {
    const ranked_row& row = in.rows.rows[r];
    const poster_record& p = *row.poster;
    const std::string name = rip_escape(clean_log_text(name_of(p)));
    const std::string_view y0 = row_y[row.position];
    const std::string_view y1 = row_y[row.position + 1];
    append_format(
        out, row_template,
        {f(slot::row(row.position)), back, y0, y1, std::string_view(name), y0, y1, std::int64_t{p.private_count}, y0,
         y1, std::int64_t{p.public_count}, y0, y1, std::int64_t{p.netmail_count}, y0, y1, std::int64_t{p.total_count}});
  }
  if (!is_none(in.footer_line)) {
    append_format(out, "%s\n", {in.footer_line});
    out += closing_line;
  }
  return out;
}

}  // namespace qorval
