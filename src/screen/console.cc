// console.cc - the PC text screen as a model of 80 x 25 cells.
#include "screen/console.h"

#include <algorithm>

namespace qorval {

namespace {

screen_cell& cell(console& c, int column, int row) {
  return c.cells[static_cast<std::size_t>((row - 1) * screen_columns + (column - 1))];
}

void scroll_up(console& c) {
  std::copy(c.cells.begin() + screen_columns, c.cells.end(), c.cells.begin());
  std::fill(c.cells.end() - screen_columns, c.cells.end(), screen_cell{' ', c.colour});
}

char shown_glyph(char byte) {
  auto b = static_cast<unsigned char>(byte);
  return (b < 0x20 || b == 0x7F) ? '?' : byte;
}

}  // namespace

void clear_screen(console& c) {
  c.cells.fill(screen_cell{' ', c.colour});
  c.column = 1;
  c.row = 1;
  ++c.changes;
}

void set_text_colour(console& c, int colour) { c.colour = static_cast<std::uint8_t>(colour & 0x0F); }

void move_cursor(console& c, int column, int row) {
  if (column < 1 || column > screen_columns || row < 1 || row > screen_rows) return;
  c.column = column;
  c.row = row;
  ++c.changes;
}

void clear_to_end_of_line(console& c) {
  for (int col = c.column; col <= screen_columns; ++col) cell(c, col, c.row) = {' ', c.colour};
  ++c.changes;
}

void print(console& c, std::string_view text) {
  for (char byte : text) {
    if (byte == bell) {
      ++c.bells;
      continue;
    }
    cell(c, c.column, c.row) = {shown_glyph(byte), c.colour};
    if (++c.column > screen_columns) {
      c.column = 1;
      if (++c.row > screen_rows) {
        scroll_up(c);
        c.row = screen_rows;
      }
    }
  }
  ++c.changes;
}

const screen_cell& cell_at(const console& c, int column, int row) {
  return c.cells[static_cast<std::size_t>((row - 1) * screen_columns + (column - 1))];
}

std::string row_text(const console& c, int row) {
  std::string text;
  for (int col = 1; col <= screen_columns; ++col) text += cell_at(c, col, row).glyph;
  return text;
}

}  // namespace qorval
