// How the console is shown, chosen from what the operator's environment says.
#include "platform/terminal.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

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

}  // namespace
}  // namespace qorval
