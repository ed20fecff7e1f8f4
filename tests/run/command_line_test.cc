// What the command line asks for, and the texts it prints for the two requests.
#include "run/command_line.h"

#include <gtest/gtest.h>

#include "platform/os.h"

namespace qorval {
namespace {

// Matching is exact and case-sensitive, and position counts: "--help" and "--version" must stand
// alone, "--show" must come first of exactly two arguments, while "--check" counts in any place
// unless that "--show" form takes it as its file name. What fits none of these is a run.
TEST(read_command_line, asks_for_a_text_or_a_file_shown_only_for_exactly_help_version_or_show_and_a_file) {
  struct row {
    std::vector<std::string> arguments;
    command_request request;
  };
  const row rows[] = {
      {{}, command_request::run},
      {{"QORVAL.CFG"}, command_request::run},
      {{"--help"}, command_request::help},
      {{"--version"}, command_request::version},
      {{"--HELP"}, command_request::run},
      {{"./--help"}, command_request::run},
      {{"-h"}, command_request::run},
      {{"--help", "more"}, command_request::run},  // the configuration path, the rest ignored
      {{"QORVAL.CFG", "--version"}, command_request::run},
      {{"--check"}, command_request::check},
      {{"--check", "QORVAL.CFG"}, command_request::check},
      {{"QORVAL.CFG", "--check"}, command_request::check},  // never a live run
      {{"./--check"}, command_request::run},
      {{"--CHECK"}, command_request::run},
      {{"--show", "TOPTEN.ASC"}, command_request::show},
      {{"--show", "--check"}, command_request::show},  // shows a file of that name, writing nothing
      {{"--show"}, command_request::run},              // the configuration path
      {{"--show", "TOPTEN.ASC", "more"}, command_request::run},
      {{"TOPTEN.ASC", "--show"}, command_request::run},
      {{"--check", "--show"}, command_request::check},
      {{"./--show", "TOPTEN.ASC"}, command_request::run},
  };
  for (const row& r : rows) {
    // The empty row has no arguments[0] to read, so it gets a label of its own. Rows that start
    // with the same argument share a trace.
    SCOPED_TRACE(r.arguments.empty() ? std::string("no argument") : r.arguments[0]);
    EXPECT_EQ(r.request, read_command_line(r.arguments));
  }
}

// Since "--check" may stand before or after the path, taking it out must keep the rest in order,
// so that a check gets the same list as the run it stands for.
TEST(run_arguments, are_the_arguments_without_the_check_option) {
  EXPECT_EQ(std::vector<std::string>{"QORVAL.CFG"}, run_arguments({"--check", "QORVAL.CFG"}));
  EXPECT_EQ(std::vector<std::string>({"QORVAL.CFG", "more"}), run_arguments({"QORVAL.CFG", "--check", "more"}));
  // Nothing is left, the same list as for a run without arguments.
  EXPECT_EQ(std::vector<std::string>{}, run_arguments({"--check"}));
}

TEST(command_text, gives_the_usage_and_the_version_with_their_line_ends) {
  const std::string usage = command_text(command_request::help);
  // Position 0 means the text starts with these lines, not just that it holds them.
  EXPECT_EQ(0u, usage.find("Usage: qorval [configuration-file]\n       qorval --check [configuration-file]\n"
                           "       qorval --show bulletin-file\n       qorval --help | --version\n"));
  // The two spaces in front tell the option's own entry from the usage lines above, where one
  // space precedes "--check".
  EXPECT_NE(std::string::npos, usage.find("  --check "));
  EXPECT_NE(std::string::npos, usage.find("  --show "));
  EXPECT_NE(std::string::npos, usage.find("./--help"));
  // The manual's place: the manual page, or on Windows, which has none, the README.txt of the ZIP.
  EXPECT_TRUE(usage.ends_with(os::running_on() == os::system_family::windows
                                  ? "\n\nThe manual: README.txt, beside qorval.exe\n"
                                  : "\n\nThe manual: man qorval\n"))
      << usage;
  EXPECT_EQ('\n', usage.back());
  EXPECT_EQ(std::string::npos, usage.find('\r'));
  // The literals are joined at compile time, so QORVAL_VERSION has to be a string literal.
  EXPECT_EQ("qorval " QORVAL_VERSION "\n", command_text(command_request::version));
  EXPECT_EQ("", command_text(command_request::run));
}

}  // namespace
}  // namespace qorval
