// progress_line.cc - row 13 of the console while the callers log is scanned.
#include "run/progress_line.h"

namespace qorval {

namespace {

void show_label(console& screen, progress_line& line) {
  move_cursor(screen, 1, progress_row);
  clear_to_end_of_line(screen);
  print(screen, progress_label);
  line.label_shown = true;
  // Clearing the row wiped any number too, so the flag must drop or the next report would skip
  // redrawing it.
  line.number_shown = false;
}

}  // namespace

void show_scan_position(console& screen, progress_line& line, const scan_position& at) {
  if (at.header_read && !line.label_shown) show_label(screen, line);
  if (!at.block_seen) {
    if (line.number_shown) show_label(screen, line);
    return;
  }
  // The flag matters as well as the text: line.number keeps its old value after the label is
  // redrawn.
  if (line.number_shown && line.number == at.caller_number) return;
  move_cursor(screen, caller_number_column, progress_row);
  print(screen, "#");
  print(screen, at.caller_number);
  // Clears leftover digits when a shorter number follows, as #99 after #100.
  clear_to_end_of_line(screen);
  line.number_shown = true;
  line.number = at.caller_number;
}

}  // namespace qorval
