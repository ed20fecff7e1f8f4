// End to end: the built qorval on small boards in a temporary directory.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "helpers.h"

namespace qorval {
namespace {

using testing::dos_lines;
using testing::file_exists;
using testing::read_file;
using testing::run_qorval;
using testing::same_bytes;
using testing::small_board;
using testing::temp_dir;
using testing::write_file;

// The folder is empty and no argument is given, so the run falls back on the name QORVAL.CFG and
// does not find it. The version is shown all the same.
TEST(qorval, without_a_configuration_file_says_so_and_fails) {
  temp_dir dir;
  auto r = run_qorval(dir.path, {});
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.output.find("Error Opening QORVAL.CFG file for Input ...... Aborting!"));
  EXPECT_NE(std::string::npos, r.output.find("Version 1.50"));
}

// For a bulletin NONE means "leave it out", but without a log there is nothing to count, so the
// status is 1 although no error is printed. No ANSI or ASCII file may appear either.
TEST(qorval, a_log_path_of_none_ends_the_run_without_a_message) {
  small_board b({"Board", "NONE", "A.ANS", "A.ASC", "A.RIP", "NONE"});
  auto r = run_qorval(b.dir.path, {});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(std::string::npos, r.output.find("Error"));
  EXPECT_FALSE(file_exists(b / "A.ANS"));
  EXPECT_FALSE(file_exists(b / "A.ASC"));
}

TEST(qorval, a_bulletin_that_cannot_be_opened_stops_the_run_there) {
  // The folder "missing" does not exist, so the ASCII bulletin cannot be created. It is the middle
  // one of the three, which leaves one bulletin before the failure and one after it to check.
  small_board b({"Board", "CALLERS.LOG", "A.ANS", "missing/A.ASC", "A.RIP", "NONE"});
  write_file(b / "A.ANS", testing::yesterdays_text);
  // The extra line end makes this file differ from A.ANS, so a mix-up of the two would show.
  write_file(b / "A.RIP", testing::yesterdays_text + "\r\n");
  const std::string log_before = read_file(b / "CALLERS.LOG");
  auto r = run_qorval(b.dir.path, {"QORVAL.CFG"});
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.output.find("Error Opening missing/A.ASC file for Output ...... Aborting!"));
  EXPECT_EQ(testing::yesterdays_text, read_file(b / "A.ANS"));           // opened before the failing one: kept
  EXPECT_EQ(testing::yesterdays_text + "\r\n", read_file(b / "A.RIP"));  // after it: untouched
  EXPECT_TRUE(same_bytes(log_before, read_file(b / "CALLERS.LOG")));
}

TEST(qorval, a_bulletin_naming_the_log_or_an_earlier_bulletin_fails) {
  // "./CALLERS.LOG" is spelled differently from the log's own line, so comparing the paths as text
  // would miss it. The other two are the ANSI bulletin named one line earlier and the
  // configuration itself.
  for (std::string clash : {"./CALLERS.LOG", "A.ANS", "QORVAL.CFG"}) {
    SCOPED_TRACE(clash);
    small_board b({"Board", "CALLERS.LOG", "A.ANS", clash, "NONE", "NONE"});
    const std::string log_before = read_file(b / "CALLERS.LOG");
    const std::string config_before = read_file(b / "QORVAL.CFG");
    auto r = run_qorval(b.dir.path, {});
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.output.find("Error Opening " + clash + " file for Output"));
    EXPECT_TRUE(same_bytes(log_before, read_file(b / "CALLERS.LOG")));
    EXPECT_TRUE(same_bytes(config_before, read_file(b / "QORVAL.CFG")));
  }
}

// Unlike a log path of NONE, this is a success: the log is still read, as the progress line shows,
// and there is just nothing to write.
TEST(qorval, with_every_bulletin_none_scans_and_succeeds) {
  small_board b({"Board", "CALLERS.LOG", "NONE", "NONE", "NONE", "NONE"});
  auto r = run_qorval(b.dir.path, {});
  EXPECT_EQ(0, r.status);
  EXPECT_NE(std::string::npos, r.output.find("    Processing Caller #1\n"));
}

// A bulletin another program holds for a moment (a caller reading it) is waited for, on the
// system's own clock, and replaced once given back; the wait is told. (A wait to its end is tried
// in-process, on the test seam's clock.)
TEST(qorval, a_bulletin_held_by_another_program_for_a_moment_is_replaced_once_given_back) {
  for (testing::hold_mode mode : {testing::hold_mode::reading, testing::hold_mode::writing}) {
    SCOPED_TRACE(mode == testing::hold_mode::reading ? "held for reading" : "held for writing");
    small_board b({"Board", "CALLERS.LOG", "NONE", "A.ASC", "NONE", "NONE"});
    write_file(b / "A.ASC", testing::yesterdays_text);
    auto holder = std::make_unique<testing::file_holder>(b / "A.ASC", mode);
    ASSERT_TRUE(holder->held());
    // Long enough that the run, started under an emulator on a busy machine too, waits over a
    // second.
    std::thread let_go([&holder] {
      std::this_thread::sleep_for(std::chrono::milliseconds(3000));
      holder.reset();
    });
    const testing::program_result r = run_qorval(b.dir.path, {});
    let_go.join();
    EXPECT_EQ(0, r.status) << r.output;
    EXPECT_NE(std::string::npos, read_file(b / "A.ASC").find("Ann Lee"));
    EXPECT_NE(std::string::npos, r.output.find("qorval: warning: ASCII bulletin \"A.ASC\" (configuration line 4, in " +
                                               b.dir.path + "): another program held it locked; the run waited "))
        << r.output;
  }
}

// On POSIX a directory can be opened for reading and fails only at the first read, yet the message
// asked for here is the one for opening.
TEST(qorval, a_directory_as_the_log_cannot_be_opened) {
  small_board b({"Board", ".", "NONE", "NONE", "NONE", "NONE"});
  auto r = run_qorval(b.dir.path, {});
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.output.find("Error Opening . file for Input ...... Aborting!"));
}

TEST(qorval, writes_all_three_bulletins_of_the_example_board) {
  testing::example_board b;
  auto r = run_qorval(b.dir.path, {});
  // Stops the test with the run's output, since comparing bulletins after a failed run would only
  // add noise.
  ASSERT_EQ(0, r.status) << r.output;
  for (const char* name : testing::example_bulletins) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(same_bytes(testing::golden_bulletin(name), read_file(b / name)));
  }
}

// A bulletin whose new text is longer than the file-size limit the run is given cannot be written:
// the run still writes the others whole, then fails naming it, and it keeps yesterday's text. The
// limit is a file of the test's own, not a full device every program on the machine shares.
TEST(qorval, a_bulletin_that_cannot_be_written_fails_the_run_after_the_others_are_complete) {
#ifdef _WIN32
  GTEST_SKIP() << "a file-size limit is given through a POSIX shell";
#else
  const std::string log = dos_lines({">>> This callers log was started at 00:00:01 on 12-01-26", "CALLER #1",
                                     "  Ann called at 10:00:00 on 12-02-26 using Node 1", " - Net-Mail - "});
  // The texts without a limit: the ASCII one is the shortest, the ANSI one the longest.
  small_board reference({"Board", "CALLERS.LOG", "A.ANS", "A.ASC", "A.RIP", "NONE"}, log);
  ASSERT_EQ(0, run_qorval(reference.dir.path, {}).status);
  const auto length = [&reference](const char* name) { return read_file(reference / name).size(); };
  ASSERT_LT(length("A.ASC"), length("A.RIP"));
  ASSERT_LT(length("A.RIP"), length("A.ANS"));
  struct row {
    std::vector<std::string> paths;  // ANSI, ASCII, RIP
    std::size_t limit;               // the longest text that still fits
    std::string failing;
  };
  const row rows[] = {
      {{"A.ANS", "A.ASC", "A.RIP"}, length("A.RIP"), "A.ANS"},  // the first fails, those after it are written
      {{"NONE", "A.ASC", "A.RIP"}, length("A.ASC"), "A.RIP"},   // the last fails, after the one before it
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.failing);
    small_board b({"Board", "CALLERS.LOG", r.paths[0], r.paths[1], r.paths[2], "NONE"}, log);
    write_file(b / r.failing, testing::yesterdays_text);
    const testing::split_result result =
        testing::run_qorval_split(b.dir.path, {}, "", "prlimit --fsize=" + std::to_string(r.limit));
    EXPECT_EQ(1, result.status);
    EXPECT_NE(std::string::npos, result.out.find("Error Writing " + r.failing + " file for Output ...... Aborting!"))
        << result.out;
    EXPECT_TRUE(result.err.ends_with(": File too large\n")) << result.err;
    EXPECT_EQ(testing::yesterdays_text, read_file(b / r.failing));
    for (const std::string& path : r.paths) {
      if (path == "NONE" || path == r.failing) continue;
      SCOPED_TRACE(path);
      EXPECT_TRUE(same_bytes(read_file(reference / path), read_file(b / path)));  // complete
    }
  }
#endif
}

TEST(qorval, a_read_error_on_the_log_fails_the_run_and_writes_no_bulletin) {
  if (!testing::linux_devices_reachable()) GTEST_SKIP() << "needs /proc/self/mem";
  // This file opens normally, but a read from its start fails because nothing is mapped at address
  // 0. That gives a read error without a failure to open.
  const std::string memory = testing::linux_device("/proc/self/mem");
  temp_dir dir;
  write_file(dir / "QORVAL.CFG", dos_lines({"Board", memory, "NONE", "A.ASC", "NONE", "NONE"}));
  auto r = run_qorval(dir.path, {});
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.output.find("Error Reading " + memory + " file for Input ...... Aborting!"));
  // The very first read failed: the progress line was never begun.
  EXPECT_EQ(std::string::npos, r.output.find("Processing Caller")) << r.output;
  // A count from a log that could not be read would look like a real table, so not a byte of one
  // may reach the bulletin.
  EXPECT_EQ("", read_file(dir / "A.ASC"));
}

}  // namespace
}  // namespace qorval
