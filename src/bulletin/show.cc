// show.cc - a bulletin as the operator's terminal shows it, made block by block.
#include "bulletin/show.h"

#include "platform/text_stream.h"
#include "screen/cp437.h"

namespace qorval {

namespace {

using place = show_state::place;

constexpr unsigned char bel = 0x07;
constexpr unsigned char esc = 0x1B;
// Longer than any colour setting a bulletin holds; a longer one is dropped, so a file of digits
// after ESC [ costs no memory.
constexpr std::size_t sgr_limit = 64;

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

void show_character(unsigned char c, std::string& out) {
  if (is_control(c))
    out += '?';
  else
    out += cp437_to_utf8(c);
}

// Text and the escape sequences in it.
void take_text(show_state& s, unsigned char c, std::string& out) {
  switch (s.at) {
    case place::escape:
      if (c == '[') {
        s.at = place::csi;
        s.sequence = "\x1b[";
        s.maybe_sgr = true;
        return;
      }
      if (c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_') {
        s.at = place::string;
        return;
      }
      if (c >= 0x20 && c <= 0x2F) {
        s.at = place::intermediate;
        return;
      }
      if (c >= 0x30 && c <= 0x7E) {  // a sequence of two bytes
        s.at = place::text;
        return;
      }
      break;  // no sequence: the ESC goes, and `c` is shown for itself
    case place::csi:
      if (c >= 0x30 && c <= 0x3F) {
        const bool sgr_byte = (c >= '0' && c <= '9') || c == ';' || c == ':';
        s.maybe_sgr = s.maybe_sgr && sgr_byte && s.sequence.size() < sgr_limit;
        if (s.maybe_sgr) s.sequence += static_cast<char>(c);
        return;
      }
      if (c >= 0x20 && c <= 0x2F) {
        s.maybe_sgr = false;
        return;
      }
      if (c >= 0x40 && c <= 0x7E) {
        if (c == 'm' && s.maybe_sgr && s.colour) {
          out += s.sequence;
          out += 'm';
          s.coloured = true;
        }
        s.at = place::text;
        s.sequence.clear();
        return;
      }
      break;  // cut short: dropped
    case place::intermediate:
      if (c >= 0x20 && c <= 0x2F) return;
      if (c >= 0x30 && c <= 0x7E) {
        s.at = place::text;
        return;
      }
      break;
    case place::string:
      if (c == bel) s.at = place::text;
      if (c == esc) s.at = place::string_escape;
      return;
    case place::string_escape:
      // ESC backslash ends the string; any other ESC begins a sequence of its own.
      s.at = place::escape;
      if (c == '\\') {
        s.at = place::text;
        return;
      }
      take_text(s, c, out);
      return;
    default:
      break;
  }
  s.at = place::text;
  s.sequence.clear();
  if (c == esc)
    s.at = place::escape;
  else if (c == '\t')
    out += '\t';
  else
    show_character(c, out);
}

void start_command(show_state& s) {
  s.command_read = 0;
  s.command_first = 0;
  s.button = false;
  s.field = 0;
  s.less_than = false;
  s.backslash = false;
  s.label_shown = false;
}

void label_character(show_state& s, unsigned char c, std::string& out) {
  if (s.field != 1) return;
  show_character(c, out);
  s.label_shown = true;
}

// A label ends its line once it has shown anything.
void end_label(show_state& s, std::string& out) {
  if (s.less_than) label_character(s, '<', out);
  s.less_than = false;
  if (s.label_shown) out += '\n';
  s.label_shown = false;
}

// One character of a RIPscrip command; `literal` when a backslash came before it.
void command_character(show_state& s, unsigned char c, bool literal, std::string& out) {
  const std::size_t read = s.command_read++;
  if (read == 0) s.command_first = static_cast<char>(c);
  if (read == 1) s.button = s.command_first == '1' && c == 'U';
  // A button's corners, hot key and flags, before its text, are letters and digits: no "<>".
  if (!s.button || read < 2) return;
  if (s.less_than && c == '>' && !literal) {
    s.less_than = false;
    if (s.field == 1) end_label(s, out);
    ++s.field;
    return;
  }
  if (s.less_than) label_character(s, '<', out);
  s.less_than = c == '<' && !literal;
  if (!s.less_than) label_character(s, c, out);
}

void take_rip(show_state& s, unsigned char c, std::string& out) {
  if (s.backslash) {
    s.backslash = false;
    command_character(s, c, true, out);
  } else if (c == '\\') {
    s.backslash = true;
  } else if (c == '|') {
    end_label(s, out);
    start_command(s);
  } else {
    command_character(s, c, false, out);
  }
}

// A byte that neither ends the line nor the text.
void take_content(show_state& s, unsigned char c, std::string& out) {
  switch (s.at) {
    case place::line_start:
      if (c == '!') {
        s.at = place::bang;
        return;
      }
      s.at = place::text;
      break;
    case place::bang:
      if (c == '|') {
        s.at = place::rip;
        start_command(s);
        return;
      }
      s.at = place::text;
      out += '!';
      break;
    case place::rip:
      take_rip(s, c, out);
      return;
    default:
      break;
  }
  take_text(s, c, out);
}

// What is left of the line when it ends: a "!" alone, an open label; a line of text ends with
// its line feed, a line of commands with nothing of its own.
void close_line(show_state& s, std::string& out) {
  if (s.at == place::bang) out += '!';
  if (s.at == place::rip) end_label(s, out);
  s.sequence.clear();
}

void end_line(show_state& s, std::string& out) {
  close_line(s, out);
  if (s.at != place::rip) out += '\n';
  s.at = place::line_start;
}

void take(show_state& s, unsigned char c, std::string& out) {
  if (s.carriage_return) {
    s.carriage_return = false;
    if (c == '\n') {
      end_line(s, out);
      return;
    }
    take_content(s, '\r', out);  // a CR alone is a control byte like any other
  }
  if (c == static_cast<unsigned char>(ctrl_z))
    s.ended = true;
  else if (c == '\r')
    s.carriage_return = true;
  else if (c == '\n')
    end_line(s, out);
  else
    take_content(s, c, out);
}

}  // namespace

void show_bytes(show_state& s, std::string_view bytes, std::string& out) {
  for (char c : bytes) {
    if (s.ended) return;
    take(s, static_cast<unsigned char>(c), out);
  }
}

void end_show(show_state& s, std::string& out) {
  if (s.carriage_return) {
    s.carriage_return = false;
    take_content(s, '\r', out);
  }
  close_line(s, out);
  const bool line_open = s.at != place::line_start && s.at != place::rip;
  // The colours are set back before the last line feed, so no new line takes the last colour.
  if (s.coloured) out += "\x1b[0m";
  if (line_open) out += '\n';
  s.at = place::line_start;
  s.coloured = false;
}

}  // namespace qorval
