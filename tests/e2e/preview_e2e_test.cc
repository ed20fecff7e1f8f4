// End to end: a check ends its standard output with the rows a run would write, and --show draws
// a bulletin in UTF-8, its colours left out where standard output is no terminal.
#include <gtest/gtest.h>

#include <filesystem>

#include "bulletin/show.h"
#include "helpers.h"

namespace qorval {
namespace {

using testing::dos_lines;
using testing::example_board;
using testing::example_bulletins;
using testing::golden_bulletin;
using testing::program_result;
using testing::run_qorval;
using testing::temp_dir;
using testing::write_file;

constexpr std::string_view heading = "Rank\tUser Name\tPrivate\tPublic\tNet-Mail\tTotal\n";

// Standard error comes after standard output in the output: each expected text ends it.
TEST(preview, a_check_ends_its_standard_output_with_the_rows_a_run_would_write) {
  const std::string replace_all =
      "qorval: check: nothing written; a run would replace \"TOPTEN.ANS\", \"TOPTEN.ASC\" and \"TOPTEN.RIP\"\n";
  const std::string example_rows =
      "1\tAnn Lee\t11\t25\t11\t36\n"
      "2\tCarol Diaz\t7\t17\t6\t24\n"
      "3\tEve Quinn\t11\t12\t8\t23\n"
      "4\tJack Reed\t10\t9\t2\t19\n"
      "5\tBob Marsh\t6\t11\t5\t17\n"
      "6\tIvy North\t3\t13\t4\t16\n"
      "7\tDan Ortega\t6\t9\t6\t15\n"
      "8\tGina Park\t7\t6\t3\t13\n"
      "9\tHal Stone\t3\t4\t1\t7\n"
      "10\tFrank Hale\t1\t5\t1\t6\n";
  struct row {
    const char* what;
    std::vector<std::string> arguments;
    std::string log;     // empty: the example board's
    std::string ending;  // what the output ends with; empty: no rows at all
    int status;
  };
  const row rows[] = {
      {"the example board",
       {"--check"},
       "",
       "Processing Caller #95\n" + std::string(heading) + example_rows + replace_all,
       0},
      {"a caller's name in code page 437, with a control byte",
       {"QORVAL.CFG", "--check"},
       dos_lines({">>> This callers log was started at 00:00:01 on 12-01-26", "CALLER # 1",
                  "  J\x81rgen\x01 called at 10:00:00 on 12-02-26 using Node 1", "     Public msg entered at 10:01"}),
       std::string(heading) + "1\tJ\xC3\xBCrgen?\t0\t1\t0\t1\n" + replace_all,
       0},
      {"a log without a caller: the heading alone",
       {"--check"},
       dos_lines({">>> This callers log was started at 00:00:01 on 12-01-26"}),
       std::string(heading) + replace_all,
       0},
      {"a check that fails", {"--check", "NO.CFG"}, "", "", 1},
      {"a run", {}, "", "", 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    example_board b;
    if (!r.log.empty()) write_file(b / "CALLERS.LOG", r.log);
    const program_result got = run_qorval(b.dir.path, r.arguments);
    EXPECT_EQ(r.status, got.status);
    if (r.ending.empty())
      EXPECT_EQ(std::string::npos, got.output.find(heading)) << got.output;
    else
      EXPECT_TRUE(got.output.ends_with(r.ending)) << got.output;
  }
}

// What the unit that makes a shown bulletin gives for `bytes`, without colours.
std::string shown_without_colours(std::string_view bytes) {
  show_state s;
  std::string out;
  show_bytes(s, bytes, out);
  end_show(s, out);
  return out;
}

// Into a pipe, every form is shown without its colours and all of it, blocks after blocks up
// to a Ctrl-Z; nothing goes to standard error.
TEST(preview, show_draws_each_bulletin_in_utf8_without_colours_into_a_pipe) {
  temp_dir dir;
  for (const char* name : example_bulletins) {
    SCOPED_TRACE(name);
    write_file(dir / name, golden_bulletin(name));
    const program_result got = run_qorval(dir.path, {"--show", name});
    EXPECT_EQ(0, got.status);
    EXPECT_EQ(shown_without_colours(golden_bulletin(name)), got.output);
    EXPECT_EQ(std::string::npos, got.output.find('\x1b'));
  }
  std::string top = "  ┌";
  for (int i = 0; i < 74; ++i) top += "─";
  EXPECT_TRUE(run_qorval(dir.path, {"--show", "TOPTEN.ASC"}).output.starts_with(top + "┐\n"));

  std::string large;
  while (large.size() < 300 * 1024) large += golden_bulletin("TOPTEN.ANS") + "\r\n";
  write_file(dir / "LARGE.ANS", large + "\x1a" + "after the end\r\n");
  const program_result got = run_qorval(dir.path, {"--show", "LARGE.ANS"});
  EXPECT_EQ(0, got.status);
  EXPECT_TRUE(got.output == shown_without_colours(large)) << got.output.size();
  EXPECT_EQ(std::string::npos, got.output.find("after the end"));
}

}  // namespace
}  // namespace qorval
