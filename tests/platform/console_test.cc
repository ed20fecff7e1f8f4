#include "platform/console.h"

#include <gtest/gtest.h>

#include "helpers.h"
#include "platform/terminal.h"

namespace qorval {
namespace {

using testing::trimmed_row;

TEST(console, prints_wraps_and_scrolls) {
  console c;
  clear_screen(c);
  move_cursor(c, 79, 25);
  print(c, "ab\acd");  // the bell takes no column; past column 80 the screen scrolls
  EXPECT_EQ(1, c.bells);
  EXPECT_EQ("cd", trimmed_row(c, 25));
  EXPECT_EQ('a', cell_at(c, 79, 24).glyph);
  EXPECT_EQ(3, c.column);
  EXPECT_EQ(25, c.row);
}

TEST(console, ignores_moves_off_the_screen_and_shows_control_bytes_as_question_marks) {
  console c;
  move_cursor(c, 5, 5);
  for (auto [column, row] : {std::pair{0, 5}, {81, 5}, {5, 0}, {5, 26}}) {
    move_cursor(c, column, row);
    EXPECT_EQ(5, c.column);
    EXPECT_EQ(5, c.row);
  }
  print(c, "a\x1b[2Jb\x7f");
  EXPECT_EQ("    a?[2Jb?", trimmed_row(c, 5));
}

TEST(console, clears_to_the_end_of_the_line_in_the_current_colour) {
  console c;
  print(c, "0123456789");
  set_text_colour(c, 9);
  move_cursor(c, 4, 1);
  clear_to_end_of_line(c);
  EXPECT_EQ("012", trimmed_row(c, 1));
  EXPECT_EQ(9, cell_at(c, 80, 1).colour);
  EXPECT_EQ(4, c.column);
}

TEST(terminal, transcript_holds_the_rows_with_text_trimmed) {
  console c;
  clear_screen(c);
  move_cursor(c, 3, 2);
  print(c, "two  ");
  move_cursor(c, 1, 5);
  print(c, "\xB3" "five");  // a code page 437 box glyph comes out as UTF-8
  EXPECT_EQ("  two\n\xE2\x94\x82" "five\n", render_transcript(c));
}

TEST(terminal, live_frames_are_throttled_and_colour_follows_no_color) {
  console c;
  set_text_colour(c, 12);
  print(c, "x\a");
  std::string frame = render_frame(c, true, 1, true);
  EXPECT_NE(std::string::npos, frame.find("\x1b[91mx"));  // light red is the bright red SGR
  EXPECT_EQ('\a', frame.back());
  EXPECT_EQ(std::string::npos, render_frame(c, false, 0, false).find("\x1b[91m"));

  display d;
  d.mode = display_mode::live;
  d.fd = -1;  // nothing is written anywhere; only the bookkeeping is looked at
  refresh(d, c, 1000);
  EXPECT_EQ(c.changes, d.drawn_changes);
  print(c, "y");
  refresh(d, c, 1000 + redraw_interval_ms - 1);
  EXPECT_NE(c.changes, d.drawn_changes);  // too soon
  refresh(d, c, 1000 + redraw_interval_ms);
  EXPECT_EQ(c.changes, d.drawn_changes);
}

}  // namespace
}  // namespace qorval
