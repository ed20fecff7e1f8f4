// A bulletin as the terminal shows it: code page 437 in UTF-8, only colour settings passed, the
// labels of a RIP scene, whatever the blocks the file is read in.
#include "bulletin/show.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "helpers.h"

namespace qorval {
namespace {

using testing::golden_bulletin;
using testing::read_file;
using testing::split_lines;

// The default block takes everything in one call: substr stops at the end of the text, and adding
// npos to 0 ends the loop. `block` must not be 0, or `at` would never move. One show_state serves
// all the blocks, and end_show comes after the last of them to finish an open line and set the
// colours back.
std::string shown(std::string_view bytes, bool colour, std::size_t block = std::string_view::npos) {
  show_state s;
  s.colour = colour;
  std::string out;
  for (std::size_t at = 0; at < bytes.size(); at += block) show_bytes(s, bytes.substr(at, block), out);
  end_show(s, out);
  return out;
}

// The same text in one block and a byte at a time, so no state is lost at a block's end.
std::string shown_in_any_blocks(std::string_view bytes, bool colour) {
  // With blocks of one byte a boundary falls inside every escape sequence, CR LF pair and button
  // label.
  const std::string whole = shown(bytes, colour);
  EXPECT_EQ(whole, shown(bytes, colour, 1));
  return whole;
}

TEST(show, gives_utf8_text_with_only_colour_settings_and_button_labels) {
  struct row {
    const char* what;
    std::string bytes;
    bool colour;
    std::string expected;
  };
  const std::string button = "!|1U142078280000";  // corners, hot key, flags, then the text
  // Control bytes before a letter that is also a hexadecimal digit are written in octal, since
  // "\x1aB" would be read as one escape that takes in the B. The closing "\x1b[0m" is expected
  // only where a colour setting was passed, even if the file's own last setting was already a
  // reset. Label text is split at "<>" and its second part shown, but an escaped "<" does not
  // split: `e\<>f` gives `e<>f`.
  const row rows[] = {
      {"code page 437, CR LF ending lines", "\xda\xc4\xbf\r\n\xb3\xe1\r\n", false, "┌─┐\n│ß\n"},
      {"a line feed alone ends a line, a last line is ended", "A\nB", false, "A\nB\n"},
      {"blank lines kept", "\r\n\r\nA\r\n", false, "\n\nA\n"},
      {"control bytes, DEL and a CR alone as ?, a tab kept", "a\x01\x07\rb\tc\x7f\x1b\r\n", false, "a???b\tc?\n"},
      {"a CR alone at the end", "A\r", false, "A?\n"},
      {"Ctrl-Z ends the text", "A\r\n\032B\r\n", false, "A\n"},
      {"Ctrl-Z inside a sequence", "A\x1b[1\032B", true, "A\n"},
      {"colour settings pass, set back at the end", "\x1b[0;1;36;44mX\x1b[m\r\nY", true,
       "\x1b[0;1;36;44mX\x1b[m\nY\x1b[0m\n"},
      {"set back before the line end a last line lacks", "\x1b[1mX", true, "\x1b[1mX\x1b[0m\n"},
      {"colour settings dropped without colour", "\x1b[0;1;36;44mX\x1b[0m\r\n", false, "X\n"},
      {"every other sequence dropped whole",
       "A\x1b[2JB\x1b[10;1HC\x1b[?25lD\x1b[>1mE\x1b[1 mF\x1b]0;title\aG\x1bPq#1\x1b\\H\x1b(BI\033cJ\x1b#8K", true,
       "ABCDEFGHIJK\n"},
      {"a colour setting too long to be one", "\x1b[" + std::string(64, '1') + "mX", true, "X\n"},
      {"an escape string ended by another escape", "A\x1b]0;t\x1b[1mB", true, "A\x1b[1mB\x1b[0m\n"},
      {"no sequence runs past its line", "A\x1b]0;no end\r\nB\x1b[12\r\nC\x1b\r\nD", true, "A\nB\nC\nD\n"},
      {"a sequence cut short by a control byte", "A\x1b[1\001B\x1b\xb3", true, "A?B│\n"},
      {"button labels, one a line", button + "<>User Name<>|1U82209G280000<>Private<>\r\n", false,
       "User Name\nPrivate\n"},
      {"a label's escapes and control bytes", button + "<>a\\|b\\\\c\\!\x01<d<e\\<>f<>^M|c0F\r\n", false,
       "a|b\\c!?<d<e<>f\n"},
      {"neither the icon, nor the host command, nor another command", button + "x.ICN<>L<>H<>I|T<>t<>|@0000<>u\r\n",
       false, "L\n"},
      {"an empty label shows nothing, a label cut at the line end is ended", button + "<><>\r\n" + button + "<>L",
       false, "L\n"},
      {"a button without a text", "!|1U14\r\n!|1\r\n!|\r\n", false, ""},
      {"the lines between commands are text", "Header\r\n!|1K|*|#\r\n" + button + "<><E>nter<>^M\r\n\002Footer", false,
       "Header\n<E>nter\n?Footer\n"},
      {"a ! that begins no commands, or not at the line's start", "!x\r\n!\r\nx!|1U142078280000<>L\r\n!", false,
       "!x\n!\nx!|1U142078280000<>L\n!\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(r.expected, shown_in_any_blocks(r.bytes, r.colour));
  }
}

TEST(show, draws_the_plain_and_colour_forms_as_one_frame) {
  const std::string plain = shown_in_any_blocks(golden_bulletin("TOPTEN.ASC"), false);
  const std::vector<std::string> lines = split_lines(plain, "\n");
  ASSERT_EQ(22u, lines.size()) << plain;
  // Built in a loop because the horizontal stroke takes three bytes in UTF-8, so a string of 74
  // repeated chars cannot make it.
  std::string top = "  ┌";
  for (int i = 0; i < 74; ++i) top += "─";
  EXPECT_EQ(top + "┐", lines[0]);
  EXPECT_EQ("  │ │            Ann Lee           ││    11 ││   25 ││     11 ││        36 │ │", lines[9]);
  EXPECT_EQ("  Thanks for posting! Press any key...", lines[21]);

  // The colour form without its colours is the plain form but for trailing spaces, and with them
  // it holds every colour setting of the file as it stands (not those a colour out of range
  // spoilt: "\x1b[0;-1;99;44m"), and the one that sets them back.
  auto trimmed_lines = [](const std::string& text) {
    std::vector<std::string> trimmed = split_lines(text, "\n");
    // For an empty or all-space line find_last_not_of gives npos, and npos + 1 wraps to 0, so the
    // whole line is erased as wanted.
    for (std::string& line : trimmed) line.erase(line.find_last_not_of(' ') + 1);
    return trimmed;
  };
  // ESC [, digits and semicolons, m.
  auto colour_settings = [](const std::string& text) {
    std::ptrdiff_t count = 0;
    for (std::size_t at = text.find("\x1b["); at != std::string::npos; at = text.find("\x1b[", at + 1)) {
      // Stops at the first byte that is neither a digit nor a semicolon. In "\x1b[0;-1;99;44m"
      // that is the minus sign, so the sequence is not counted.
      const std::size_t end = text.find_first_not_of("0123456789;", at + 2);
      count += end != std::string::npos && text[end] == 'm';
    }
    return count;
  };
  for (const char* name : {"example-TOPTEN", "three", "ten", "none"}) {
    SCOPED_TRACE(name);
    // The example's files have their extensions in upper case, the others in lower case.
    const bool example = std::string_view(name).starts_with("example");
    const std::string ansi = read_file(std::string(QORVAL_TEST_DATA) + "/" + name + (example ? ".ANS" : ".ans"));
    const std::string ascii = read_file(std::string(QORVAL_TEST_DATA) + "/" + name + (example ? ".ASC" : ".asc"));
    const std::string uncoloured = shown_in_any_blocks(ansi, false);
    EXPECT_EQ(trimmed_lines(shown_in_any_blocks(ascii, false)), trimmed_lines(uncoloured));
    const std::string coloured = shown_in_any_blocks(ansi, true);
    // Every escape byte of the output is counted, not just those of colour settings, so another
    // kind of sequence getting through would break the sum. The 1 is the setting that end_show
    // adds.
    EXPECT_EQ(colour_settings(ansi) + 1, std::count(coloured.begin(), coloured.end(), '\x1b'));
    std::string without_colours;
    // Jumps from each escape byte to its "m", and the loop's own step passes that. This needs
    // every escape in `coloured` to be a colour setting, which the count above checks.
    for (std::size_t at = 0; at < coloured.size(); ++at)
      if (coloured[at] == '\x1b')
        at = coloured.find('m', at);
      else
        without_colours += coloured[at];
    // Compared without trimming: both texts come from the same file, so even trailing spaces must
    // agree.
    EXPECT_EQ(uncoloured, without_colours);
  }
}

TEST(show, gives_a_rip_scene_as_its_labels_and_its_footer) {
  // Colour is on, yet the labels are expected bare, with no escape sequence around them.
  const std::vector<std::string> lines = split_lines(shown_in_any_blocks(golden_bulletin("TOPTEN.RIP"), true), "\n");
  // Five headings, three control buttons, the board name, the title and the first poster's five
  // cells: 15 labels. The total of 36 is 11 private and 25 public messages; the net-mail count is
  // not added to it.
  const std::vector<std::string> first = {"User Name",
                                          "Private",
                                          "Public",
                                          "Net-Mail",
                                          "Total",
                                          "<E>nter",
                                          "<N>on-Stop",
                                          "<S>top",
                                          "The Quennel's Retreat BBS",
                                          "Top Ten Message Posters From 12-01-26 to 12-21-26",
                                          "Ann Lee",
                                          "11",
                                          "25",
                                          "11",
                                          "36"};
  const std::vector<std::string> last = {"Frank Hale", "1", "5", "1", "6", "  Thanks for posting! Press any key..."};
  // 15 labels, five for each of the other nine posters and one footer line make 61. Fatal on a
  // mismatch, since the ranges below need that many lines.
  ASSERT_EQ(first.size() + 9 * 5 + 1, lines.size());
  EXPECT_EQ(first, std::vector<std::string>(lines.begin(), lines.begin() + 15));
  EXPECT_EQ(last, std::vector<std::string>(lines.end() - 6, lines.end()));
  // A header line and a caller's name holding the scene's own characters.
  const std::vector<std::string> ten =
      split_lines(shown_in_any_blocks(read_file(std::string(QORVAL_TEST_DATA) + "/ten.rip"), false), "\n");
  // std::find compares whole lines, so a backslash left over from the scene's escaping, or a name
  // cut at its own "|", would not match.
  EXPECT_NE(ten.end(), std::find(ten.begin(), ten.end(), "Odd|Name"));
  EXPECT_NE(ten.end(), std::find(ten.begin(), ten.end(), "Even!Name\\"));
  EXPECT_NE(ten.end(), std::find(ten.begin(), ten.end(), "x?[2Jy?z?"));
}

}  // namespace
}  // namespace qorval
