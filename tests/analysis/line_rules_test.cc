// The line rules as the scanner applies them: the seven message tests, the header's and a
// block's dates, and a caller's name.
#include "analysis/line_rules.h"

#include <gtest/gtest.h>

#include "analysis/scan_helpers.h"
#include "helpers.h"

namespace qorval {
namespace {

using testing::counts;
using testing::counts_of;
using testing::dos_lines;
using testing::header;
using testing::scan_bytes;
using testing::second_line;

// The scanner and the tests' model each apply the seven tests to a line of a counted block.
TEST(line_rules, applies_the_seven_tests) {
  struct row {
    std::string line;
    counts effect;
  };
  const row rows[] = {
      {"x Non-Public msg entered at 1", {1, 0, 0, 1}},
      {"x Non-Public msg entered at 1 - Net-Mail - y", {1, 0, 1, 1}},
      {"x Public msg entered at 1", {0, 1, 0, 1}},
      {"x Public msg entered at 1 - Net-Mail - y", {0, 1, 1, 1}},
      {"Private Message entered in Conference 2", {1, 0, 0, 1}},
      {"Private Message entered in Conference 2 - Net-Mail - y", {1, 0, 1, 1}},  // net-mail once in the total
      {"Public Message entered in Conference 2", {0, 1, 0, 1}},
      {"Public Message entered in Conference 2 - Net-Mail - y", {0, 1, 1, 1}},
      {" - Net-Mail - ", {0, 0, 1, 1}},
      {"Non-Public msg entered at", {1, 0, 0, 1}},  // no " Public msg entered at " inside it
      {"Public msg entered at 1", {0, 0, 0, 0}},    // lacks the leading space
      {"public message entered in conference 1", {0, 0, 0, 0}},
      {"-Net-Mail-", {0, 0, 0, 0}},
      {"Private Message entered in Conference 1 Public Message entered in Conference 2", {1, 1, 0, 2}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.line);
    poster_record p;
    testing::count_messages(r.line, p);
    EXPECT_EQ(r.effect, counts_of(p));
    auto s = scan_bytes(dos_lines({header, "CALLER #1", second_line("A"), r.line}));
    ASSERT_EQ(1u, poster_count(s.table));
    EXPECT_EQ(r.effect, counts_of(s.table.slots[0]));
  }
}

TEST(line_rules, takes_the_start_date_from_the_header_or_the_first_block) {
  struct row {
    std::vector<std::string> lines;
    std::string start_date, end_date;
    std::size_t posters;
  };
  const row rows[] = {
      {{header, "CALLER #1", second_line("A", "12-09-26")}, "12-01-26", "12-09-26", 1},
      {{">>> This callers log was started at noon", "CALLER #1", second_line("A", "12-09-26")},
       "12-09-26",
       "12-09-26",
       1},
      {{"no header here", "CALLER #1", second_line("A", "12-09-26")}, "12-09-26", "12-09-26", 1},
      // A first line holding "CALLER #" starts no block: its caller is lost.
      {{"CALLER #1", second_line("A", "12-08-26"), "CALLER #2", second_line("B", "12-09-26")},
       "12-09-26",
       "12-09-26",
       1},
      {{header + " on 99-99-99"}, "12-01-26", "", 0},
      {{}, "", "", 0},
      {{header, "CALLER #1", "  A called at 10:00 on 12-02-26"}, "12-01-26", "", 1},  // no " using Node ": no date
      {{header, "CALLER #1", "  A called at 10:00:00 on 12-0 using Node 1"}, "12-01-26", "12-0 usi", 1},
      {{header, "CALLER #1", "  A called at 10:00:00 on 12"}, "12-01-26", "", 1},
      // The header rule: both markers, anywhere and in either order, in the first line only.
      {{"Rotated on 11-30-26 >>> This callers log was started at 00:00:01", "CALLER #1", second_line("A", "12-09-26")},
       "11-30-26",
       "12-09-26",
       1},
      {{"x" + header + "x", "CALLER #1", second_line("A", "12-09-26")}, "12-01-26", "12-09-26", 1},
      {{"Log rotated at 00:00:01 on 11-30-26", "CALLER #1", second_line("A", "12-09-26")}, "12-09-26", "12-09-26", 1},
      {{"Rotated on 11-30-26 >>> This callers log was started at", "CALLER #1", second_line("A", "12-09-26")},
       "12-09-26",
       "12-09-26",
       1},  // the marker's last space is missing
      {{">>> this callers log was started at 00:00:01 on 12-01-26", "CALLER #1", second_line("A", "12-09-26")},
       "12-09-26",
       "12-09-26",
       1},
      {{">>> This callers log was started at 00:00:01 on12-01-26", "CALLER #1", second_line("A", "12-09-26")},
       "12-09-26",
       "12-09-26",
       1},
      {{"", header, "CALLER #1", second_line("A", "12-09-26")}, "12-09-26", "12-09-26", 1},
      {{"\r", "CALLER #1", second_line("A", "12-09-26")}, "12-09-26", "12-09-26", 1},
      {{"no header here", header, "CALLER #1", second_line("A", "12-09-26")}, "12-09-26", "12-09-26", 1},
      {{">>> This callers log was started at 00:00:01 on 12-1", "CALLER #1", second_line("A", "12-09-26")},
       "12-1",
       "12-09-26",
       1},
      // Carriage returns in the first line are dropped before its markers are looked for.
      {{">>> This callers log was st\rarted at 00:00:01 o\rn 12-0\r1-26\r", "CALLER #1", second_line("A", "12-09-26")},
       "12-01-26",
       "12-09-26",
       1},
      {{header + "\r"}, "12-01-26", "", 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.lines.empty() ? "empty log" : r.lines.front() + " ... " + r.lines.back());
    for (std::size_t capacity : {std::size_t{3}, default_read_capacity}) {
      auto s = scan_bytes(dos_lines(r.lines), {}, capacity);
      EXPECT_EQ(r.start_date, s.dates.start_date);
      EXPECT_EQ(r.end_date, s.dates.end_date);
      EXPECT_EQ(r.posters, poster_count(s.table));
    }
  }
}

TEST(line_rules, tells_names_apart_by_every_byte_and_cuts_them_at_30) {
  const std::string long_name(35, 'L');
  auto s = scan_bytes(dos_lines({header, "CALLER #1", second_line("Ann"), "CALLER #2", second_line("ann"), "CALLER #3",
                                 second_line("Ann "), "CALLER #4", second_line(long_name), "CALLER #5",
                                 second_line(long_name.substr(0, 30)), "CALLER #6", second_line("NONE")}));
  ASSERT_EQ(5u, poster_count(s.table));
  EXPECT_EQ("Ann ", name_of(s.table.slots[2]));
  EXPECT_EQ(std::string(30, 'L'), name_of(s.table.slots[3]));
  EXPECT_EQ("NONE", name_of(s.table.slots[4]));  // a caller named NONE is an ordinary poster
}

}  // namespace
}  // namespace qorval
