// ansi_bulletin.cc - the colour top-ten screen.
//
// Every escape is "\x1b[0;%d;%d;%dm" filled with a pair of colour slots (an intensity and a
// foreground in the usual scheme) and slot 0, the background. A pair (a, a + 1) is named by its
// first slot below. Lines 6 to 10 and the row lines are written in two pieces.
#include "bulletin/ansi_bulletin.h"

#include <vector>

namespace qorval {

namespace {

// Each escape takes three numbers, so this line takes six: the pair for the left corner and top
// edge, then the pair for the right corner. The caller must give the pairs in the order in which
// the escapes stand here.
constexpr auto line_1 = cp437(
    " \x1b[0;%d;%d;%dm ┌──────────────────────────────────────────────────────────────────────────\x1b[0;%d;%d;%dm┐ \x1b[0m\n");
constexpr auto line_2 = cp437(
    " \x1b[0;%d;%d;%dm │ \x1b[0;%d;%d;%dm┌──────────────────────────────────────────────────────────────────────\x1b[0;%d;%d;%dm┐ \x1b[0;%d;%d;%dm│ \x1b[0m\n");
constexpr auto line_3 =
    cp437(" \x1b[0;%d;%d;%dm │ \x1b[0;%d;%d;%dm│\x1b[0;%d;%d;%dm%s%s%s\x1b[0;%d;%d;%dm│ \x1b[0;%d;%d;%dm│ \x1b[0m\n");
constexpr auto& line_4 = ansi_title_line;  // in the header: the bulletin check reads it too
constexpr auto line_5 = cp437(
    " \x1b[0;%d;%d;%dm │ \x1b[0;%d;%d;%dm└\x1b[0;%d;%d;%dm──────────────────────────────────────────────────────────────────────┘ \x1b[0;%d;%d;%dm│ \x1b[0m\n");
// Eleven escapes, 33 numbers: the outer frame's left side, then a left and a right part for each
// of five boxes. The bottom-edge literal below has its escapes in the same order, so boxes() can
// fill either one, for the headings and for the rows.
constexpr auto line_6_and_9_first = cp437(
    " \x1b[0;%d;%d;%dm │ \x1b[0;%d;%d;%dm┌──────────────────────────────\x1b[0;%d;%d;%dm┐\x1b[0;%d;%d;%dm┌───────\x1b[0;%d;%d;%dm┐\x1b[0;%d;%d;%dm┌──────\x1b[0;%d;%d;%dm┐\x1b[0;%d;%d;%dm┌────────\x1b[0;%d;%d;%dm┐\x1b[0;%d;%d;%dm┌───────────\x1b[0;%d;%d;%dm┐ ");
constexpr auto box_lines_second = cp437("\x1b[0;%d;%d;%dm│ \x1b[0m\n");
constexpr auto line_7_first = cp437(
    " \x1b[0;%d;%d;%dm │ \x1b[0;%d;%d;%dm│           \x1b[0;%d;%d;%dmUser Name          \x1b[0;%d;%d;%dm│\x1b[0;%d;%d;%dm│\x1b[0;%d;%d;%dmPrivate\x1b[0;%d;%d;%dm│\x1b[0;%d;%d;%dm│\x1b[0;%d;%d;%dmPublic\x1b[0;%d;%d;%dm│\x1b[0;%d;%d;%dm│\x1b[0;%d;%d;%dmNet-Mail");
// The cut falls inside the Net-Mail column, so this piece begins with that column's right side; in
// the row lines the cut falls after it. The pairs given to each piece have to follow its own cut.
constexpr auto line_7_second =
    cp437("\x1b[0;%d;%d;%dm│\x1b[0;%d;%d;%dm│   \x1b[0;%d;%d;%dmTotal   \x1b[0;%d;%d;%dm│ \x1b[0;%d;%d;%dm│ \x1b[0m\n");
constexpr auto line_8_and_10_first = cp437(
    " \x1b[0;%d;%d;%dm │ \x1b[0;%d;%d;%dm└\x1b[0;%d;%d;%dm──────────────────────────────┘\x1b[0;%d;%d;%dm└\x1b[0;%d;%d;%dm───────┘\x1b[0;%d;%d;%dm└\x1b[0;%d;%d;%dm──────┘\x1b[0;%d;%d;%dm└\x1b[0;%d;%d;%dm────────┘\x1b[0;%d;%d;%dm└\x1b[0;%d;%d;%dm───────────┘ ");
// The blanks round each count make up the box's inner width: 1 + 5 + 1 for seven columns, 5 + 1
// for six, 2 + 5 + 1 for eight. "%5u" is a least width, so a six-digit count would push the right
// edge out by one column.
constexpr auto line_r_first = cp437(
    " \x1b[0;%d;%d;%dm │ \x1b[0;%d;%d;%dm│\x1b[0;%d;%d;%dm%s%s%s\x1b[0;%d;%d;%dm│\x1b[0;%d;%d;%dm│ \x1b[0;%d;%d;%dm%5u \x1b[0;%d;%d;%dm│\x1b[0;%d;%d;%dm│\x1b[0;%d;%d;%dm%5u \x1b[0;%d;%d;%dm│\x1b[0;%d;%d;%dm│  \x1b[0;%d;%d;%dm%5u\x1b[0;%d;%d;%dm │");
constexpr auto line_r_second =
    cp437("\x1b[0;%d;%d;%dm│\x1b[0;%d;%d;%dm%10lu \x1b[0;%d;%d;%dm│ \x1b[0;%d;%d;%dm│ \x1b[0m\n");
constexpr auto line_11 = cp437(
    " \x1b[0;%d;%d;%dm └\x1b[0;%d;%d;%dm──────────────────────────────────────────────────────────────────────────┘ \x1b[0m\n");

// The values of one literal, in order: colour pairs, texts and numbers.
struct line_values {
  const colour_table_type& colours;
  std::vector<format_value> values;

  // Adds the three numbers of one escape: with 1 and 33 in the pair and 44 in the background slot,
  // the escape reads "0;1;33;44". The stored values go in unchanged, so a negative one keeps its
  // sign.
  line_values& pair(std::size_t first) {
    values.insert(values.end(), {std::int64_t{colours[first]}, std::int64_t{colours[colour_slot::foreground(first)]},
                                 std::int64_t{colours[colour_slot::background]}});
    return *this;
  }
  line_values& pairs(std::initializer_list<std::size_t> firsts) {
    for (std::size_t first : firsts) pair(first);
    return *this;
  }
  // The outer frame's left side, then each column's box: the heading boxes or the row boxes.
  line_values& boxes(std::size_t (*top_left)(std::size_t), std::size_t (*bottom_right)(std::size_t)) {
    pair(colour_slot::outer_frame_top_left);
    for (std::size_t c = 0; c < colour_slot::column_boxes; ++c) pair(top_left(c)).pair(bottom_right(c));
    return *this;
  }
  // Only the view is kept, so the string behind it must live until append_format has read the
  // list.
  line_values& text(std::string_view t) {
    values.emplace_back(t);
    return *this;
  }
  line_values& number(std::int64_t n) {
    values.emplace_back(n);
    return *this;
  }
};

}  // namespace

std::string write_ansi_bulletin(const bulletin_inputs& in, const colour_table_type& colours) {
  std::string out;
  // A fresh list for every literal, so no value carries over to the next line. Each chain is used
  // within the call that builds it, while the temporary is still alive.
  auto with = [&colours] { return line_values{colours, {}}; };
  const std::string start_date = clean_log_text(in.start_date);
  const std::string end_date = clean_log_text(in.end_date);
  // Bytes are counted as columns, which fits code page 437 with its one byte per glyph. A name
  // over 70 bytes is written whole and widens its line.
  const centred_pads board = centre(in.bbs_name.size(), board_name_field);
  // An empty header line is not the marker and still gives a blank line.
  if (!is_none(in.header_line)) append_format(out, "%s\n", {in.header_line});
  using namespace colour_slot;
  constexpr std::size_t outer = outer_frame_top_left, outer_end = outer_frame_bottom_right;
  constexpr std::size_t title_box = title_box_top_left, title_box_end = title_box_bottom_right;
  // These are functions from a column number to the first slot of a pair; boxes() takes them as
  // arguments, which lets it draw both tables.
  constexpr auto heading = heading_box_top_left, heading_end = heading_box_bottom_right;
  constexpr auto column = row_box_top_left, column_end = row_box_bottom_right;
  append_format(out, line_1, with().pairs({outer, outer_end}).values);
  append_format(out, line_2, with().pairs({outer, title_box, title_box_end, outer_end}).values);
  append_format(out, line_3,
                with()
                    .pairs({outer, title_box, board_name})
                    .text(board.left)
                    .text(in.bbs_name)
                    .text(board.right)
                    .pairs({title_box_end, outer_end})
                    .values);
  // The fixed text and blanks fill 54 of the box's 70 columns, so the edges line up when the two
  // dates come to 16 characters together.
  append_format(
      out, line_4,
      with().pairs({outer, title_box, title}).text(start_date).text(end_date).pairs({title_box_end, outer_end}).values);
  append_format(out, line_5, with().pairs({outer, title_box, title_box_end, outer_end}).values);
  append_format(out, line_6_and_9_first, with().boxes(heading, heading_end).values);
  append_format(out, box_lines_second, with().pair(outer_end).values);
  append_format(out, line_7_first,
                with()
                    .pairs({outer, heading(0), headings, heading_end(0), heading(1), headings, heading_end(1),
                            heading(2), headings, heading_end(2), heading(3), headings})
                    .values);
  append_format(out, line_7_second,
                with().pairs({heading_end(3), heading(4), headings, heading_end(4), outer_end}).values);
  append_format(out, line_8_and_10_first, with().boxes(heading, heading_end).values);
  append_format(out, box_lines_second, with().pair(outer_end).values);
  append_format(out, line_6_and_9_first, with().boxes(column, column_end).values);
  append_format(out, box_lines_second, with().pair(outer_end).values);
  // With no rows the loop writes nothing, and the top and bottom edges of the row boxes meet.
  for (std::size_t r = 0; r < in.rows.count; ++r) {
    const poster_record& p = *in.rows.rows[r].poster;
    // Cleaning swaps byte for byte, so the width measured next is that of the name as written. An
    // 11-byte name gets 10 blanks on the left and 9 on the right.
    const std::string name = clean_log_text(name_of(p));
    const centred_pads pads = centre(name.size(), poster_name_field);
    const std::size_t text = row(r);
    append_format(out, line_r_first,
                  with()
                      .pairs({outer, column(0), text})
                      .text(pads.left)
                      .text(name)
                      .text(pads.right)
                      .pairs({column_end(0), column(1), text})
                      .number(p.private_count)
                      .pairs({column_end(1), column(2), text})
                      .number(p.public_count)
                      .pairs({column_end(2), column(3), text})
                      .number(p.netmail_count)
                      .pair(column_end(3))
                      .values);
    append_format(out, line_r_second,
                  with().pairs({column(4), text}).number(p.total_count).pairs({column_end(4), outer_end}).values);
  }
  append_format(out, line_8_and_10_first, with().boxes(column, column_end).values);
  append_format(out, box_lines_second, with().pair(outer_end).values);
  append_format(out, line_11, with().pairs({outer, outer_end}).values);
  // No line feed is added here, so the output ends with the footer's own last byte.
  if (!is_none(in.footer_line)) append_format(out, "%s", {in.footer_line});
  return out;
}

}  // namespace qorval
