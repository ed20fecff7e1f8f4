#include "analysis/parallel_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "analysis/scan_helpers.h"
#include "case_parts.h"
#include "fault_hook.h"
#include "helpers.h"
#include "platform/os.h"

namespace qorval {
namespace {

using testing::log_file;
using testing::scan_bytes;
using testing::scoped_fault_hook;

struct split_outcome {
  poster_table table;
  log_dates dates;
  scan_result result;
  console screen;
};

void scan_split(split_outcome& out, const log_file& file, std::uint64_t size, const split_scan_options& options,
                const exclude_list_type& exclude_list = {}, std::function<bool()> after_block = {}) {
  testing::drawn_progress drawn{out.screen, std::move(after_block)};
  out.result = scan_callers_log_split(file.fd, size, exclude_list, out.table, out.dates, drawn.progress(), options);
  drawn.finish(out.result);
}

split_outcome scan_split(const std::string& log, const split_scan_options& options,
                         const exclude_list_type& exclude_list = {}, std::function<bool()> after_block = {}) {
  log_file file(log);
  split_outcome out;
  scan_split(out, file, log.size(), options, exclude_list, std::move(after_block));
  return out;
}

// Table for table, date for date, cell for cell.
void expect_same_as_one_pass(const std::string& log, const split_scan_options& options,
                             const exclude_list_type& exclude_list = {}) {
  const testing::scan_outcome serial = scan_bytes(log, exclude_list);
  const split_outcome split = scan_split(log, options, exclude_list);
  ASSERT_EQ(serial.result.status, split.result.status);
  ASSERT_EQ(serial.result.caller_blocks, split.result.caller_blocks);
  ASSERT_EQ(serial.result.matched_exclusions, split.result.matched_exclusions);
  ASSERT_EQ(poster_count(serial.table), poster_count(split.table));
  for (std::size_t slot = 0; slot < poster_count(serial.table); ++slot) {
    const poster_record &a = serial.table.slots[slot], &b = split.table.slots[slot];
    SCOPED_TRACE("slot " + std::to_string(slot));
    ASSERT_EQ(name_of(a), name_of(b));
    ASSERT_EQ(a.private_count, b.private_count);
    ASSERT_EQ(a.public_count, b.public_count);
    ASSERT_EQ(a.netmail_count, b.netmail_count);
    ASSERT_EQ(a.total_count, b.total_count);
  }
  ASSERT_EQ(serial.dates.start_date, split.dates.start_date);
  ASSERT_EQ(serial.dates.start_date_known, split.dates.start_date_known);
  ASSERT_EQ(serial.dates.end_date, split.dates.end_date);
  for (int row = 1; row <= screen_rows; ++row) ASSERT_EQ(row_text(serial.oc.screen, row), row_text(split.screen, row));
  ASSERT_EQ(serial.oc.screen.column, split.screen.column);
  ASSERT_EQ(serial.oc.screen.row, split.screen.row);
}

// A log made of marker pieces, line ends, stray carriage returns and the odd Ctrl-Z, so that
// every rule meets every other at every place a boundary can fall.
std::string random_log(std::mt19937& random, std::size_t pieces) {
  static const char* const piece[] = {"CALLER #",
                                      " 1 2",
                                      "#9",
                                      "\r\n",
                                      "\r\n",
                                      "\r\n",
                                      "\n",
                                      "\r",
                                      "CALLER # 7\r\n",
                                      "CALLER #\r\nCALLER #\r\n",
                                      "CALL\rER # 5\r\n",
                                      "  Ann Lee called at 10:00:00 on 01-02-24 using Node 1\r\n",
                                      "  Bob called at 11:00:00 on 01-03-24 using Node 2\r\n",
                                      "Eve called at x using Node ",
                                      " called at ",
                                      " using Node ",
                                      "  Zed   called at 12:00:00 on 01-04-24 using Node 3\r\n",
                                      " Public msg entered at ",
                                      "Non-Public msg entered at",
                                      " - Net-Mail - ",
                                      "Private Message entered in Conference ",
                                      "Public Message entered in Conference ",
                                      " Pub\rlic msg entered at ",
                                      "Message",
                                      "entered",
                                      "R #",
                                      "-M",
                                      "nt   d",
                                      ">>> This callers log was started at 00:00:01 on 01-01-24",
                                      " on ",
                                      "Carol",
                                      "xxxxxxxxxxxxxxxx"};
  std::uniform_int_distribution<std::size_t> pick(0, std::size(piece) - 1);
  std::uniform_int_distribution<int> percent(0, 999);
  std::string log;
  if (percent(random) < 700) log = ">>> This callers log was started at 00:00:01 on 01-01-24\r\n";
  for (std::size_t i = 0; i < pieces; ++i) {
    log += piece[pick(random)];
    if (percent(random) == 0) log += ctrl_z;
  }
  return log;
}

// Each round starts some 160 threads: under the emulator a part has four rounds.
constexpr std::size_t random_rounds = 150;
class random_logs : public testing::case_part_test {};

TEST_P(random_logs, give_the_one_pass_result) {
  std::mt19937 random(12);
  const exclude_list_type exclude{"Bob", "Zed  "};
  std::uniform_int_distribution<std::size_t> pieces(0, 400);
  for (std::size_t round = 0; round < random_rounds; ++round) {
    // Every part makes every round's log, so a round has the same log whichever part scans it.
    const std::string log = random_log(random, pieces(random));
    if (!GetParam().holds(round)) continue;
    // Ranges of their own for each worker, and more ranges than workers.
    for (auto [workers, ranges] :
         {std::pair{1u, 0u}, {2u, 0u}, {3u, 0u}, {5u, 0u}, {7u, 0u}, {8u, 0u}, {2u, 5u}, {3u, 11u}}) {
      for (std::size_t capacity : {std::size_t{7}, std::size_t{100}, default_read_capacity}) {
        SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(workers) + " workers, " +
                     std::to_string(ranges) + " ranges, capacity " + std::to_string(capacity));
        ASSERT_NO_FATAL_FAILURE(expect_same_as_one_pass(log,
                                                        {.workers = workers, .capacity = capacity, .ranges = ranges},
                                                        round % 2 ? exclude : exclude_list_type{}));
      }
    }
  }
}
INSTANTIATE_TEST_SUITE_P(parallel_scan, random_logs, ::testing::ValuesIn(testing::case_parts(random_rounds, 4)),
                         testing::case_part_name);

// One log holding each case, split once and twice at every byte, so a caller line, a carriage
// return, a Ctrl-Z and a block's second line each meet a range's first byte.
std::vector<std::string> boundary_logs() {
  return {
      testing::dos_lines({">>> This callers log was started at 00:00:01 on 01-01-24", "CALLER # 1",
                          "  Ann Lee called at 10:00:00 on 01-02-24 using Node 1", "     Public msg entered at 10:01",
                          "CALLER # 2", "CALLER # 3", "CALLER # 4", "  Bob called at 10:00:00 on 01-03-24 using Node 1",
                          "     Non-Public msg entered at 10:02 - Net-Mail - to 1:2/3", "CALL\rER # 5",
                          "  Ann Lee called at 10:00:00 on 01-04-24 using Node 2",
                          "Private Message entered in Conference 3 - Net-Mail - x", "CALLER # 6",
                          "  Carol called at 10:00:00 on 01-05-24 using Node 2\r\r",
                          " Public msg entered at 1\rCALLER # 7", "Public Message entered in Conference 1"}) +
          std::string(1, ctrl_z) + "CALLER # 8\r\n  Late called at x\r\n",
      // No caller line at all, and no header: the start date stays unknown.
      "Public Message entered in Conference 1\r\n - Net-Mail - \r\nCALL\r\n",
      // The first line holds the marker; the second line of its block too.
      "CALLER # 1\r\nCALLER # 2\r\n  Dan called at 10:00:00 on 01-02-24 using Node 1\r\nCALLER # 3\r\n"
      "CALLER # 4\r\n  Eve called at 10:00:00 on 01-02-24 using Node 1\r\n - Net-Mail - \r\nCALLER # 5",
  };
}

std::size_t boundaries() {
  std::size_t count = 0;
  for (const std::string& log : boundary_logs()) count += log.size() - 1;
  return count;
}

// Each boundary starts some eight threads: under the emulator a part has 80 boundaries.
class a_boundary_at_every_byte : public testing::case_part_test {};

TEST_P(a_boundary_at_every_byte, gives_the_one_pass_result) {
  const exclude_list_type exclude{"Bob"};
  std::size_t boundary = 0;
  for (const std::string& log : boundary_logs()) {
    for (std::uint64_t b = 1; b < log.size(); ++b) {
      if (!GetParam().holds(boundary++)) continue;
      SCOPED_TRACE("boundary at " + std::to_string(b));
      ASSERT_NO_FATAL_FAILURE(expect_same_as_one_pass(log, {.workers = 2, .capacity = 16, .begins = {0, b}}, exclude));
      ASSERT_NO_FATAL_FAILURE(expect_same_as_one_pass(log, {.workers = 3, .begins = {0, b, b + 9}}));
    }
  }
}
INSTANTIATE_TEST_SUITE_P(parallel_scan, a_boundary_at_every_byte,
                         ::testing::ValuesIn(testing::case_parts(boundaries(), 80)), testing::case_part_name);

// Four workers take sixteen ranges between them, each worker its first range before any has
// finished one; callers are first met in every range. The workers' tables are merged in parts
// side by side, and their slots put in log order: the table is the one-pass table, also when a
// part's thread cannot be started and the part is merged on the calling thread.
TEST(parallel_scan, workers_taking_many_ranges_give_the_one_pass_table) {
  std::string log = ">>> This callers log was started at 00:00:01 on 01-01-24\r\n";
  for (int i = 1; i <= 4000; ++i)
    log += "CALLER # " + std::to_string(i) + "\r\n  Caller " + std::to_string(i * 7919 % (i / 50 + 3)) + "-" +
           std::to_string(i / 250) + " called at 10:00:00 on 01-02-24 using Node 1\r\n" +
           (i % 3 ? "     Public msg entered at 10:01\r\n" : " - Net-Mail - \r\n");
  for (const bool merge_threads : {true, false}) {
    SCOPED_TRACE(merge_threads ? "merges side by side" : "no thread for a merge");
    std::mutex guard;
    std::set<std::thread::id> reading;
    std::condition_variable all_reading;
    std::atomic<int> starts = 0, merge_starts = 0;
    const scoped_fault_hook hook([&](const os::seam_call& c) {
      if (c.what == os::call::start_thread && ++starts > 4) {
        ++merge_starts;
        if (!merge_threads) return os::fault{.error = EAGAIN};
      }
      if (c.what == os::call::read_at) {  // each worker waits in its first read for the others
        std::unique_lock hold(guard);
        reading.insert(std::this_thread::get_id());
        all_reading.notify_all();
        all_reading.wait_for(hold, std::chrono::seconds(5), [&] { return reading.size() >= 4; });
      }
      return os::fault{};
    });
    ASSERT_NO_FATAL_FAILURE(expect_same_as_one_pass(log, {.workers = 4, .capacity = 4096, .ranges = 16}));
    EXPECT_EQ(4u, reading.size());
    EXPECT_EQ(3, merge_starts.load());  // a thread for each part of the merge but the first
  }
}

TEST(scan_workers, one_for_a_small_log_or_a_stream_else_each_processor_up_to_eight) {
  EXPECT_EQ(1u, scan_workers(true, split_threshold - 1, 8));
  EXPECT_EQ(1u, scan_workers(false, split_threshold * 4, 8));
  EXPECT_EQ(4u, scan_workers(true, split_threshold, 4));
  EXPECT_EQ(8u, scan_workers(true, split_threshold, 64));
  EXPECT_EQ(1u, scan_workers(true, split_threshold, 1));
}

TEST(split_ranges, one_a_worker_at_least_then_4_mib_each_up_to_sixteen_a_worker) {
  constexpr std::uint64_t mib = std::uint64_t{1} << 20;
  EXPECT_EQ(8u, split_ranges(split_threshold, 8));  // 4 ranges of 4 MiB would leave workers idle
  EXPECT_EQ(25u, split_ranges(100 * mib, 8));
  EXPECT_EQ(128u, split_ranges(1024 * mib, 8));
  EXPECT_EQ(32u, split_ranges(1024 * mib, 2));
  EXPECT_EQ(128u, split_ranges(std::uint64_t{5} << 40, 8));  // a 5 TiB log, counted in 64 bits
}

// Even ranges of a log past 4 GiB begin past 2^32 where they should; a tiny log keeps only the
// ranges that have a byte of their own.
TEST(range_begins, splits_a_log_of_5_gib_evenly_in_64_bits) {
  constexpr std::uint64_t gib = std::uint64_t{1} << 30;
  EXPECT_EQ((std::vector<std::uint64_t>{0, 1280 << 20, 2560u << 20, std::uint64_t{3840} << 20}),
            range_begins(5 * gib, 4));
  const std::vector<std::uint64_t> eight = range_begins(5 * gib, 8);
  ASSERT_EQ(8u, eight.size());
  EXPECT_EQ(std::uint64_t{4480} << 20, eight[7]);  // 4.375 GiB
  EXPECT_EQ((std::vector<std::uint64_t>{0, 1, 2}), range_begins(3, 8));
  EXPECT_EQ((std::vector<std::uint64_t>{0}), range_begins(5 * gib, 1));
}

std::string blocks(int count, const std::string& name) {
  std::string log = ">>> This callers log was started at 00:00:01 on 01-01-24\r\n";
  for (int i = 1; i <= count; ++i)
    log += "CALLER # " + std::to_string(i) + "\r\n  " + name + " called at 10:00:00 on 01-02-24 using Node 1\r\n" +
           "     Public msg entered at 10:01\r\n     Downloaded a file\r\n";
  return log;
}

// Sums modulo 2^16 and 2^32 do not depend on where the ranges split them.
TEST(parallel_scan, counts_wrap_as_the_one_pass_counts_do) {
  std::string log = blocks(1, "Ann Lee");
  for (int block = 0; block < 7; ++block) {
    log += "CALLER # x\r\n  Ann Lee called at 10:00:00 on 01-02-24 using Node 1\r\n";
    for (int i = 0; i < 10000; ++i) log += "Non-Public msg entered at 1\r\n";
  }
  const split_outcome split = scan_split(log, {.workers = 5});
  ASSERT_EQ(1u, poster_count(split.table));
  EXPECT_EQ(static_cast<std::uint16_t>(70000), split.table.slots[0].private_count);
  EXPECT_EQ(70001u, split.table.slots[0].total_count);
  expect_same_as_one_pass(log, {.workers = 5});
}

// A read that fails in a later range is the log's read error; one past the end a Ctrl-Z sets is
// never made by the one-pass scan, so it fails nothing.
TEST(parallel_scan, a_failed_read_in_a_later_range_fails_the_scan_unless_a_ctrl_z_comes_first) {
  const std::string log = blocks(400, "Ann Lee");
  // The last of four ranges fails at once, long before the first reaches a Ctrl-Z.
  const std::uint64_t fault = log.size() * 3 / 4 - 1;
  const scoped_fault_hook faulty([fault](const os::seam_call& c) {
    if (c.what != os::call::read_at) return os::fault{};
    if (c.offset >= fault) return os::fault{.error = EIO};
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    return os::fault{.partial = fault - c.offset};
  });
  const split_outcome failed = scan_split(log, {.workers = 4, .capacity = 512});
  EXPECT_EQ(read_status::failed, failed.result.status);
  EXPECT_EQ(EIO, failed.result.os_error);

  std::string cut = log;
  cut[log.size() / 3] = ctrl_z;
  const testing::scan_outcome serial = scan_bytes(cut);
  const split_outcome ended = scan_split(cut, {.workers = 4, .capacity = 512});
  EXPECT_EQ(read_status::end_of_file, ended.result.status);
  ASSERT_EQ(1u, poster_count(ended.table));
  EXPECT_EQ(serial.table.slots[0].total_count, ended.table.slots[0].total_count);
}

// A range past the Ctrl-Z may count some of its blocks before its read fails: with the range
// that holds the Ctrl-Z found last, those blocks count no more than the others past it.
TEST(parallel_scan, blocks_past_a_ctrl_z_count_nothing_when_a_read_past_it_fails) {
  std::string log = blocks(400, "Ann Lee");
  const std::uint64_t fault = log.size() * 3 / 4 - 1;
  log[log.size() / 3] = ctrl_z;  // in the second of four ranges, whose worker starts late
  std::atomic<bool> late = false;
  const scoped_fault_hook faulty([fault, &late](const os::seam_call& c) {
    if (c.what != os::call::read_at) return os::fault{};
    if (c.lane == 2 && !late.exchange(true)) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (c.offset >= fault) return os::fault{.error = EIO};
    return os::fault{.partial = fault - c.offset};
  });
  const split_outcome ended = scan_split(log, {.workers = 4, .capacity = 512});
  EXPECT_EQ(read_status::end_of_file, ended.result.status);
  const testing::scan_outcome serial = scan_bytes(log);
  ASSERT_EQ(1u, poster_count(ended.table));
  EXPECT_EQ(serial.table.slots[0].total_count, ended.table.slots[0].total_count);
}

// The board appends while the log is scanned: what was there when the scan began all counts.
TEST(parallel_scan, a_log_appended_to_while_scanned_counts_what_was_there) {
  const std::string log = blocks(300, "Ann Lee");
  log_file file(log);
  std::ofstream appender(file.dir / "log", std::ios::binary | std::ios::app);  // as the board appends
  std::atomic<bool> appended = false;
  const std::string late = "CALLER # 301\r\n  Late Comer called at 10:00:00 on 01-09-24 using Node 1\r\n";
  const scoped_fault_hook appending([&](const os::seam_call& c) {
    if (c.what == os::call::read_at && !appended.exchange(true)) {
      EXPECT_TRUE(static_cast<bool>(appender.write(late.data(), static_cast<std::streamsize>(late.size())).flush()));
    }
    return os::fault{};
  });
  split_outcome out;
  scan_split(out, file, log.size(), {.workers = 3, .capacity = 256});
  ASSERT_EQ(read_status::end_of_file, out.result.status);
  ASSERT_LE(1u, poster_count(out.table));
  EXPECT_EQ("Ann Lee", name_of(out.table.slots[0]));
  EXPECT_EQ(300u, out.table.slots[0].total_count);
  if (poster_count(out.table) > 1) {
    EXPECT_EQ("Late Comer", name_of(out.table.slots[1]));
  }
}

// The progress line runs on the calling thread; returning false there stops every worker: each
// makes at most the one read it had begun. The workers wait for the stop after their first 40
// reads, so it comes while they run however late the threads are woken.
TEST(parallel_scan, an_interrupt_stops_every_worker) {
  const std::string log = blocks(4000, "Ann Lee");  // about 400 KB, read 1 KB at a time: some 500 reads
  constexpr unsigned workers = 4;
  constexpr int reads_before_stop = 40;
  std::atomic<bool> stopping = false;
  std::atomic<int> reads = 0, reads_after_stop = 0;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  const scoped_fault_hook slow([&](const os::seam_call& c) {
    if (c.what != os::call::read_at) return os::fault{};
    if (stopping) {
      ++reads_after_stop;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } else if (++reads > reads_before_stop) {
      while (!stopping && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return os::fault{};
  });
  const split_outcome out = scan_split(log, {.workers = workers, .capacity = 1024}, {}, [&] {
    if (reads < reads_before_stop) return true;
    stopping = true;
    return false;
  });
  EXPECT_EQ(read_status::stopped, out.result.status);
  EXPECT_LE(reads_after_stop.load(), static_cast<int>(workers));
}

// While the workers run, the progress line shows a caller number they have passed.
TEST(parallel_scan, the_progress_line_shows_a_number_the_scan_has_passed) {
  const std::string log = blocks(2000, "Ann Lee");
  std::vector<std::string> seen;
  log_file file(log);
  const scoped_fault_hook slow([](const os::seam_call& c) {
    if (c.what == os::call::read_at) std::this_thread::sleep_for(std::chrono::microseconds(300));
    return os::fault{};
  });
  split_outcome out;
  scan_split(out, file, log.size(), {.workers = 3, .capacity = 1024}, {}, [&] {
    seen.push_back(row_text(out.screen, progress_row));
    return true;
  });
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ("    Processing Caller ", seen.front().substr(0, 22));
  // Some row seen before the end shows a number, and every number shown is one the log holds.
  bool some_number = false;
  for (std::size_t i = 0; i + 1 < seen.size(); ++i) {
    if (seen[i][22] != '#') continue;
    some_number = true;
    const int number = std::stoi(seen[i].substr(23));
    EXPECT_TRUE(number >= 1 && number <= 2000) << seen[i];
  }
  EXPECT_TRUE(some_number);
  EXPECT_EQ("    Processing Caller #2000", row_text(out.screen, progress_row).substr(0, 27));
}

// Row 13 shows the caller number furthest into the log that a worker has passed, so it never
// goes back, at every worker count. The first range's worker is held back until a number from
// the last range is shown, which only the number furthest into the log can be.
TEST(parallel_scan, the_progress_line_shows_the_number_furthest_into_the_log_and_never_goes_back) {
  constexpr int callers = 2000;
  const std::string log = blocks(callers, "Ann Lee");
  log_file file(log);
  for (unsigned workers : {2u, 3u, 5u, 8u}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    const int in_last_range = callers * static_cast<int>(workers - 1) / static_cast<int>(workers) + 10;
    std::atomic<bool> last_range_shown = false;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    const scoped_fault_hook hook([&](const os::seam_call& c) {
      if (c.what != os::call::read_at) return os::fault{};
      if (c.lane == 1)
        while (!last_range_shown && std::chrono::steady_clock::now() < give_up)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
      else
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      return os::fault{};
    });
    std::vector<int> shown;
    split_outcome out;
    scan_split(out, file, log.size(), {.workers = workers, .capacity = 1024}, {}, [&] {
      const std::string row = row_text(out.screen, progress_row);
      if (row[22] == '#') shown.push_back(std::stoi(row.substr(23)));
      if (!shown.empty() && shown.back() >= in_last_range) last_range_shown = true;
      return true;
    });
    EXPECT_EQ(read_status::end_of_file, out.result.status);
    EXPECT_TRUE(last_range_shown);
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << ::testing::PrintToString(shown);
    EXPECT_EQ("    Processing Caller #" + std::to_string(callers), testing::trimmed_row(out.screen, progress_row));
  }
}

// A later range's worker may pass a block that lies past a Ctrl-Z in an earlier range: its number
// may be shown while the workers run, but the line ends as the one-pass scan leaves it.
TEST(parallel_scan, a_number_passed_past_the_end_of_the_log_does_not_stay_on_the_progress_line) {
  const std::string head =
      ">>> This callers log was started at 00:00:01 on 01-01-24\r\nx\r\n" + std::string(1, ctrl_z) + "\r\n";
  const std::string log = head + "y\r\nCALLER # 77\r\n  Ann called at 10:00:00 on 01-02-24 using Node 1\r\n";
  // The first range's worker (lane 1) waits until the second's number has been shown.
  std::atomic<bool> number_shown = false;
  const scoped_fault_hook hook([&](const os::seam_call& c) {
    if (c.lane == 1)
      for (int wait = 0; wait < 2000 && !number_shown; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return os::fault{};
  });
  log_file file(log);
  split_outcome out;
  scan_split(out, file, log.size(), {.workers = 2, .begins = {0, head.size()}}, {}, [&] {
    if (row_text(out.screen, progress_row).find("#77") != std::string::npos) number_shown = true;
    return true;
  });
  EXPECT_TRUE(number_shown);
  EXPECT_EQ(read_status::end_of_file, out.result.status);
  EXPECT_EQ(row_text(scan_bytes(log).oc.screen, progress_row), row_text(out.screen, progress_row));
  EXPECT_EQ("    Processing Caller", testing::trimmed_row(out.screen, progress_row));
}

// When a worker cannot be started the run's scan falls back to the one pass, read by position
// from the log's start: a worker that was started has read at offsets, which moves the file's
// position on Windows, and its reads are not counted twice or left out.
TEST(scan_log, a_worker_that_cannot_be_started_gives_the_one_pass_result_from_the_logs_start) {
  if (os::usable_processors() < 2) GTEST_SKIP() << "one processor: the log is never split";
  const std::string log = blocks(130000, "Ann Lee");  // above the size that is split
  ASSERT_GE(log.size(), split_threshold);
  const testing::scan_outcome serial = scan_bytes(log);
  std::atomic<int> first_worker_reads = 0;
  int starts = 0;
  const scoped_fault_hook no_second_thread([&](const os::seam_call& c) {
    // The worker gets no handle of its own, so it reads at offsets through the log's.
    if (c.what == os::call::open_for_reading && c.lane == 1) return os::fault{.error = EMFILE};
    if (c.what == os::call::read_at && c.lane == 1) ++first_worker_reads;
    if (c.what != os::call::start_thread || ++starts != 2) return os::fault{};
    // The first worker has read by then: its second read is asked for once its first is done.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (first_worker_reads < 2 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return os::fault{.error = EAGAIN};
  });
  log_file file(log);
  text_reader reader = make_text_reader(file.fd);
  split_outcome out;
  testing::drawn_progress drawn{out.screen};
  out.result = scan_log(reader, {}, out.table, out.dates, drawn.progress());
  EXPECT_EQ(2, starts);
  EXPECT_LE(2, first_worker_reads.load());
  ASSERT_EQ(read_status::end_of_file, out.result.status);
  EXPECT_EQ(serial.result.caller_blocks, out.result.caller_blocks);
  ASSERT_EQ(1u, poster_count(out.table));
  EXPECT_EQ(testing::counts_of(serial.table.slots[0]), testing::counts_of(out.table.slots[0]));
  EXPECT_EQ(serial.dates.end_date, out.dates.end_date);
}

}  // namespace
}  // namespace qorval
