#include "screen/console.h"

#include <gtest/gtest.h>

#include "helpers.h"
#include "screen/terminal.h"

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

TEST(console, wraps_at_column_80_and_scrolls_once_below_row_25) {
  struct row {
    std::string what;
    int column, row;
    std::string text;
    int scrolls;                // how far the rows moved up
    std::string rows_22_to_25;  // column 1 of the last four rows afterwards
    char row_24_column_80;      // afterwards
    int end_column, end_row;    // the cursor afterwards
  };
  const std::string line(80, 'x');
  // Before the print, column 1 of row y holds the letter 'A' + y - 1: rows 22 to 25 are "VWXY".
  const row rows[] = {
      {"reaching column 80 of row 24", 79, 24, "ab", 0, "VWXY", 'b', 1, 25},
      {"one past it", 79, 24, "abc", 0, "VWXc", 'b', 2, 25},
      {"a whole row 24", 1, 24, line, 0, "VWxY", 'x', 1, 25},
      {"reaching column 80 of row 25", 79, 25, "ab", 1, "WXY ", 'b', 1, 25},
      {"one past it", 79, 25, "abc", 1, "WXYc", 'b', 2, 25},
      {"a whole row 25", 1, 25, line, 1, "WXx ", 'x', 1, 25},
      {"two whole rows from row 24", 1, 24, line + line, 1, "Wxx ", 'x', 1, 25},
      {"two whole rows from row 25", 1, 25, line + line, 2, "Xxx ", 'x', 1, 25},
      {"a bell in column 80 of row 25 takes no column", 80, 25, "\a", 0, "VWXY", ' ', 80, 25},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what + " from (" + std::to_string(r.column) + ", " + std::to_string(r.row) + ")");
    console c;
    clear_screen(c);
    for (int y = 1; y <= screen_rows; ++y) {
      move_cursor(c, 1, y);
      print(c, std::string(1, static_cast<char>('A' + y - 1)));
    }
    set_text_colour(c, 9);
    move_cursor(c, r.column, r.row);
    print(c, r.text);
    for (int y = 1; y < 22; ++y) EXPECT_EQ('A' + y - 1 + r.scrolls, cell_at(c, 1, y).glyph) << "row " << y;
    std::string last_rows;
    for (int y = 22; y <= screen_rows; ++y) last_rows += cell_at(c, 1, y).glyph;
    EXPECT_EQ(r.rows_22_to_25, last_rows);
    EXPECT_EQ(r.row_24_column_80, cell_at(c, 80, 24).glyph);
    if (r.scrolls > 0) {
      EXPECT_EQ(9, cell_at(c, 80, screen_rows).colour);  // the new row, in the text colour
    }
    EXPECT_EQ(r.end_column, c.column);
    EXPECT_EQ(r.end_row, c.row);
  }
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
  print(c,
        "\xB3"
        "five");  // a code page 437 box glyph comes out as UTF-8
  EXPECT_EQ(
      "  two\n\xE2\x94\x82"
      "five\n",
      render_transcript(c));
}

// The edges of the code page 437 table: 0x7E is ASCII, 0x7F a control byte the screen shows
// as "?", 0x80 and 0xFF the table's first and last glyphs, the same live and in the transcript.
TEST(terminal, shows_the_edges_of_code_page_437_in_utf8) {
  console c;
  print(c, "\x7e\x7f\x80\xff|");
  const std::string shown = "~?\xC3\x87\xC2\xA0|";  // the cedilla C and the no-break space
  EXPECT_EQ(shown + "\n", render_transcript(c));
  EXPECT_NE(std::string::npos, render_frame(c, false, 0, true).find(shown));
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

// The room a display sets aside holds the largest frame there is (every cell a three-byte glyph
// in a colour other than its neighbour's), so drawing after memory ran out allocates nothing.
TEST(terminal, the_largest_frame_fits_the_room_set_aside_for_drawing) {
  console c;
  for (int cell = 0; cell < screen_columns * screen_rows - 1; ++cell) {
    set_text_colour(c, 8 + cell % 2);
    print(c, "\xC4");
  }
  const display d = choose_display(true, "xterm", std::nullopt);
  EXPECT_LE(render_frame(c, true, 2, true).size() + 16, d.drawing.capacity());
}

}  // namespace
}  // namespace qorval
