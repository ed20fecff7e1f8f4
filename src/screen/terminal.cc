// terminal.cc - shows the console model to the operator.
#include "screen/terminal.h"

#include <chrono>

#include "platform/text_stream.h"
#include "screen/cp437.h"

namespace qorval {

namespace {

// PC colour order (blue before red) to the ECMA-48 order (red before blue).
constexpr int pc_to_sgr[8] = {0, 4, 2, 6, 1, 5, 3, 7};

int sgr_foreground(int pc_colour) {
  int base = pc_colour >= 8 ? 90 : 30;
  return base + pc_to_sgr[pc_colour & 7];
}

// The row's last column holding something other than a space, or 0.
int last_used_column(const console& c, int row) {
  for (int col = screen_columns; col >= 1; --col)
    if (cell_at(c, col, row).glyph != ' ') return col;
  return 0;
}

void put(const display& d, const std::string& bytes) {
  // The console is the operator's view only: a closed or full standard output must not end the run.
  (void)write_all(d.fd, bytes);
}

// render_frame and render_transcript append to `out`, which may have its room set aside already.
void append_frame(std::string& out, const console& c, bool colour, int bells, bool first) {
  if (first) out += "\x1b[H\x1b[2J";
  int current = -1;
  for (int row = 1; row <= screen_rows; ++row) {
    out += "\x1b[" + std::to_string(row) + ";1H";
    int last = last_used_column(c, row);
    for (int col = 1; col <= last; ++col) {
      const screen_cell& cell = cell_at(c, col, row);
      if (colour && cell.glyph != ' ' && cell.colour != current) {
        current = cell.colour;
        out += "\x1b[" + std::to_string(sgr_foreground(current)) + "m";
      }
      out += cp437_to_utf8(static_cast<unsigned char>(cell.glyph));
    }
    // A row drawn to column 80 has nothing left to erase, and EL there would erase column 80: a
    // terminal leaves its cursor on the last column it wrote.
    if (last < screen_columns) out += "\x1b[K";
  }
  out += "\x1b[" + std::to_string(c.row) + ";" + std::to_string(c.column) + "H";
  out.append(static_cast<std::size_t>(bells), bell);
}

void append_transcript(std::string& out, const console& c) {
  for (int row = 1; row <= screen_rows; ++row) {
    int last = last_used_column(c, row);
    if (last == 0) continue;
    for (int col = 1; col <= last; ++col) out += cp437_to_utf8(static_cast<unsigned char>(cell_at(c, col, row).glyph));
    out += '\n';
  }
}

}  // namespace

display choose_display(bool output_is_terminal, const std::optional<std::string>& term,
                       const std::optional<std::string>& no_color) {
  display d;
  const bool live = output_is_terminal && term && !term->empty() && *term != "dumb";
  d.mode = live ? display_mode::live : display_mode::transcript;
  d.colour = !no_color || no_color->empty();
  d.drawing.reserve(drawing_capacity);
  return d;
}

display detect_display(os::file_handle fd) {
  display d = choose_display(os::is_terminal(fd), os::terminal_type(fd), os::environment("NO_COLOR"));
  d.fd = fd;
  return d;
}

std::string render_frame(const console& c, bool colour, int bells, bool first) {
  std::string out;
  append_frame(out, c, colour, bells, first);
  return out;
}

std::string render_transcript(const console& c) {
  std::string out;
  append_transcript(out, c);
  return out;
}

void refresh(display& d, const console& c, std::int64_t now_ms) {
  if (d.mode != display_mode::live || c.changes == d.drawn_changes) return;
  if (d.drawn_once && now_ms - d.last_draw_ms < redraw_interval_ms) return;
  d.drawing.clear();
  append_frame(d.drawing, c, d.colour, c.bells - d.drawn_bells, !d.drawn_once);
  put(d, d.drawing);
  d.drawn_once = true;
  d.drawn_changes = c.changes;
  d.drawn_bells = c.bells;
  d.last_draw_ms = now_ms;
}

void refresh(operator_console& oc) {
  using namespace std::chrono;
  auto now = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  refresh(oc.shown, oc.screen, static_cast<std::int64_t>(now));
}

void finish_display(display& d, const console& c) {
  d.drawing.clear();
  if (d.mode == display_mode::transcript) {
    append_transcript(d.drawing, c);
    put(d, d.drawing);
  } else if (d.mode == display_mode::live) {
    if (c.changes != d.drawn_changes || !d.drawn_once)
      append_frame(d.drawing, c, d.colour, c.bells - d.drawn_bells, !d.drawn_once);
    d.drawing += "\x1b[0m\x1b[" + std::to_string(screen_rows) + ";1H\r\n";
    put(d, d.drawing);
    d.drawn_once = true;
    d.drawn_changes = c.changes;
    d.drawn_bells = c.bells;
  }
}

}  // namespace qorval
