/*
 * Checks the callers log scan in two ways. Small logs with a known answer are scanned through
 * scan_bytes and their counts, dates, status and progress row are compared with values written out
 * here. Random, very large and very long-lined logs have no written answer, so expect_model_result
 * compares the scan with the line-by-line model instead. Many cases are repeated with different
 * starting buffer sizes and search forms, because the result must depend on neither. Two tests
 * call the scanner directly, to give it a file that cannot be read and to stop it part way.
 */
#include "analysis/scanner.h"

#include <gtest/gtest.h>

#include <random>

#include "analysis/line_rules.h"
#include "analysis/ranking.h"
#include "analysis/scan_helpers.h"
#include "helpers.h"
#include "platform/os.h"
#include "run/progress_line.h"

namespace qorval {
namespace {

using testing::counts;
using testing::counts_of;
using testing::dos_lines;
using testing::header;
using testing::scan_bytes;
using testing::second_line;
using testing::trimmed_row;

TEST(scan_callers_log, counts_the_example_block) {
  auto s = scan_bytes(
      dos_lines({header, "CALLER # 42", second_line("Ann Lee", "12-03-26"), "     Public msg entered at 10:01",
                 "     Non-Public msg entered at 10:02 - Net-Mail - to 1:2/3", "CALLER # 43", second_line("Bob")}));
  ASSERT_EQ(read_status::end_of_file, s.result.status);
  ASSERT_EQ(2u, poster_count(s.table));
  EXPECT_EQ("Ann Lee", name_of(s.table.slots[0]));
  // The public message gives a total of 1. The second line is both private and net-mail, which
  // raises those two counts but adds only 1 to the total, making 2.
  EXPECT_EQ((counts{1, 1, 1, 2}), counts_of(s.table.slots[0]));
  EXPECT_EQ((counts{0, 0, 0, 0}), counts_of(s.table.slots[1]));  // no message, still a slot
  EXPECT_EQ("12-01-26", s.dates.start_date);
  // The end date is the last block's, not the latest one: Ann Lee's 12-03-26 is replaced by Bob's
  // default 12-02-26.
  EXPECT_EQ("12-02-26", s.dates.end_date);
  EXPECT_EQ("    Processing Caller #43", trimmed_row(s.oc.screen, progress_row));
  // The row's text is 25 characters long, 4 spaces and then 21 more, and columns count from 1, so
  // the cursor stands at 26.
  EXPECT_EQ(26, s.oc.screen.column);  // just after the number
}

TEST(scan_callers_log, passes_over_excluded_and_nameless_callers) {
  exclude_list_type excluded{};
  excluded[0] = "Sysop Sam";
  const std::string posted = "     Public msg entered at 10:01";
  // The excluded caller's second line carries a public message marker itself. This catches a scan
  // that counts the second line before it has tested the name.
  auto s = scan_bytes(dos_lines({header,
                                 "CALLER #1",
                                 second_line("Ann"),
                                 posted,
                                 "CALLER #2",
                                 second_line("Sysop Sam") + " Public msg entered at ",
                                 posted,
                                 "CALLER #3",
                                 second_line("sysop sam"),
                                 posted,  // other letter case: counted
                                 "CALLER #4",
                                 "   called at 10:00:00 on 12-04-26 using Node 1",
                                 posted,  // empty name
                                 "CALLER #5",
                                 "no marker here",
                                 posted,
                                 "CALLER #6",
                                 second_line("Ann"),
                                 posted,
                                 posted}),
                      excluded);
  ASSERT_EQ(2u, poster_count(s.table));
  EXPECT_EQ("Ann", name_of(s.table.slots[0]));
  // Block 1 posts one message and block 6 two. The message lines of blocks 2, 4 and 5 must not
  // fall to Ann, the last poster counted before block 2, nor to the poster of block 3.
  EXPECT_EQ(3u, s.table.slots[0].public_count);  // one slot across the excluded blocks
  EXPECT_EQ("sysop sam", name_of(s.table.slots[1]));
  EXPECT_EQ(1u, s.table.slots[1].total_count);
  // For the operator's warnings: every block is seen, and slot 0 and the empty slots 1 to 3
  // each left a caller out.
  EXPECT_EQ(6u, s.result.caller_blocks);
  EXPECT_EQ(0xFu, s.result.matched_exclusions);
}

TEST(scan_callers_log, drops_every_carriage_return) {
  struct poster {
    std::string name;
    counts c;
  };
  struct row {
    std::string what, log;  // the bytes after the header line
    std::vector<poster> posters;
    std::string end_date, progress;
  };
  const std::string bob = "  Bob called at 10:00:00 on 12-03-26 using Node 1";
  // With the carriage return dropped first, the name is 29 n's and XY, 31 characters, and the cut
  // keeps the X as the 30th. If the cut came first, the carriage return would take that place and
  // the X would be lost.
  const std::string cut_name(29, 'n');
  // Each row gives the posters in slot order, the end date and the text after the progress label.
  // An empty end date belongs to a log that ends on a caller line: the new block has already
  // cleared the date of the one before. In the first Ctrl-Z row the second caller comes after the
  // Ctrl-Z and so is neither counted nor shown.
  const row rows[] = {
      {"inside every marker and field",
       "CALL\rER #1\r2\r\n  A\rnn call\red at 10:00:00 on 12-0\r2-26 us\ring Node 1\r\n"
       " Pub\rlic msg entered at \r\n x - Net-\rMail - \r\n\r\rNon-Public msg e\rntered at\r\n",
       {{"Ann", {1, 1, 1, 3}}},
       "12-02-26",
       "#12"},
      {"before the 30-character cut of a name",
       "CALLER #1\r\n  " + cut_name + "\rXY called at 10:00:00 on 12-02-26 using Node 1\r\n",
       {{cut_name + "X", {0, 0, 0, 0}}},
       "12-02-26",
       "#1"},
      {"ending a last line without a line feed",
       "CALLER #1\r\n" + bob + "\r\n Public msg entered at 1\r",
       {{"Bob", {0, 1, 0, 1}}},
       "12-03-26",
       "#1"},
      {"ending a last second line without a line feed",
       "CALLER #1\r\n" + bob + "\r",
       {{"Bob", {0, 0, 0, 0}}},
       "12-03-26",
       "#1"},
      {"ending a last caller number without a line feed",
       "CALLER #1\r\n" + bob + "\r\nCALLER #2\r",
       {{"Bob", {0, 0, 0, 0}}},
       "",
       "#2"},
      {"before a Ctrl-Z",
       "CALLER #1\r\n" + bob + "\r\x1A\r\nCALLER #2\r\n" + bob + "\r\n",
       {{"Bob", {0, 0, 0, 0}}},
       "12-03-26",
       "#1"},
      {"before a Ctrl-Z after a message",
       "CALLER #1\r\n" + bob + "\r\n - Net-Mail - \r\r\x1A - Net-Mail - \r\n",
       {{"Bob", {0, 0, 1, 1}}},
       "12-03-26",
       "#1"},
  };
  for (const row& r : rows) {
    // The first pair fixes the element type for the braced ones after it. Starting at 1 or 7 bytes
    // makes the refills fall inside markers and beside carriage returns. The default capacity is
    // run with all three search forms, so that each also meets these short logs within a single
    // buffer.
    for (auto [capacity, form] : {std::pair{std::size_t{1}, search_form::fastest},
                                  {std::size_t{7}, search_form::sse2},
                                  {std::size_t{64}, search_form::plain},
                                  {default_read_capacity, search_form::fastest},
                                  {default_read_capacity, search_form::sse2},
                                  {default_read_capacity, search_form::plain}}) {
      SCOPED_TRACE(r.what + ", capacity " + std::to_string(capacity));
      auto s = scan_bytes(header + "\r\n" + r.log, {}, capacity, form);
      // Fatal, because the loop below indexes the table by the expected rows.
      ASSERT_EQ(r.posters.size(), poster_count(s.table));
      for (std::size_t i = 0; i < r.posters.size(); ++i) {
        EXPECT_EQ(r.posters[i].name, name_of(s.table.slots[i]));
        EXPECT_EQ(r.posters[i].c, counts_of(s.table.slots[i]));
      }
      EXPECT_EQ(r.end_date, s.dates.end_date);
      EXPECT_EQ(std::string(progress_label) + r.progress, trimmed_row(s.oc.screen, progress_row));
    }
  }
}

TEST(scan_callers_log, a_caller_named_none_is_shown_and_free_slots_are_not) {
  auto s = scan_bytes(dos_lines({header, "CALLER #1", second_line("NONE"), " - Net-Mail - ", "CALLER #2",
                                 second_line("Bo"), " - Net-Mail - ", " - Net-Mail - "}));
  // The ranking has to come first, since select_top_ten reads the table in ranked order. It also
  // fills a table of two posters up to ten slots with free ones, which carry the name NONE as
  // well, so the name alone cannot tell this caller from a free slot.
  rank_posters(s.table);
  top_ten top = select_top_ten(s.table);
  ASSERT_EQ(2u, top.count);
  // Bo has two net-mail messages against one for NONE, so Bo leads although NONE was met first.
  EXPECT_EQ("Bo", name_of(*top.rows[0].poster));
  EXPECT_EQ("NONE", name_of(*top.rows[1].poster));
  EXPECT_EQ(1u, top.rows[1].poster->total_count);
}

TEST(scan_callers_log, reads_long_lines_whole) {
  const std::string padding(300, '.');
  auto s = scan_bytes(dos_lines({header, "CALLER #" + padding + "7", second_line("Ann") + padding,
                                 padding + " Public msg entered at " + padding + " - Net-Mail - ",
                                 padding + "CALLER #8", "  Bob" + std::string(5000, 'x') + " called at "}),
                      {}, 64);
  ASSERT_EQ(2u, poster_count(s.table));
  // The public marker and the net-mail marker stand over 300 bytes apart on one line. They must
  // still be seen as one message, which gives a total of 1 and not 2.
  EXPECT_EQ((counts{0, 1, 1, 1}), counts_of(s.table.slots[0]));
  // Three letters and 27 x's make the 30 characters a name may have.
  EXPECT_EQ("Bob" + std::string(27, 'x'), name_of(s.table.slots[1]));
  // The caller number drops its spaces and is cut to 50 characters.
  EXPECT_EQ("    Processing Caller #8", trimmed_row(s.oc.screen, progress_row));
}

TEST(scan_callers_log, takes_every_distinct_caller) {
  std::vector<std::string> lines{header};
  // Callers 0 to 5999 come three times, as caller 0 does at i = 0, 7000 and 14000. Callers 6000 to
  // 6999 come twice, since 6999 is met at 6999 and 13999 and would next be due at 20999, past the
  // end. Each new name takes the next slot, so slot k holds "Caller k".
  for (int i = 0; i < 20000; ++i) {
    lines.push_back("CALLER #" + std::to_string(i));
    lines.push_back(second_line("Caller " + std::to_string(i % 7000)));
    lines.push_back(" Public msg entered at ");
  }
  auto s = scan_bytes(dos_lines(lines));
  ASSERT_EQ(7000u, poster_count(s.table));
  EXPECT_EQ("Caller 6999", name_of(s.table.slots[6999]));
  EXPECT_EQ(3u, s.table.slots[0].public_count);
  EXPECT_EQ(2u, s.table.slots[6999].public_count);
}

TEST(scan_callers_log, a_read_error_is_a_failure) {
  if (!testing::linux_devices_reachable()) GTEST_SKIP() << "needs /proc/self/mem";
  os::file_handle fd = os::no_file;
  // Opening this file succeeds, but a read at its start fails because no memory is mapped at
  // address 0. The error therefore comes from the read, and it must not be reported as the end of
  // the file.
  ASSERT_EQ(0, os::open_for_reading("/proc/self/mem", fd));
  text_reader in = make_text_reader(fd, 4096);
  poster_table table;
  log_dates dates;
  scan_result r = scan_callers_log(in, {}, table, dates, {});
  EXPECT_EQ(0, os::close(fd));
  EXPECT_EQ(read_status::failed, r.status);
}

// The scan tells its caller after each block, with the progress row up to date, and stops when told.
TEST(scan_callers_log, reports_each_block_and_stops_when_told) {
  std::vector<std::string> lines{header};
  for (int caller = 1; caller <= 40; ++caller)
    lines.insert(lines.end(), {"CALLER #" + std::to_string(caller), second_line("A"), "     Public msg entered at 1"});
  for (int stop_at : {0, 3}) {  // 0: never stop
    SCOPED_TRACE(stop_at);
    testing::log_file file(dos_lines(lines));
    ASSERT_NE(os::no_file, file.fd);
    text_reader in = make_text_reader(file.fd, 256);
    poster_table table;
    log_dates dates;
    console screen;
    int calls = 0;
    std::vector<std::string> rows;
    testing::drawn_progress drawn{screen, [&] {
                                    rows.push_back(trimmed_row(screen, progress_row));
                                    // The row is saved before the answer is given, so the report
                                    // that stops the scan is recorded too. `calls` is at least 1
                                    // here and never equals a stop_at of 0, so that run always
                                    // goes on.
                                    return ++calls != stop_at;
                                  }};
    scan_result r = scan_callers_log(in, {}, table, dates, drawn.progress());
    EXPECT_EQ(0, os::close(file.fd));
    if (stop_at == 0) {
      EXPECT_EQ(read_status::end_of_file, r.status);
      // The forty blocks hold more than 3,400 bytes, over thirteen times the starting buffer.
      EXPECT_GT(calls, 4);  // the log is several blocks of 256 bytes
      EXPECT_EQ(40u, table.slots[0].public_count);
    } else {
      EXPECT_EQ(read_status::stopped, r.status);
      // Equal, not merely at least: once told to stop, the scan must not report again.
      EXPECT_EQ(stop_at, calls);
      EXPECT_LT(table.slots[0].public_count, 40u);
    }
    ASSERT_FALSE(rows.empty());
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ("", rows.front());  // told before the first read: the header line is not read yet
    EXPECT_EQ(0u, rows[1].find("    Processing Caller #")) << rows[1];
  }
}

// Logs made of marker pieces, carriage returns, Ctrl-Z and line ends in random order, so that every
// marker, line end and carriage return falls at every place of a buffer refill.
std::string random_log(std::mt19937& random) {
  // Some pieces are only parts of markers. "CALLER" followed by " #" joins into a whole marker,
  // while "R #" or "ntered" alone looks like the end of one. The line feed is listed four times so
  // that, with "\r\n", 5 of the 31 pieces end a line; with fewer, most markers would run together
  // on a few long lines.
  static const std::vector<std::string> pieces = {"CALLER #",
                                                  "CALLER",
                                                  " #",
                                                  " called at ",
                                                  " using Node ",
                                                  "Non-Public msg entered at",
                                                  "Private Message entered in Conference ",
                                                  " Public msg entered at ",
                                                  "Public Message entered in Conference ",
                                                  " - Net-Mail - ",
                                                  "-M",
                                                  "R #",
                                                  "ntered",
                                                  "\r",
                                                  "\r\n",
                                                  "\n",
                                                  "\n",
                                                  "\n",
                                                  "\n",
                                                  "  Ann",
                                                  "Bob",
                                                  " ",
                                                  "12-01-26",
                                                  "x",
                                                  "\x1A",
                                                  ">>> This callers log was started at ",
                                                  " on ",
                                                  "NONE",
                                                  "\x1b",
                                                  "|",
                                                  "\t"};
  std::string log;
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::size_t length = std::uniform_int_distribution<std::size_t>(0, 400)(random);
  for (std::size_t i = 0; i < length; ++i) {
    const std::string& piece = pieces[pick(random)];
    // A Ctrl-Z ends the text, so whatever follows it goes untested. Keeping one in eight makes it
    // about 1 pick in 248, which leaves most logs without any, as a log has at most 400 picks.
    if (piece == "\x1A" && random() % 8 != 0) continue;  // mostly logs without a Ctrl-Z
    log += piece;
  }
  return log;
}

// The scan of `log` gives the table and dates of the line-by-line model.
void expect_model_result(const std::string& log, const exclude_list_type& excluded, std::size_t capacity,
                         search_form form) {
  const testing::model_outcome expected = testing::scan_line_by_line(log, excluded);
  auto s = scan_bytes(log, excluded, capacity, form);
  // Stops here on a difference in size, because the loop indexes both tables. A fatal assertion
  // only leaves this function, so a caller that loops has to test for failure itself.
  ASSERT_EQ(expected.slots.size(), poster_count(s.table));
  for (std::size_t i = 0; i < expected.slots.size(); ++i) {
    EXPECT_EQ(name_of(expected.slots[i]), name_of(s.table.slots[i]));
    EXPECT_EQ(counts_of(expected.slots[i]), counts_of(s.table.slots[i]));
  }
  EXPECT_EQ(expected.dates.start_date, s.dates.start_date);
  EXPECT_EQ(expected.dates.end_date, s.dates.end_date);
  EXPECT_EQ(expected.caller_blocks, s.result.caller_blocks);
  EXPECT_EQ(expected.matched_exclusions, s.result.matched_exclusions);
}

TEST(scan_callers_log, gives_the_line_by_line_result_at_every_buffer_size_in_every_form) {
  // The seed is fixed, so a failing round comes back on the next run with the same standard
  // library.
  std::mt19937 random(20261222);
  exclude_list_type excluded{};
  excluded[0] = "  Ann";
  for (int round = 0; round < 400; ++round) {
    const std::string log = random_log(random);
    // The model does not depend on these values: it reads through its own buffer, which starts at
    // 7 bytes, and uses no search form. A difference in only some of these cases therefore points
    // at the refills or at one search form.
    for (auto [capacity, form] : {std::pair{1u, search_form::fastest},
                                  {3u, search_form::fastest},
                                  {64u, search_form::fastest},
                                  {65536u, search_form::fastest},
                                  {3u, search_form::sse2},
                                  {65536u, search_form::sse2},
                                  {3u, search_form::plain},
                                  {65536u, search_form::plain}}) {
      SCOPED_TRACE("round " + std::to_string(round) + ", capacity " + std::to_string(capacity) +
                   (form == search_form::plain  ? ", plain search"
                    : form == search_form::sse2 ? ", SSE2 search"
                                                : ""));
      expect_model_result(log, excluded, capacity, form);
      // One broken rule would fail in most of the 3,200 scans, so the test ends at the first bad
      // one, and the trace names its round, capacity and form.
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// Past a few thousand posters a block's counts go into the table only after the scan has passed
// it; the table is still the model's, up to the last block, which ends with the log.
TEST(scan_callers_log, gives_the_line_by_line_result_once_the_table_is_large) {
  std::mt19937 random(20261225);
  // About nine blocks in ten draw one of 6,000 names, some 10,800 draws, which leaves around 5,000
  // different posters. That is enough for the table to pass the size this test is about.
  std::uniform_int_distribution<int> caller(0, 5999), kind(0, 9);
  const std::string messages[] = {" Public msg entered at 1",
                                  "Non-Public msg entered at 2 - Net-Mail - x",
                                  "Private Message entered in Conference 3",
                                  " - Net-Mail - ",
                                  "Public Message entered in Conference 4 - Net-Mail - y",
                                  "Read 4 messages"};
  std::vector<std::string> lines{header};
  for (int block = 0; block < 12000; ++block) {
    // The kind sets both the name and the number of messages. Kind 8 is the excluded Ann with no
    // message lines, kind 9 has the carriage return in its name and one message, and the others
    // have k % 4, from none to three. "Cal\rler 12" must land in the same slot as "Caller 12".
    const int k = kind(random);
    lines.push_back("CALLER #" + std::to_string(block));
    // A stray carriage return in the name: the line is copied before it is read.
    lines.push_back(k == 9 ? second_line("Cal\rler " + std::to_string(caller(random)))
                           : second_line(k == 8 ? "Ann" : "Caller " + std::to_string(caller(random))));
    // The starting message moves on with the block number. Block 5 with three messages takes
    // entries 5, 0 and 1: a line that counts nothing, a public message and a private net-mail.
    for (int m = 0; m < k % 4; ++m) lines.push_back(messages[(block + m) % std::size(messages)]);
  }
  const std::string log = dos_lines(lines) + " Public msg entered at 9";  // no line end
  exclude_list_type excluded{};
  excluded[0] = "Ann";
  // At 64 bytes a block does not fit in the starting buffer, so its counts are gathered across
  // refills.
  for (std::size_t capacity : {std::size_t{64}, default_read_capacity}) {
    SCOPED_TRACE("capacity " + std::to_string(capacity));
    expect_model_result(log, excluded, capacity, search_form::fastest);
  }
}

// Lines longer than the part of a buffer searched at once: markers at both ends of a message
// line, a caller line and a carriage return far from the line's start, a long second line.
TEST(scan_callers_log, gives_the_line_by_line_result_on_lines_longer_than_a_search) {
  // 307,200 bytes, more than four and a half times the smaller capacity below.
  const std::string filler(300 * 1024, 'x');
  // Ann calls twice and must keep one slot. Her second line gives a public message, the next line
  // a private net-mail and the last line a net-mail, so she ends with 1 private, 1 public, 2
  // net-mail and a total of 3. The marker of caller 2 is split by a carriage return and starts
  // more than 600,000 bytes into its line; if it were missed, Bob's public message would be
  // counted for Ann.
  const std::string log =
      dos_lines({header, filler + "CALLER # 1", second_line("Ann") + filler + " Public msg entered at 1",
                 " - Net-Mail - " + filler + "Non-Public msg entered at 2", filler + "\r" + filler + "CALL\rER # 2",
                 "  Bob called at 1 " + filler + " using Node 2", "Public Message entered in Conference 3 " + filler,
                 filler, "CALLER # 3", second_line("Ann"), filler + " - Net-Mail - "});
  for (std::size_t capacity : {std::size_t{65536}, default_read_capacity}) {
    SCOPED_TRACE("capacity " + std::to_string(capacity));
    expect_model_result(log, {}, capacity, search_form::fastest);
  }
}

}  // namespace
}  // namespace qorval
