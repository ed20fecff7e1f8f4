// The run sequence in-process: what the console shows.
#include "run/run.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <filesystem>
#include <memory>
#include <vector>

#include "fault_hook.h"
#include "helpers.h"

namespace qorval {
namespace {

using testing::trimmed_row;

// Runs with the working directory set to `dir`, so the default configuration name is looked
// up there.
int run_in(const std::string& dir, const std::vector<std::string>& arguments, operator_console& oc) {
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  int status = run(arguments, oc);
  std::filesystem::current_path(old);
  return status;
}

TEST(run, shows_the_banner_in_its_colours_and_the_default_name_error) {
  testing::temp_dir dir;
  operator_console oc;
  EXPECT_EQ(1, run_in(dir.path, {}, oc));
  const console& c = oc.screen;
  EXPECT_EQ(std::string(28, ' ') + "Quennelworks Presents!", trimmed_row(c, 1));
  EXPECT_EQ(std::string(17, ' ') + "QORVAL, Bulletin Creator for Spitfire BBS's", trimmed_row(c, 2));
  EXPECT_EQ(std::string(17, ' ') + std::string(43, '-'), trimmed_row(c, 3));
  EXPECT_EQ(std::string(33, ' ') + "Version 1.50", trimmed_row(c, 4));
  EXPECT_EQ(12, cell_at(c, 29, 1).colour);
  // 56 columns wide, from column 12 to column 67, in light blue, with two bells.
  EXPECT_EQ(std::string(11, ' ') + "Error Opening QORVAL.CFG file for Input ...... Aborting!", trimmed_row(c, 7));
  EXPECT_EQ(67u, trimmed_row(c, 7).size());
  EXPECT_EQ(9, cell_at(c, 12, 7).colour);
  EXPECT_EQ(2, c.bells);
  EXPECT_EQ(68, c.column);
}

TEST(run, places_long_messages_from_column_one_and_wraps_them) {
  testing::temp_dir dir;
  struct row {
    std::size_t path_length;
    std::string row_7_start;
    std::string row_8;
  };
  // Path and word 38 long or more: the column is 1 or less and the message starts at column 1.
  const std::string path33(33, 'p');
  const std::string path60(60, 'q');
  const row rows[] = {
      {33, "Error Opening " + path33 + " file for Input", ""},
      {60, "Error Opening " + path60 + " file", "for Input ...... Aborting!"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.path_length);
    operator_console oc;
    EXPECT_EQ(1, run_in(dir.path, {std::string(r.path_length, r.path_length == 33 ? 'p' : 'q'), "ignored"}, oc));
    EXPECT_EQ(0u, trimmed_row(oc.screen, 7).find(r.row_7_start));
    EXPECT_EQ(r.row_8, trimmed_row(oc.screen, 8));
  }
}

// A bulletin this process may write but not read (its read-write open denied, so it is opened
// write-only) cannot be told to be a bulletin: the run is refused there, and writes nothing.
TEST(run, refuses_a_bulletin_it_may_not_read) {
  testing::example_board b;
  int writing_opens = 0;
  testing::scoped_fault_hook deny([&writing_opens](const os::seam_call& c) {
    // The first open of the ANSI bulletin tries to make it, which is there; the second opens it
    // read-write.
    const bool denied = c.what == os::call::open_for_writing && c.path == "TOPTEN.ANS" && ++writing_opens == 2;
    return os::fault{.error = denied ? EACCES : 0};
  });
  operator_console oc;
  run_report report;
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(b.dir.path);
  EXPECT_EQ(1, run({}, oc, report));
  std::filesystem::current_path(old);
  ASSERT_TRUE(report.failure);
  EXPECT_EQ(failure_cause::unreadable_bulletin, report.failure->cause);
  EXPECT_EQ(file_role::ansi_bulletin, report.failure->role);
  EXPECT_EQ(std::string(11, ' ') + "Error Opening TOPTEN.ANS file for Output ...... Aborting!",
            trimmed_row(oc.screen, 7));
  for (const char* name : testing::example_bulletins)
    EXPECT_EQ(testing::yesterdays_text, testing::read_file(b / name)) << name;
}

// A bulletin another program holds locked is waited for, on the seam's clock, which moves at
// once: given back within 30 seconds it is replaced, with a warning of the wait; held for the
// whole wait the run fails as before, every bulletin as it was; an interrupt ends the wait at once.
TEST(run, waits_for_a_bulletin_another_program_holds) {
  constexpr std::int64_t never = -1;
  struct row {
    const char* what;
    const char* held;            // the bulletin held
    std::int64_t given_back_ms;  // when the holder lets go, or never
    bool interrupted = false;    // an interrupt comes at the first pause
    int status;
  };
  const row rows[] = {
      {"the plain bulletin, for two seconds", "TOPTEN.ASC", 2000, false, 0},
      {"the RIP bulletin, for 29.9 seconds", "TOPTEN.RIP", 29900, false, 0},
      {"the RIP bulletin, for longer than the wait", "TOPTEN.RIP", never, false, 1},
      {"the ANSI bulletin, and an interrupt comes", "TOPTEN.ANS", never, true, 1},
  };
  for (const row& r : rows) {
    for (testing::hold_mode mode : {testing::hold_mode::reading, testing::hold_mode::writing}) {
      SCOPED_TRACE(std::string(r.what) + (mode == testing::hold_mode::reading ? ", for reading" : ", for writing"));
      testing::example_board b;
      auto holder = std::make_unique<testing::file_holder>(b / r.held, mode);
      ASSERT_TRUE(holder->held());
      int pauses = 0;
      std::int64_t clock_at_end = 0;
      operator_console oc;
      run_report report;
      int status = 0;
      {
        testing::scoped_fault_hook hook([&](const os::seam_call& c) {
          if (c.what != os::call::pause) return os::fault{};
          ++pauses;
          if (r.given_back_ms != never && os::clock_ms() >= r.given_back_ms) holder.reset();
          return os::fault{.interrupt = r.interrupted ? os::interrupt_signal : 0};
        });
        const std::filesystem::path old = std::filesystem::current_path();
        std::filesystem::current_path(b.dir.path);
        status = run({}, oc, report);
        std::filesystem::current_path(old);
        clock_at_end = os::clock_ms();
      }
      holder.reset();
      EXPECT_EQ(r.status, status);
      for (const char* name : testing::example_bulletins)
        EXPECT_EQ(status == 0 ? testing::golden_bulletin(name) : testing::yesterdays_text, testing::read_file(b / name))
            << name;
      if (r.interrupted) {
        EXPECT_EQ(1, pauses);
        EXPECT_FALSE(report.failure);  // an interrupted run names no file
        continue;
      }
      const std::int64_t waited = r.given_back_ms == never ? 30000 : r.given_back_ms;
      EXPECT_GE(clock_at_end, waited);
      EXPECT_LT(clock_at_end, waited + 200);
      ASSERT_EQ(1u, report.warnings.size());
      const std::string line = warning_line(report.warnings[0]);
      EXPECT_NE(std::string::npos, line.find(std::string(r.held) + "\" (configuration line ")) << line;
      EXPECT_NE(std::string::npos, line.find(": another program held it locked; the run waited ")) << line;
      if (status == 1) {
        ASSERT_TRUE(report.failure);
        EXPECT_TRUE(failure_line(*report.failure)
                        .ends_with(": Resource temporarily unavailable: another program "
                                   "holds it locked"))
            << failure_line(*report.failure);
        EXPECT_EQ(std::string(11, ' ') + "Error Opening " + r.held + " file for Output ...... Aborting!",
                  trimmed_row(oc.screen, 7));
      }
    }
  }
}

// A run reports a bulletin written only once it is on the disk: each is synced after its last
// write and its cut, before it is closed.
TEST(run, syncs_each_bulletin_after_its_last_write) {
  testing::example_board b;
  struct made {
    os::call what;
    os::file_handle file;
  };
  std::vector<made> calls;
  operator_console oc;
  run_report report;
  int status = 1;
  {
    testing::scoped_fault_hook record([&calls](const os::seam_call& c) {
      calls.push_back({c.what, c.file});
      return os::fault{};
    });
    const std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(b.dir.path);
    status = run({}, oc, report);
    std::filesystem::current_path(old);
  }
  ASSERT_EQ(0, status);
  int synced = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].what != os::call::set_length) continue;
    // after a bulletin's cut: no more writes to it, and a sync before its close
    bool sync_seen = false;
    for (std::size_t j = i + 1; j < calls.size() && calls[j].file == calls[i].file; ++j) {
      if (calls[j].what == os::call::close) break;
      EXPECT_NE(os::call::write_at, calls[j].what);
      sync_seen = sync_seen || calls[j].what == os::call::sync_file;
    }
    EXPECT_TRUE(sync_seen) << "call " << i;
    synced += sync_seen;
  }
  EXPECT_EQ(3, synced);
}

// A check that ends well keeps the rows a run would write; one that fails, or is interrupted even
// as it closes its last file, keeps none, so none reach standard output.
TEST(run, a_check_keeps_the_rows_a_run_would_write_only_when_it_ends_well) {
  struct row {
    const char* what;
    std::string log_path;  // configuration line 2
    bool interrupted;      // at the check's last close, after all a run does before it writes
    int status;
    std::size_t rows;
  };
  const row rows[] = {
      {"the example board", "CALLERS.LOG", false, 0, 10},
      {"a log that cannot be opened", "NO.LOG", false, 1, 0},
      {"an interrupt at the last close", "CALLERS.LOG", true, 0, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    testing::example_board b;
    std::vector<std::string> config = testing::split_lines(testing::example_file("QORVAL.CFG"), "\r\n");
    config[1] = r.log_path;
    testing::write_file(b / "QORVAL.CFG", testing::dos_lines(config));
    const std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(b.dir.path);
    std::uint64_t last_close = 0;
    {
      testing::scoped_fault_hook count([&last_close](const os::seam_call& c) {
        if (c.what == os::call::close) last_close = c.number;
        return os::fault{};
      });
      operator_console oc;
      (void)run({"--check"}, oc);
    }
    operator_console oc;
    run_report report;
    int status = -1;
    {
      testing::scoped_fault_hook interrupt([&](const os::seam_call& c) {
        return os::fault{.interrupt = r.interrupted && c.number == last_close ? os::interrupt_signal : 0};
      });
      status = run({"--check"}, oc, report);
    }
    std::filesystem::current_path(old);
    EXPECT_EQ(r.status, status);
    ASSERT_TRUE(report.check);
    EXPECT_EQ(r.interrupted, report.check->interrupted);
    ASSERT_EQ(r.rows, report.check->rows.size());
    if (r.rows == 0) continue;
    EXPECT_EQ("Ann Lee", name_of(report.check->rows.front()));
    EXPECT_EQ(36u, report.check->rows.front().total_count);
    EXPECT_EQ("Frank Hale", name_of(report.check->rows.back()));
    EXPECT_EQ(6u, report.check->rows.back().total_count);
  }
}

#ifndef _WIN32
// A check only looks at a FIFO bulletin: opening it for writing and closing it would give a
// reader waiting there an empty read.
TEST(run, a_check_never_opens_a_fifo_bulletin) {
  testing::example_board b;
  std::filesystem::remove(b / "TOPTEN.RIP");
  ASSERT_EQ(0, ::mkfifo((b / "TOPTEN.RIP").c_str(), 0600));
  const int reader = ::open((b / "TOPTEN.RIP").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  int opens = 0;
  operator_console oc;
  run_report report;
  int status = 1;
  {
    testing::scoped_fault_hook count([&opens](const os::seam_call& c) {
      if (c.what == os::call::open_for_writing && c.path.ends_with("TOPTEN.RIP")) ++opens;
      return os::fault{};
    });
    const std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(b.dir.path);
    status = run({"--check"}, oc, report);
    std::filesystem::current_path(old);
  }
  ::close(reader);
  EXPECT_EQ(0, status);
  EXPECT_EQ(0, opens);
  ASSERT_TRUE(report.check);
  EXPECT_EQ((std::vector<std::string>{"TOPTEN.ANS", "TOPTEN.ASC", "TOPTEN.RIP"}), report.check->replaced);
}

// One FIFO named on two bulletin lines is refused by a check as a run refuses it, though the check
// only looks at it.
TEST(run, a_check_refuses_one_fifo_named_on_two_bulletin_lines) {
  testing::example_board b;
  ASSERT_EQ(0, ::mkfifo((b / "BULLETIN.FIFO").c_str(), 0600));
  testing::write_file(b / "QORVAL.CFG", testing::dos_lines({"The Quennel's Retreat BBS", "CALLERS.LOG", "BULLETIN.FIFO",
                                                            "TOPTEN.ASC", "BULLETIN.FIFO", "QORVAL.CLR"}));
  operator_console oc;
  run_report report;
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(b.dir.path);
  const int status = run({"--check"}, oc, report);
  std::filesystem::current_path(old);
  EXPECT_EQ(1, status);
  ASSERT_TRUE(report.check);
  EXPECT_TRUE(report.check->failed);
}
#endif

}  // namespace
}  // namespace qorval
