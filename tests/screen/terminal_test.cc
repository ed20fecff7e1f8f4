// How the console is shown, chosen from what the operator's environment says, and what a
// terminal shows of the frames drawn: the bytes a live display writes, replayed on a terminal that
// follows a VT100's rules, give the console model back cell for cell.
#include "screen/terminal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "helpers.h"
#include "run/run.h"
#include "screen/cp437.h"

namespace qorval {
namespace {

TEST(choose_display, draws_live_only_on_a_real_terminal_and_in_colour_unless_no_color_is_given) {
  struct output_case {
    bool terminal;
    std::optional<std::string> term;  // no value: TERM unset
    display_mode mode;
  };
  const output_case outputs[] = {
      {false, std::nullopt, display_mode::transcript}, {false, "", display_mode::transcript},
      {false, "dumb", display_mode::transcript},       {false, "xterm-256color", display_mode::transcript},
      {true, std::nullopt, display_mode::transcript},  {true, "", display_mode::transcript},
      {true, "dumb", display_mode::transcript},        {true, "xterm-256color", display_mode::live},
  };
  struct colour_case {
    std::optional<std::string> no_color;  // no value: NO_COLOR unset
    bool colour;
  };
  // Any NO_COLOR with a value turns colour off, "0" too; set but empty it asks for nothing.
  const colour_case colours[] = {{std::nullopt, true}, {"", true}, {"1", false}, {"0", false}};
  for (const output_case& o : outputs)
    for (const colour_case& c : colours) {
      SCOPED_TRACE(std::string(o.terminal ? "a terminal" : "not a terminal") + ", TERM " +
                   (o.term ? "\"" + *o.term + "\"" : "unset") + ", NO_COLOR " +
                   (c.no_color ? "\"" + *c.no_color + "\"" : "unset"));
      const display d = choose_display(o.terminal, o.term, c.no_color);
      EXPECT_EQ(o.mode, d.mode);
      EXPECT_EQ(c.colour, d.colour);
    }
}

// A terminal as the frames expect one to behave, by a VT100's rules: 80 columns, CUP, EL to the
// end of the line, ED 2, SGR 0, 30-37 and 90-97, BEL, CR, LF, and UTF-8 text shown as the code
// page 437 glyph it stands for. A glyph in column 80 leaves the cursor there with a wrap pending,
// so EL from there erases column 80 too. Any other byte or sequence is noted as a fault.
struct replayed_terminal {
  static constexpr int columns = screen_columns;
  static constexpr int own_colour = -1;  // the terminal's own, after SGR 0
  struct cell {
    unsigned char glyph = ' ';
    int colour = own_colour;
  };
  int rows;
  std::vector<cell> cells;
  int column = 1, row = 1;
  bool wrap_pending = false;
  int colour = own_colour;
  int bells = 0;
  std::vector<std::string> faults;

  explicit replayed_terminal(int row_count) : rows(row_count), cells(static_cast<std::size_t>(columns * row_count)) {}
  cell& at(int col, int r) { return cells[static_cast<std::size_t>((r - 1) * columns + (col - 1))]; }
  void line_feed() {
    if (++row <= rows) return;
    cells.erase(cells.begin(), cells.begin() + columns);
    cells.resize(cells.size() + columns);
    row = rows;
  }
  void show(unsigned char glyph) {
    if (wrap_pending) {
      column = 1;
      line_feed();
      wrap_pending = false;
    }
    at(column, row) = {glyph, colour};
    if (column == columns)
      wrap_pending = true;
    else
      ++column;
  }
  void control(char final, const std::vector<int>& p, const std::string& text) {
    wrap_pending = false;
    if (final == 'H') {
      row = std::clamp(p.size() > 0 && p[0] > 0 ? p[0] : 1, 1, rows);
      column = std::clamp(p.size() > 1 && p[1] > 0 ? p[1] : 1, 1, columns);
    } else if (final == 'K' && (p.empty() || p == std::vector<int>{0})) {
      for (int col = column; col <= columns; ++col) at(col, row) = {};
    } else if (final == 'J' && p == std::vector<int>{2}) {
      std::fill(cells.begin(), cells.end(), cell{});
    } else if (final == 'm') {
      constexpr int sgr_to_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
      for (int n : p.empty() ? std::vector<int>{0} : p) {
        if (n == 0)
          colour = own_colour;
        else if (n >= 30 && n <= 37)
          colour = sgr_to_pc[n - 30];
        else if (n >= 90 && n <= 97)
          colour = 8 + sgr_to_pc[n - 90];
        else
          faults.push_back("SGR " + std::to_string(n));
      }
    } else {
      faults.push_back("sequence ESC" + text);
    }
  }
  void feed(std::string_view bytes) {
    static const std::map<std::string, unsigned char> glyphs = [] {
      std::map<std::string, unsigned char> m;
      for (int b = 0x20; b < 0x100; ++b)
        m.emplace(cp437_to_utf8(static_cast<unsigned char>(b)), static_cast<unsigned char>(b));
      return m;
    }();
    for (std::size_t i = 0; i < bytes.size();) {
      const auto byte = static_cast<unsigned char>(bytes[i]);
      if (byte == 0x1b) {
        std::size_t end = i + 1;
        if (end >= bytes.size() || bytes[end] != '[') {
          faults.push_back("an ESC not followed by [");
          return;
        }
        std::vector<int> p;
        std::string number;
        while (++end < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[end])) || bytes[end] == ';')) {
          if (bytes[end] != ';') {
            number += bytes[end];
            continue;
          }
          p.push_back(number.empty() ? 0 : std::stoi(number));
          number.clear();
        }
        if (end >= bytes.size()) {
          faults.push_back("a sequence cut short");
          return;
        }
        if (!number.empty() || (!p.empty() && bytes[end - 1] == ';'))
          p.push_back(number.empty() ? 0 : std::stoi(number));
        control(bytes[end], p, std::string(bytes.substr(i + 1, end - i)));
        i = end + 1;
      } else if (byte == '\a') {
        ++bells, ++i;
      } else if (byte == '\r') {
        column = 1, wrap_pending = false, ++i;
      } else if (byte == '\n') {
        line_feed(), wrap_pending = false, ++i;
      } else if (byte < 0x20 || byte == 0x7F) {
        faults.push_back("control byte " + std::to_string(byte)), ++i;
      } else {
        const std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        auto found = glyphs.find(std::string(bytes.substr(i, length)));
        if (found == glyphs.end())
          faults.push_back("text that is no code page 437 glyph at byte " + std::to_string(i));
        else
          show(found->second);
        i += length;
      }
    }
  }
};

// The terminal's first 25 rows against the model: every glyph, the colour of every glyph that is
// not a space (a space is drawn in no colour of its own), the cursor and the bells.
::testing::AssertionResult shows_the_model(replayed_terminal& t, const console& c, bool colour) {
  if (!t.faults.empty()) return ::testing::AssertionFailure() << "the frames hold " << t.faults.front();
  for (int row = 1; row <= screen_rows; ++row)
    for (int col = 1; col <= screen_columns; ++col) {
      const screen_cell& want = cell_at(c, col, row);
      const replayed_terminal::cell& got = t.at(col, row);
      if (got.glyph != static_cast<unsigned char>(want.glyph))
        return ::testing::AssertionFailure()
               << "row " << row << ", column " << col << ": the terminal shows byte " << int{got.glyph}
               << " where the model holds " << int{static_cast<unsigned char>(want.glyph)} << "\nrow: ["
               << testing::trimmed_row(c, row) << "]";
      const int want_colour = colour ? want.colour : replayed_terminal::own_colour;
      if (want.glyph != ' ' && got.colour != want_colour)
        return ::testing::AssertionFailure() << "row " << row << ", column " << col << ": colour " << got.colour
                                             << " where the model has " << want_colour;
    }
  if (t.column != c.column || t.row != c.row)
    return ::testing::AssertionFailure() << "the cursor is at (" << t.column << ", " << t.row << "), the model's at ("
                                         << c.column << ", " << c.row << ")";
  if (t.bells != c.bells) return ::testing::AssertionFailure() << t.bells << " bells rung, the model " << c.bells;
  return ::testing::AssertionSuccess();
}

// The steps a run takes on the console, each drawn as its own frame and replayed on top of the
// frames before it: shorter text over longer, a row filled to column 80, bells, colours, a scroll.
TEST(render_frame, a_terminal_shows_each_frame_as_the_model_holds_it) {
  using step = void (*)(console&);
  const step steps[] = {
      [](console& c) {
        set_text_colour(c, 12);
        move_cursor(c, 29, 1);
        print(c, "Quennelworks Presents!");
        set_text_colour(c, 15);
        move_cursor(c, 18, 2);
        print(c, "QORVAL, \xC4\xDA\xBF\xB3 Bulletin Creator");  // box-drawing glyphs, above 0x7F
      },
      [](console& c) {
        set_text_colour(c, 9);
        move_cursor(c, 1, 13);
        print(c, "    Processing Caller #12345");
      },
      [](console& c) {
        move_cursor(c, 24, 13);
        clear_to_end_of_line(c);
        print(c, "#7");  // shorter than the number before it
      },
      [](console& c) {
        move_cursor(c, 1, 7);
        print(c, std::string(79, '-') + "!Aborting on row 8\a\a");  // column 80 of row 7 holds the "!"
      },
      [](console& c) {
        set_text_colour(c, 7);
        move_cursor(c, 75, 25);
        print(c, "end of the screen");  // past row 25: the screen scrolls up
      },
      [](console& c) {
        move_cursor(c, 1, 25);
        print(c, std::string(80, '='));  // row 25 filled: the model scrolls once more
      },
  };
  for (bool colour : {true, false}) {
    SCOPED_TRACE(colour ? "in colour" : "NO_COLOR");
    console c;
    clear_screen(c);
    display d;
    d.mode = display_mode::live;
    d.colour = colour;
    replayed_terminal t(screen_rows);
    std::int64_t now = 0;
    for (std::size_t k = 0; k < std::size(steps); ++k) {
      SCOPED_TRACE("step " + std::to_string(k + 1));
      steps[k](c);
      now += redraw_interval_ms;
      refresh(d, c, now);
      ASSERT_EQ(c.changes, d.drawn_changes);
      t.feed(d.drawing);  // the frame as it was written
      EXPECT_TRUE(shows_the_model(t, c, colour));
    }
  }
}

// A whole run on the example board drawn live into a file: the bytes it wrote, replayed, show
// the screen the run ended with, and the end puts the colours back and the cursor below it.
TEST(render_frame, a_run_drawn_live_replays_as_its_last_screen) {
  testing::example_board board;
  for (const char* config : {"QORVAL.CFG", "MISSING.CFG"}) {
    SCOPED_TRACE(config);
    const std::string recording = board / (std::string(config) + ".console");
    operator_console oc;
    oc.shown = choose_display(true, "xterm", std::nullopt);
    ASSERT_EQ(0, os::open_for_writing(recording, oc.shown.fd));
    const std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(board.dir.path);
    run({config}, oc);
    std::filesystem::current_path(old);
    finish_display(oc.shown, oc.screen);
    ASSERT_EQ(0, os::close(oc.shown.fd));
    const std::string bytes = testing::read_file(recording);
    const std::string ending = "\x1b[0m\x1b[25;1H\r\n";
    ASSERT_TRUE(bytes.ends_with(ending));
    replayed_terminal t(screen_rows + 5);  // room below the screen, as the terminal tests give it
    t.feed(bytes.substr(0, bytes.size() - ending.size()));
    EXPECT_TRUE(shows_the_model(t, oc.screen, true));
    t.feed(ending);
    EXPECT_EQ(replayed_terminal::own_colour, t.colour);
    EXPECT_EQ(screen_rows + 1, t.row);
  }
}

}  // namespace
}  // namespace qorval
