// console.h - the PC text screen as a model of 80 x 25 cells.
//
// Holds what the operator's screen shows, with exactly the operations the run uses: clear, text
// colour, cursor moves, clear to the end of the line and print. Nothing here does I/O; the
// terminal unit shows the model. Positions are (column, row), both counted from 1.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qorval {

inline constexpr int screen_columns = 80;
inline constexpr int screen_rows = 25;
inline constexpr std::uint8_t initial_text_colour = 7;  // light grey, the PC's usual start
inline constexpr char bell = '\a';

struct screen_cell {
  char glyph = ' ';  // a code page 437 byte
  std::uint8_t colour = initial_text_colour;
};

struct console {
  std::array<screen_cell, screen_columns * screen_rows> cells{};
  int column = 1;
  int row = 1;
  std::uint8_t colour = initial_text_colour;
  int bells = 0;              // bells sounded so far
  std::uint64_t changes = 0;  // counts every change, so a display can tell when to redraw
};

/// Every cell becomes a space in the current colour; the cursor goes to (1, 1).
void clear_screen(console& c);
/// The colour (0-15) of later output; the background is never changed.
void set_text_colour(console& c, int colour);
/// Moves the cursor; a position off the screen is ignored.
void move_cursor(console& c, int column, int row);
/// Spaces in the current colour from the cursor to column 80; the cursor stays.
void clear_to_end_of_line(console& c);
/// Prints at the cursor. The bell sounds and takes no column; other control bytes show as "?",
/// so no file can send sequences to the operator's terminal. Output past column 80 goes on the
/// next row, and below row 25 the screen scrolls up.
void print(console& c, std::string_view text);

const screen_cell& cell_at(const console& c, int column, int row);
/// The glyphs of one row, 80 bytes.
std::string row_text(const console& c, int row);

}  // namespace qorval
