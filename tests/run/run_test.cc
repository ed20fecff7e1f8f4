// The run sequence in-process: what the console shows.
#include "run/run.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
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

#ifndef _WIN32
// Every file of `folder`, by name, with its bytes.
std::map<std::string, std::string> files_in(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    files[entry.path().filename().string()] = testing::read_file(entry.path().string());
  return files;
}

// All a run leaves behind: its status, standard error and every file of its folder.
struct whole_outcome {
  int status = -1;
  std::string err;
  std::map<std::string, std::string> files;
  std::string row_7;
};

// Runs in `dir`; `as_scan_ends` is called when the run asks the callers log's size on a
// handle it has read the log through, before the question reaches the system, and `each_call`
// sees every call.
whole_outcome run_whole(const testing::temp_dir& dir, const std::function<void()>& as_scan_ends = nullptr,
                        const std::function<void(const os::seam_call&)>& each_call = nullptr) {
  struct stat log_stat {};
  const bool log_there = ::stat((dir / "CALLERS.LOG").c_str(), &log_stat) == 0;
  auto is_log = [&](os::file_handle fd) {
    struct stat st {};
    return log_there && ::fstat(static_cast<int>(fd), &st) == 0 && st.st_ino == log_stat.st_ino &&
           st.st_dev == log_stat.st_dev;
  };
  std::vector<os::file_handle> read_handles;  // the log may be opened more than once
  bool called = false;
  operator_console oc;
  run_report report;
  whole_outcome out;
  {
    testing::scoped_fault_hook at_end([&](const os::seam_call& c) {
      if (each_call) each_call(c);
      if (!as_scan_ends || called || c.file == os::no_file || !is_log(c.file)) return os::fault{};
      const bool read_here = std::find(read_handles.begin(), read_handles.end(), c.file) != read_handles.end();
      if (c.what == os::call::read || c.what == os::call::read_at) read_handles.push_back(c.file);
      if (c.what == os::call::info_of && read_here) {
        called = true;
        as_scan_ends();
      }
      return os::fault{};
    });
    const std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(dir.path);
    out.status = run({}, oc, report);
    std::filesystem::current_path(old);
  }
  EXPECT_EQ(as_scan_ends != nullptr, called);
  out.files = files_in(dir.path);
  out.row_7 = trimmed_row(oc.screen, 7);
  testing::temp_dir err_dir;
  os::file_handle fd = os::no_file;
  EXPECT_EQ(0, os::open_for_writing(err_dir / "stderr", fd));
  write_report(report, fd);
  EXPECT_EQ(0, os::close(fd));
  out.err = testing::read_file(err_dir / "stderr");
  return out;
}

// Each warning beside the input just short of it, which says nothing, and given on every item it
// can name. The whole result is compared: the status, standard error, and every file of the
// folder, the bulletins as a run without the warning's cause writes them.
TEST(run, each_warning_is_given_at_its_trigger_only_and_for_every_item) {
  using lines = std::vector<std::string>;
  struct board_text {
    lines config = testing::split_lines(testing::example_file("QORVAL.CFG"), "\r\n");
    lines scheme = testing::split_lines(testing::example_file("QORVAL.CLR"), "\r\n");
    std::string log = testing::example_file("CALLERS.LOG");
  };
  using edit = std::function<void(board_text&)>;
  struct row {
    const char* what;
    edit make;
    lines stderr_lines;  // "{dir}" stands for the board's folder
    std::function<void(const std::string& log)> as_scan_ends = nullptr;
    edit reference = nullptr;                       // the board whose bulletins the run must give; none: the example's
    std::pair<std::string, std::string> swapped{};  // bytes of the reference's bulletins, and what stands there
    // Bulletins another program holds locked until the clock reads the time given.
    std::vector<std::pair<std::string, std::int64_t>> held{};
  };
  const std::string log_size = std::to_string(testing::example_file("CALLERS.LOG").size());
  const std::string cut =
      " when it ended: it was rotated or cut while it was read, and the bulletins count what was read";
  const std::string taken = ": the path is taken as written";
  const std::string utf8_end = ": convert the file with iconv -f UTF-8 -t CP437";
  const std::string compared = ": names are compared exactly, letter case and spaces included";
  const std::string header_only = ">>> This callers log was started at 00:00:03 on 12-01-26\r\n";
  const std::string no_blocks =
      "qorval: warning: callers log \"CALLERS.LOG\" (configuration line 2, in {dir}) holds no caller block: it may not "
      "be the board's callers log, or its blocks are not in the expected form (a line holding \"CALLER #\", then one "
      "holding \" called at \")";
  // The example scheme's value lines, the comments left out, with its header and footer lines.
  auto plain_scheme = [](board_text& t) {
    lines values;
    for (const std::string& l : t.scheme)
      if (!l.starts_with(';')) values.push_back(l);
    t.scheme = values;
  };
  auto blank_log = [header_only](std::size_t size) {
    return [=](board_text& t) { t.log = header_only + std::string(size - header_only.size(), '\n'); };
  };
  const row rows[] = {
      // The log's size when the scan ends: one byte less is a cut, one byte more the board writing.
      {"the log one byte shorter as the scan ends",
       nullptr,
       {"qorval: warning: callers log \"CALLERS.LOG\" (configuration line 2, in {dir}) was " + log_size +
        " bytes when the scan began and " + std::to_string(std::stoull(log_size) - 1) + cut},
       [](const std::string& log) { ASSERT_EQ(0, ::truncate(log.c_str(), std::filesystem::file_size(log) - 1)); }},
      {"the log one byte longer as the scan ends",
       nullptr,
       {},
       [](const std::string& log) { std::ofstream(log, std::ios::binary | std::ios::app) << '\n'; }},

      // Paths: white space inside is no mistake; each path item is warned of, and each oddity.
      {"a space inside a bulletin path", [](board_text& t) { t.config[3] = "TOP TEN.ASC"; }, {}},
      {"every path odd",
       [](board_text& t) {
         const lines paths = {" CALLERS.LOG", "TOPTEN.ANS\t", "TOP\x01TEN.ASC", "TOPTEN.RIP\x7f", "QORVAL.CLR "};
         std::copy(paths.begin(), paths.end(), t.config.begin() + 1);  // lines 2 to 6
       },
       {"qorval: warning: configuration line 2 is \" CALLERS.LOG\", which begins with white space" + taken,
        "qorval: warning: configuration line 3 is \"TOPTEN.ANS\\x09\", which ends in white space" + taken,
        "qorval: warning: configuration line 4 is \"TOP\\x01TEN.ASC\", which holds a control character" + taken,
        "qorval: warning: configuration line 5 is \"TOPTEN.RIP\\x7F\", which holds a control character" + taken,
        "qorval: warning: configuration line 6 is \"QORVAL.CLR \", which ends in white space" + taken}},

      // UTF-8 text: a lead byte without its follower, or code page 437 letters, is none; each
      // excluded name and the scheme's header line are looked at.
      {"code page 437 and broken UTF-8 in the excluded names and the header",
       [plain_scheme](board_text& t) {
         plain_scheme(t);
         t.config.insert(t.config.end(), {"Caf\x82", "Caf\xc3", "\xc3(x"});
         t.scheme[t.scheme.size() - 2] = "Caf\xc3";
       },
       {},
       nullptr,
       [plain_scheme](board_text& t) {
         plain_scheme(t);
         t.scheme[t.scheme.size() - 2] = "Caf\xc3";
       }},
      {"UTF-8 in the last excluded name and in the header",
       [plain_scheme](board_text& t) {
         plain_scheme(t);
         t.config.insert(t.config.end(), {"", "", "Zo\xc3\xab"});
         t.scheme[t.scheme.size() - 2] = "Caf\xc3\xa9";
       },
       {"qorval: warning: configuration line 10 holds UTF-8 text, \"Zo\xc3\xab\", which the bulletins (code page 437) "
        "show as \"Zo\xe2\x94\x9c\xc2\xbd\"" +
            utf8_end,
        "qorval: warning: colour scheme \"QORVAL.CLR\" line 76 holds UTF-8 text, \"Caf\xc3\xa9\", which the bulletins "
        "(code page 437) show as \"Caf\xe2\x94\x9c\xe2\x8c\x90\"" +
            utf8_end},
       nullptr,
       [plain_scheme](board_text& t) {
         plain_scheme(t);
         t.scheme[t.scheme.size() - 2] = "Caf\x82\x82";
       },
       {"Caf\x82\x82", "Caf\xc3\xa9"}},

      // The last value line without a number is named too; the header and footer after it say
      // no value line is missing.
      {"the last value line without a number",
       [plain_scheme](board_text& t) {
         plain_scheme(t);
         t.scheme[74] = "x";
       },
       {"qorval: warning: colour scheme \"QORVAL.CLR\" line 75 holds no number, taken as 0: \"x\""},
       nullptr,
       [plain_scheme](board_text& t) {
         plain_scheme(t);
         t.scheme[74] = "0";
       }},

      {"75 values, the last without a number, and no header line",
       [plain_scheme](board_text& t) {
         plain_scheme(t);
         t.scheme.resize(75);
         t.scheme[74] = "x";
       },
       {"qorval: warning: colour scheme \"QORVAL.CLR\" line 75 holds no number, taken as 0: \"x\"",
        "qorval: warning: colour scheme \"QORVAL.CLR\" ends before its header line and its last value line (line 75) "
        "holds no number: a value line is probably missing, so each later line moved up one"},
       nullptr,
       [plain_scheme](board_text& t) {
         plain_scheme(t);
         t.scheme.resize(75);
         t.scheme[74] = "0";
       }},

      // The last excluded name is compared with the callers as the first is.
      {"a look-alike as the last excluded name",
       [](board_text& t) {
         t.config.insert(t.config.end(), {"", "", "ann lee"});
       },
       {"qorval: warning: excluded name \"ann lee\" (configuration line 10) matched no caller, but the log has \"Ann "
        "Lee\"" +
        compared}},

      // A wait for a lock of a second is no news; a longer one is told for each bulletin.
      {"a bulletin held for a second", nullptr, {}, nullptr, nullptr, {}, {{"TOPTEN.ASC", 1000}}},
      {"two bulletins held for over a second each",
       nullptr,
       {"qorval: warning: ASCII bulletin \"TOPTEN.ASC\" (configuration line 4, in {dir}): another program held it "
        "locked; the run waited 1.1 seconds for it",
        "qorval: warning: RIP bulletin \"TOPTEN.RIP\" (configuration line 5, in {dir}): another program held it "
        "locked; the run waited 1.2 seconds for it"},
       nullptr,
       nullptr,
       {},
       {{"TOPTEN.ASC", 1100}, {"TOPTEN.RIP", 2300}}},

      // A log of its header and blank lines is a log just started, up to 64 KiB; past that it is
      // looked at no more, and warned of.
      {"a header and blank lines, 64 KiB in all",
       blank_log(64 * 1024),
       {},
       nullptr,
       [header_only](board_text& t) { t.log = header_only; }},
      {"a header and blank lines, 64 KiB and one byte",
       blank_log(64 * 1024 + 1),
       {no_blocks},
       nullptr,
       [header_only](board_text& t) { t.log = header_only; }},
  };
  auto set_up = [](const testing::temp_dir& b, const edit& make) {
    board_text t;
    if (make) make(t);
    testing::write_file(b / "QORVAL.CFG", testing::dos_lines(t.config));
    testing::write_file(b / t.config[1], t.log);
    testing::write_file(b / t.config[5], testing::dos_lines(t.scheme));
    for (std::size_t line = 3; line <= 5; ++line) testing::write_file(b / t.config[line - 1], testing::yesterdays_text);
    return t;
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    // The bulletins a run without the warning's cause writes.
    std::map<std::string, std::string> bulletins;
    if (r.reference) {
      testing::temp_dir ref;
      set_up(ref, r.reference);
      const whole_outcome made = run_whole(ref);
      ASSERT_EQ(0, made.status);
      ASSERT_EQ("", made.err);
      for (const char* name : testing::example_bulletins) bulletins[name] = made.files.at(name);
      const auto& [from, to] = r.swapped;
      for (auto& [name, text] : bulletins)
        for (std::size_t at = 0; !from.empty() && (at = text.find(from, at)) != std::string::npos; at += to.size())
          text.replace(at, from.size(), to);
    } else {
      for (const char* name : testing::example_bulletins) bulletins[name] = testing::golden_bulletin(name);
    }
    testing::temp_dir b;
    const board_text t = set_up(b, r.make);
    std::map<std::string, std::string> expected = files_in(b.path);
    for (std::size_t line = 3; line <= 5; ++line)
      expected[t.config[line - 1]] = bulletins.at(testing::example_bulletins[line - 3]);
    const std::string log_path = b / t.config[1];
    std::vector<std::unique_ptr<testing::file_holder>> holders;
    for (const auto& [name, until] : r.held) {
      holders.push_back(std::make_unique<testing::file_holder>(b / name, testing::hold_mode::writing));
      ASSERT_TRUE(holders.back()->held());
    }
    // Each holder lets go as the pause that takes the clock to its time begins.
    auto let_go = [&](const os::seam_call& c) {
      if (c.what != os::call::pause) return;
      for (std::size_t i = 0; i < holders.size(); ++i)
        if (os::clock_ms() + static_cast<std::int64_t>(c.size) >= r.held[i].second) holders[i].reset();
    };
    const whole_outcome got =
        run_whole(b, r.as_scan_ends ? std::function<void()>([&] { r.as_scan_ends(log_path); }) : nullptr, let_go);
    if (r.as_scan_ends) expected[t.config[1]] = testing::read_file(log_path);  // as the test left it
    EXPECT_EQ(0, got.status);
    std::string err;
    for (const std::string& line : r.stderr_lines) err += testing::with_folder(line, b.path) + "\n";
    EXPECT_EQ(err, got.err);
    EXPECT_EQ(expected, got.files);
  }
}

// Yesterday's bulletins under a header line longer than any title line are known and replaced,
// and so is one whose title line ends in the first MiB of the file, the part looked at; one whose
// title line ends past it is refused and left as it was, with every other bulletin.
TEST(run, replaces_a_bulletin_whose_title_line_ends_within_the_part_looked_at) {
  const std::string& old = testing::yesterdays_text;  // the ASCII title line first
  const std::size_t title = old.find('\n') + 1;
  // Yesterday's text under a header line of `length` bytes with its CR LF.
  auto under_header = [&](std::size_t length) { return std::string(length - 2, 'x') + "\r\n" + old; };
  const std::size_t mib = std::size_t{1} << 20;
  struct row {
    const char* what;
    std::string ascii;  // the ASCII bulletin's old text
    bool replaced;
  };
  const row rows[] = {
      {"a header line of 1 KiB and one", under_header(1025), true},
      {"the title line ending a byte before the first MiB ends", under_header(mib - 1 - title), true},
      {"the title line ending with the first MiB", under_header(mib - title), true},
      {"the title line ending a byte past the first MiB", under_header(mib + 1 - title), false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    testing::example_board b;
    // The other two bulletins under the same header, their title lines well inside.
    for (const char* name : {"TOPTEN.ANS", "TOPTEN.RIP"}) testing::write_file(b / name, under_header(1025));
    testing::write_file(b / "TOPTEN.ASC", r.ascii);
    std::map<std::string, std::string> expected = files_in(b.dir.path);
    if (r.replaced)
      for (const char* name : testing::example_bulletins) expected[name] = testing::golden_bulletin(name);
    const whole_outcome got = run_whole(b.dir);
    EXPECT_EQ(r.replaced ? 0 : 1, got.status);
    EXPECT_EQ(r.replaced ? ""
                         : "qorval: cannot open ASCII bulletin \"TOPTEN.ASC\" (configuration line 4, looked for in " +
                               b.dir.path +
                               "): it holds something other than a bulletin of this program; empty or remove it if "
                               "it is to be replaced\n",
              got.err);
    EXPECT_EQ(r.replaced ? "" : std::string(11, ' ') + "Error Opening TOPTEN.ASC file for Output ...... Aborting!",
              got.row_7);
    EXPECT_EQ(expected, got.files);
  }
}
#endif

}  // namespace
}  // namespace qorval
