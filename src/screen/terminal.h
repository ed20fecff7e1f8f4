// terminal.h - shows the console model to the operator.
//
// On a live terminal the model is drawn with ECMA-48 sequences as the run goes, at most every
// redraw_interval_ms, and once more at the end. Otherwise (a scheduled job, a pipe) nothing is
// drawn while running, and at the end the rows that hold text are written as plain lines.
// Emits: CUP ESC[row;colH, EL ESC[K, ED ESC[2J, SGR ESC[n m (30-37 and 90-97, 0 resets; the
// background is never set), BEL 0x07. Screen bytes are code page 437, shown as UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/os.h"
#include "screen/console.h"

namespace qorval {

enum class display_mode {
  none,        // tests: the model alone
  transcript,  // the rows with text, written at the end
  live,        // drawn on the terminal while the run goes
};

inline constexpr std::int64_t redraw_interval_ms = 50;

struct display {
  display_mode mode = display_mode::none;
  bool colour = true;  // false under NO_COLOR
  os::file_handle fd = os::no_file;
  bool drawn_once = false;
  std::uint64_t drawn_changes = 0;
  int drawn_bells = 0;
  std::int64_t last_draw_ms = 0;
  // What is drawn is made here, with room for the largest frame set aside when the display is
  // chosen, so that the last frame or the transcript can be made when memory has run out.
  std::string drawing;
};

inline constexpr std::size_t drawing_capacity = 32 * 1024;

/// The console and the way it is shown, as the run carries them.
struct operator_console {
  console screen;
  display shown;
};

/// How an output shows the console: live when it is a terminal and TERM is set and not empty or
/// "dumb", else a transcript; colour unless NO_COLOR is set to anything but the empty text. The
/// display's fd is left to the caller.
display choose_display(bool output_is_terminal, const std::optional<std::string>& term,
                       const std::optional<std::string>& no_color);
/// choose_display for `fd`, from the system's answers and the environment.
display detect_display(os::file_handle fd);

/// The bytes that draw the whole model on a live terminal, ringing `bells` bells.
std::string render_frame(const console& c, bool colour, int bells, bool first);
/// The transcript: every row holding text, trailing spaces trimmed, blank rows left out.
std::string render_transcript(const console& c);

/// Draws the model when it changed and the last draw is at least redraw_interval_ms old.
void refresh(display& d, const console& c, std::int64_t now_ms);
/// refresh at the steady clock's present time.
void refresh(operator_console& oc);
/// The end of the run: the final frame, the colours reset and the cursor put below the screen;
/// or the transcript.
void finish_display(display& d, const console& c);

}  // namespace qorval
