// ansi_bulletin.cc - the colour top-ten screen.
//
// Every escape is "\x1b[0;%d;%d;%dm" filled with a pair of colour slots (an intensity and a
// foreground in the usual scheme) and slot 0, the background. A pair (a, a + 1) is named by its
// first slot below. Lines 6 to 10 and the row lines are written in two pieces.
#include "bulletin/ansi_bulletin.h"

#include <vector>

namespace qorval {

namespace {

constexpr auto line_1 =
    cp437(" \x1b[0;%d;%d;%dm ┌──────────────────────────────────────────────────────────────────────────\x1b[0;%d;%d;%dm┐ \x1b[0m\n");
constexpr auto line_2 =
    cp437(" \x1b[0;%d;%d;%dm │ \x1b[0;%d;%d;%dm┌──────────────────────────────────────────────────────────────────────\x1b[0;%d;%d;%dm┐ \x1b[0;%d;%d;%dm│ \x1b[0m\n");
constexpr auto line_3 =
    cp437(" \x1b[0;%d;%d;%dm │ \x1b[0;%d;%d;%dm│\x1b[0;%d;%d;%dm%s%s%s\x1b[0;%d;%d;%dm│ \x1b[0;%d;%d;%dm│ \x1b[0m\n");
constexpr auto line_4 =
    cp437(" \x1b[0;%d;%d;%dm │ \x1b[0;%d;%d;%dm│           \x1b[0;%d;%d;%dmTop Ten Message Posters From %s to %s          \x1b[0;%d;%d;%dm│ \x1b[0;%d;%d;%dm│ \x1b[0m\n");
constexpr auto line_5 =
    cp437(" \x1b[0;%d;%d;%dm │ \x1b[0;%d;%d;%dm└\x1b[0;%d;%d;%dm──────────────────────────────────────────────────────────────────────┘ \x1b[0;%d;%d;%dm│ \x1b[0m\n");
constexpr auto line_6_and_9_first =
    cp437(" \x1b[0;%d;%d;%dm │ \x1b[0;%d;%d;%dm┌──────────────────────────────\x1b[0;%d;%d;%dm┐\x1b[0;%d;%d;%dm┌───────\x1b[0;%d;%d;%dm┐\x1b[0;%d;%d;%dm┌──────\x1b[0;%d;%d;%dm┐\x1b[0;%d;%d;%dm┌────────\x1b[0;%d;%d;%dm┐\x1b[0;%d;%d;%dm┌───────────\x1b[0;%d;%d;%dm┐ ");
constexpr auto box_lines_second =
    cp437("\x1b[0;%d;%d;%dm│ \x1b[0m\n");
constexpr auto line_7_first =
    cp437(" \x1b[0;%d;%d;%dm │ \x1b[0;%d;%d;%dm│           \x1b[0;%d;%d;%dmUser Name          \x1b[0;%d;%d;%dm│\x1b[0;%d;%d;%dm│\x1b[0;%d;%d;%dmPrivate\x1b[0;%d;%d;%dm│\x1b[0;%d;%d;%dm│\x1b[0;%d;%d;%dmPublic\x1b[0;%d;%d;%dm│\x1b[0;%d;%d;%dm│\x1b[0;%d;%d;%dmNet-Mail");
constexpr auto line_7_second =
    cp437("\x1b[0;%d;%d;%dm│\x1b[0;%d;%d;%dm│   \x1b[0;%d;%d;%dmTotal   \x1b[0;%d;%d;%dm│ \x1b[0;%d;%d;%dm│ \x1b[0m\n");
constexpr auto line_8_and_10_first =
    cp437(" \x1b[0;%d;%d;%dm │ \x1b[0;%d;%d;%dm└\x1b[0;%d;%d;%dm──────────────────────────────┘\x1b[0;%d;%d;%dm└\x1b[0;%d;%d;%dm───────┘\x1b[0;%d;%d;%dm└\x1b[0;%d;%d;%dm──────┘\x1b[0;%d;%d;%dm└\x1b[0;%d;%d;%dm────────┘\x1b[0;%d;%d;%dm└\x1b[0;%d;%d;%dm───────────┘ ");
constexpr auto line_r_first =
    cp437(" \x1b[0;%d;%d;%dm │ \x1b[0;%d;%d;%dm│\x1b[0;%d;%d;%dm%s%s%s\x1b[0;%d;%d;%dm│\x1b[0;%d;%d;%dm│ \x1b[0;%d;%d;%dm%5u \x1b[0;%d;%d;%dm│\x1b[0;%d;%d;%dm│\x1b[0;%d;%d;%dm%5u \x1b[0;%d;%d;%dm│\x1b[0;%d;%d;%dm│  \x1b[0;%d;%d;%dm%5u\x1b[0;%d;%d;%dm │");
constexpr auto line_r_second =
    cp437("\x1b[0;%d;%d;%dm│\x1b[0;%d;%d;%dm%10lu \x1b[0;%d;%d;%dm│ \x1b[0;%d;%d;%dm│ \x1b[0m\n");
constexpr auto line_11 =
    cp437(" \x1b[0;%d;%d;%dm └\x1b[0;%d;%d;%dm──────────────────────────────────────────────────────────────────────────┘ \x1b[0m\n");

constexpr std::size_t first_row_pair = 55;  // the r-th row written takes pair 55 + 2r

// The values of one literal, in order: colour pairs, texts and numbers.
struct line_values {
  const colour_table_type& colours;
  std::vector<format_value> values;

  line_values& pair(std::size_t first) {
    values.insert(values.end(), {std::int64_t{colours[first]}, std::int64_t{colours[first + 1]},
                                 std::int64_t{colours[0]}});
    return *this;
  }
  line_values& pairs(std::initializer_list<std::size_t> firsts) {
    for (std::size_t first : firsts) pair(first);
    return *this;
  }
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
  auto with = [&colours] { return line_values{colours, {}}; };
  const std::string start_date = clean_log_text(in.start_date);
  const std::string end_date = clean_log_text(in.end_date);
  const centred_pads board = centre(in.bbs_name.size(), board_name_field);
  if (!is_none(in.header_line)) append_format(out, "%s\n", {in.header_line});
  append_format(out, line_1, with().pairs({1, 3}).values);
  append_format(out, line_2, with().pairs({1, 5, 7, 3}).values);
  append_format(out, line_3, with().pairs({1, 5, 49}).text(board.left).text(in.bbs_name).text(board.right).pairs({7, 3}).values);
  append_format(out, line_4, with().pairs({1, 5, 51}).text(start_date).text(end_date).pairs({7, 3}).values);
  append_format(out, line_5, with().pairs({1, 5, 7, 3}).values);
  append_format(out, line_6_and_9_first, with().pairs({1, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27}).values);
  append_format(out, box_lines_second, with().pair(3).values);
  append_format(out, line_7_first, with().pairs({1, 9, 53, 11, 13, 53, 15, 17, 53, 19, 21, 53}).values);
  append_format(out, line_7_second, with().pairs({23, 25, 53, 27, 3}).values);
  append_format(out, line_8_and_10_first, with().pairs({1, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27}).values);
  append_format(out, box_lines_second, with().pair(3).values);
  append_format(out, line_6_and_9_first, with().pairs({1, 29, 31, 33, 35, 37, 39, 41, 43, 45, 47}).values);
  append_format(out, box_lines_second, with().pair(3).values);
  for (std::size_t r = 0; r < in.rows.count; ++r) {
    const poster_record& p = *in.rows.rows[r].poster;
    const std::string name = clean_log_text(name_of(p));
    const centred_pads pads = centre(name.size(), poster_name_field);
    const std::size_t row = first_row_pair + 2 * r;
    append_format(out, line_r_first,
                  with().pairs({1, 29, row}).text(pads.left).text(name).text(pads.right)
                      .pairs({31, 33, row}).number(p.private_count)
                      .pairs({35, 37, row}).number(p.public_count)
                      .pairs({39, 41, row}).number(p.netmail_count)
                      .pair(43).values);
    append_format(out, line_r_second, with().pairs({45, row}).number(p.total_count).pairs({47, 3}).values);
  }
  append_format(out, line_8_and_10_first, with().pairs({1, 29, 31, 33, 35, 37, 39, 41, 43, 45, 47}).values);
  append_format(out, box_lines_second, with().pair(3).values);
  append_format(out, line_11, with().pairs({1, 3}).values);
  if (!is_none(in.footer_line)) append_format(out, "%s", {in.footer_line});
  return out;
}

}  // namespace qorval
