// ascii_bulletin.cc - the plain top-ten screen.
//
// Header line, the outer frame with the title box (board name centred in 70 columns, then the
// period), the heading boxes, the row boxes with one line per poster shown, the frame's bottom,
// and the footer with no line feed after it.
#include "bulletin/ascii_bulletin.h"

namespace qorval {

namespace {

constexpr auto line_1 = cp437("  ┌──────────────────────────────────────────────────────────────────────────┐\n");
constexpr auto line_2 = cp437("  │ ┌──────────────────────────────────────────────────────────────────────┐ │\n");
constexpr auto line_3 = cp437("  │ │%s%s%s│ │\n");
constexpr auto& line_4 = ascii_title_line;  // in the header: the bulletin check reads it too
constexpr auto line_5 = cp437("  │ └──────────────────────────────────────────────────────────────────────┘ │\n");
constexpr auto line_6_and_9 = cp437("  │ ┌──────────────────────────────┐┌───────┐┌──────┐┌────────┐┌───────────┐ │\n");
constexpr auto line_7 = cp437("  │ │           User Name          ││Private││Public││Net-Mail││   Total   │ │\n");
constexpr auto line_8_and_10 =
    cp437("  │ └──────────────────────────────┘└───────┘└──────┘└────────┘└───────────┘ │\n");
constexpr auto line_r = cp437("  │ │%s%s%s││ %5u ││%5u ││  %5u ││%10lu │ │\n");
constexpr auto line_11 = cp437("  └──────────────────────────────────────────────────────────────────────────┘\n");

}  // namespace

std::string write_ascii_bulletin(const bulletin_inputs& in) {
  std::string out;
  const std::string start_date = clean_log_text(in.start_date);
  const std::string end_date = clean_log_text(in.end_date);
  const centred_pads board = centre(in.bbs_name.size(), board_name_field);
  if (!is_none(in.header_line)) append_format(out, "%s\n", {in.header_line});
  append_format(out, line_1, {});
  append_format(out, line_2, {});
  append_format(out, line_3, {board.left, in.bbs_name, board.right});
  append_format(out, line_4, {start_date, end_date});
  append_format(out, line_5, {});
  append_format(out, line_6_and_9, {});
  append_format(out, line_7, {});
  append_format(out, line_8_and_10, {});
  append_format(out, line_6_and_9, {});
  for (std::size_t r = 0; r < in.rows.count; ++r) {
    const poster_record& p = *in.rows.rows[r].poster;
    const std::string name = clean_log_text(name_of(p));
    const centred_pads pads = centre(name.size(), poster_name_field);
    append_format(out, line_r,
                  {pads.left, name, pads.right, std::int64_t{p.private_count}, std::int64_t{p.public_count},
                   std::int64_t{p.netmail_count}, std::int64_t{p.total_count}});
  }
  append_format(out, line_8_and_10, {});
  append_format(out, line_11, {});
  if (!is_none(in.footer_line)) append_format(out, "%s", {in.footer_line});
  return out;
}

}  // namespace qorval
