// terminal.cc - shows the console model to the operator.
#include "platform/terminal.h"

#include <chrono>

#include "platform/text_stream.h"

namespace qorval {

namespace {

// Indexed by the byte less 0x80, so the order of the entries is the mapping itself: one added,
// dropped or moved shifts the characters after it.
constexpr const char* cp437_high[128] = {
    "\xC3\x87", "\xC3\xBC", "\xC3\xA9", "\xC3\xA2", "\xC3\xA4", "\xC3\xA0", "\xC3\xA5", "\xC3\xA7",
    "\xC3\xAA", "\xC3\xAB", "\xC3\xA8", "\xC3\xAF", "\xC3\xAE", "\xC3\xAC", "\xC3\x84", "\xC3\x85",
    "\xC3\x89", "\xC3\xA6", "\xC3\x86", "\xC3\xB4", "\xC3\xB6", "\xC3\xB2", "\xC3\xBB", "\xC3\xB9",
    "\xC3\xBF", "\xC3\x96", "\xC3\x9C", "\xC2\xA2", "\xC2\xA3", "\xC2\xA5", "\xE2\x82\xA7", "\xC6\x92",
    "\xC3\xA1", "\xC3\xAD", "\xC3\xB3", "\xC3\xBA", "\xC3\xB1", "\xC3\x91", "\xC2\xAA", "\xC2\xBA",
    "\xC2\xBF", "\xE2\x8C\x90", "\xC2\xAC", "\xC2\xBD", "\xC2\xBC", "\xC2\xA1", "\xC2\xAB", "\xC2\xBB",
    "\xE2\x96\x91", "\xE2\x96\x92", "\xE2\x96\x93", "\xE2\x94\x82", "\xE2\x94\xA4", "\xE2\x95\xA1", "\xE2\x95\xA2", "\xE2\x95\x96",
    "\xE2\x95\x95", "\xE2\x95\xA3", "\xE2\x95\x91", "\xE2\x95\x97", "\xE2\x95\x9D", "\xE2\x95\x9C", "\xE2\x95\x9B", "\xE2\x94\x90",
    "\xE2\x94\x94", "\xE2\x94\xB4", "\xE2\x94\xAC", "\xE2\x94\x9C", "\xE2\x94\x80", "\xE2\x94\xBC", "\xE2\x95\x9E", "\xE2\x95\x9F",
    "\xE2\x95\x9A", "\xE2\x95\x94", "\xE2\x95\xA9", "\xE2\x95\xA6", "\xE2\x95\xA0", "\xE2\x95\x90", "\xE2\x95\xAC", "\xE2\x95\xA7",
    "\xE2\x95\xA8", "\xE2\x95\xA4", "\xE2\x95\xA5", "\xE2\x95\x99", "\xE2\x95\x98", "\xE2\x95\x92", "\xE2\x95\x93", "\xE2\x95\xAB",
    "\xE2\x95\xAA", "\xE2\x94\x98", "\xE2\x94\x8C", "\xE2\x96\x88", "\xE2\x96\x84", "\xE2\x96\x8C", "\xE2\x96\x90", "\xE2\x96\x80",
    "\xCE\xB1", "\xC3\x9F", "\xCE\x93", "\xCF\x80", "\xCE\xA3", "\xCF\x83", "\xC2\xB5", "\xCF\x84",
    "\xCE\xA6", "\xCE\x98", "\xCE\xA9", "\xCE\xB4", "\xE2\x88\x9E", "\xCF\x86", "\xCE\xB5", "\xE2\x88\xA9",
    "\xE2\x89\xA1", "\xC2\xB1", "\xE2\x89\xA5", "\xE2\x89\xA4", "\xE2\x8C\xA0", "\xE2\x8C\xA1", "\xC3\xB7", "\xE2\x89\x88",
    "\xC2\xB0", "\xE2\x88\x99", "\xC2\xB7", "\xE2\x88\x9A", "\xE2\x81\xBF", "\xC2\xB2", "\xE2\x96\xA0", "\xC2\xA0",
};

// PC colour order (blue before red) to the ECMA-48 order (red before blue).
constexpr int pc_to_sgr[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Colours from 8 up take the bright range that starts at 90, and the low three bits pick the hue.
// Colour 1 gives 30 + 4 = 34; colour 12 gives 90 + pc_to_sgr[4] = 91.
int sgr_foreground(int pc_colour) {
  int base = pc_colour >= 8 ? 90 : 30;
  return base + pc_to_sgr[pc_colour & 7];
}

// The row's last column holding something other than a space, or 0.
int last_used_column(const console& c, int row) {
  // Columns count from 1, which leaves 0 free to mean a blank row. A space counts as unused
  // whatever its colour.
  for (int col = screen_columns; col >= 1; --col)
    if (cell_at(c, col, row).glyph != ' ') return col;
  return 0;
}

void put(const display& d, const std::string& bytes) {
  // The console is the operator's view only: a closed or full standard output must not end the run.
  (void)write_all(d.fd, bytes);
}

}  // namespace

std::string cp437_to_utf8(unsigned char byte) {
  // ASCII is the same single byte in UTF-8, control codes included, so nothing is filtered here.
  if (byte < 0x80) return std::string(1, static_cast<char>(byte));
  return cp437_high[byte - 0x80];
}

display choose_display(bool output_is_terminal, const std::optional<std::string>& term,
                       const std::optional<std::string>& no_color) {
  display d;
  // A terminal without a type gets the transcript too: os::terminal_type returns none for a
  // console that would show the sequences as text.
  const bool live = output_is_terminal && term && !term->empty() && *term != "dumb";
  d.mode = live ? display_mode::live : display_mode::transcript;
  // An empty NO_COLOR counts as not set.
  d.colour = !no_color || no_color->empty();
  d.drawing.reserve(drawing_capacity);
  return d;
}

display detect_display(os::file_handle fd) {
  display d = choose_display(os::is_terminal(fd), os::terminal_type(fd), os::environment("NO_COLOR"));
  d.fd = fd;
  return d;
}

void append_frame(std::string& out, const console& c, bool colour, int bells, bool first) {
  if (first) out += "\x1b[H\x1b[2J";
  // The colour in force when a frame begins is not relied on, so the first visible glyph sets its
  // own.
  int current = -1;
  for (int row = 1; row <= screen_rows; ++row) {
    // Each row is addressed outright and no newline is sent, so a redraw cannot scroll the screen.
    out += "\x1b[" + std::to_string(row) + ";1H";
    int last = last_used_column(c, row);
    for (int col = 1; col <= last; ++col) {
      const screen_cell& cell = cell_at(c, col, row);
      // A foreground colour does not show on a space, so spaces neither send a colour nor end a
      // run of one.
      if (colour && cell.glyph != ' ' && cell.colour != current) {
        current = cell.colour;
        out += "\x1b[" + std::to_string(sgr_foreground(current)) + "m";
      }
      out += cp437_to_utf8(static_cast<unsigned char>(cell.glyph));
    }
    // Wipes what an earlier, longer row left behind; for a blank row that is the whole line.
    out += "\x1b[K";
  }
  out += "\x1b[" + std::to_string(c.row) + ";" + std::to_string(c.column) + "H";
  // The count must not be negative: the cast would turn it into an enormous length.
  out.append(static_cast<std::size_t>(bells), bell);
}

std::string render_frame(const console& c, bool colour, int bells, bool first) {
  std::string out;
  append_frame(out, c, colour, bells, first);
  return out;
}

void append_transcript(std::string& out, const console& c) {
  for (int row = 1; row <= screen_rows; ++row) {
    int last = last_used_column(c, row);
    // Blank rows are dropped, not kept as empty lines: text on rows 1 and 5 alone comes out as two
    // adjacent lines.
    if (last == 0) continue;
    for (int col = 1; col <= last; ++col) out += cp437_to_utf8(static_cast<unsigned char>(cell_at(c, col, row).glyph));
    out += '\n';
  }
}

std::string render_transcript(const console& c) {
  std::string out;
  append_transcript(out, c);
  return out;
}

void refresh(display& d, const console& c, std::int64_t now_ms) {
  if (d.mode != display_mode::live || c.changes == d.drawn_changes) return;
  // A change that comes too soon is not recorded as drawn, so a later call still finds it. Nothing
  // is scheduled here: the change waits for the next refresh or for finish_display.
  if (d.drawn_once && now_ms - d.last_draw_ms < redraw_interval_ms) return;
  d.drawing.clear();
  append_frame(d.drawing, c, d.colour, c.bells - d.drawn_bells, !d.drawn_once);
  put(d, d.drawing);
  d.drawn_once = true;
  d.drawn_changes = c.changes;
  // The console's bell count is a running total, and a frame rings only the difference: 3 drawn
  // and 5 now gives two bells. The totals are stored even if the write failed, so a lost frame is
  // not sent again.
  d.drawn_bells = c.bells;
  d.last_draw_ms = now_ms;
}

void refresh(operator_console& oc) {
  using namespace std::chrono;
  // Only differences between these times matter, so a steady clock serves, and setting the
  // system's time cannot stall or hurry the redraws.
  auto now = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  refresh(oc.shown, oc.screen, static_cast<std::int64_t>(now));
}

void finish_display(display& d, const console& c) {
  d.drawing.clear();
  if (d.mode == display_mode::transcript) {
    append_transcript(d.drawing, c);
    put(d, d.drawing);
  } else if (d.mode == display_mode::live) {
    // The redraw interval is not applied here, so a change that refresh held back still reaches
    // the screen.
    if (c.changes != d.drawn_changes || !d.drawn_once)
      append_frame(d.drawing, c, d.colour, c.bells - d.drawn_bells, !d.drawn_once);
    // Sent even when no frame was due: it resets the colour and leaves the cursor below the drawn
    // screen, so that later output does not overwrite it.
    d.drawing += "\x1b[0m\x1b[" + std::to_string(screen_rows) + ";1H\r\n";
    put(d, d.drawing);
    d.drawn_once = true;
    d.drawn_changes = c.changes;
    d.drawn_bells = c.bells;
  }
}

}  // namespace qorval
