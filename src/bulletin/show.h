// show.h - a bulletin as the operator's terminal shows it, made block by block.
//
// Code page 437 is shown as UTF-8. A line ends at a line feed, a carriage return just before it
// dropped. Of the escape sequences only colour and attribute settings (SGR: ESC [, digits,
// semicolons and colons, m) pass, and only when the caller asks for colour; every other sequence
// is dropped whole, and none runs past the end of its line, so a stray escape cannot swallow the
// rest of the file. A tab passes; every other control byte, and DEL, shows as "?". A Ctrl-Z ends
// the text. A line that begins with "!|" holds RIPscrip commands: of them only the buttons'
// labels show, each on a line of its own; the other lines of a RIP bulletin (its header and
// footer) are text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qorval {

/// Where the showing stands between two blocks: a block may end anywhere, inside a sequence or a
/// label too.
struct show_state {
  bool colour = false;    // SGR sequences pass
  bool ended = false;     // a Ctrl-Z was read: nothing after it is shown
  bool coloured = false;  // an SGR sequence has passed, so the end sets the colours back

  enum class place : unsigned char {
    line_start,  // nothing of the line read yet
    bang,        // a "!" at the line's start, which may begin RIPscrip commands
    text,
    escape,         // ESC read
    csi,            // ESC [ and its parameters
    intermediate,   // ESC and bytes 0x20 to 0x2F
    string,         // ESC ], P, X, ^ or _: up to BEL or ESC backslash
    string_escape,  // ESC inside such a string
    rip,            // a line of RIPscrip commands
  };
  place at = place::line_start;
  bool carriage_return = false;  // a CR read, not yet known to end a line
  std::string sequence;          // the CSI read so far, while it may still be an SGR that passes
  bool maybe_sgr = false;

  // In a line of RIPscrip commands: the command being read, and a button's text, whose fields
  // are the icon, the label and the host command, separated by "<>".
  std::size_t command_read = 0;  // characters of the command read, its name included
  char command_first = 0;
  bool button = false;
  unsigned field = 0;
  bool less_than = false;    // a "<" read that may begin "<>"
  bool backslash = false;    // the next character stands for itself
  bool label_shown = false;  // the label has shown a character, so it ends its line
};

/// The terminal text for `bytes`, the next block of the file, appended to `out`.
void show_bytes(show_state& s, std::string_view bytes, std::string& out);
/// The end of the file: a line left open is ended, and the colours set back when any were set.
void end_show(show_state& s, std::string& out);

}  // namespace qorval
