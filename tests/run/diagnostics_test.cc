// The standard-error lines in-process: how texts and folders are shown.
#include "run/diagnostics.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "fault_hook.h"
#include "helpers.h"
#include "platform/os.h"

namespace qorval {
namespace {

TEST(diagnostics, shows_texts_exactly_on_one_line) {
  struct row {
    std::string name;   // an excluded name, code page 437
    std::string shown;  // between "excluded name " and " (configuration line 7)"
  };
  const row rows[] = {
      {"Sam \"the\" Op\\", "\"Sam \\\"the\\\" Op\\\\\""},
      {"Ann\tLee\x1b[0m", "\"Ann\\x09Lee\\x1B[0m\""},
      {"Jos\x82 \xB3", "\"Jos\xC3\xA9 \xE2\x94\x82\""},  // é and │ as UTF-8
      {std::string(61, 'x'), "\"" + std::string(60, 'x') + "\"..."},
      {std::string(60, 'x'), "\"" + std::string(60, 'x') + "\""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.shown);
    const warning_record w = warning::excluded_look_alike{.config_line = 7, .excluded = r.name, .caller = "x"};
    EXPECT_EQ("qorval: warning: excluded name " + r.shown +
                  " (configuration line 7) matched no caller, but the log "
                  "has \"x\": names are compared exactly, letter case and spaces included",
              warning_line(w));
  }
  // A path is shown byte for byte: the system's file names are not code page 437.
  failure_record f{failure_kind::opening, file_role::callers_log, "/srv/b\xC3\xA9/log", 2, "", ENOENT};
  EXPECT_EQ("qorval: cannot open callers log \"/srv/b\xC3\xA9/log\" (configuration line 2): No such file or directory",
            failure_line(f));
  // However long, and with its backslashes as they are where they separate folders (Windows).
  const std::string long_path = "/srv/" + std::string(76, 'p');
  const std::string backslashed = "C:\\BBS\\NOPE.LOG";
  const std::string shown = os::backslash_separates_folders() ? backslashed : "C:\\\\BBS\\\\NOPE.LOG";
  for (const auto& [path, quoted] : {std::pair{long_path, long_path}, {backslashed, shown}}) {
    f.path = path;
    EXPECT_EQ("qorval: cannot open callers log \"" + quoted + "\" (configuration line 2): No such file or directory",
              failure_line(f));
  }
}

TEST(diagnostics, names_the_folder_only_for_a_relative_path) {
  EXPECT_EQ("/srv/bbs", folder_of("callers.log", "/srv/bbs"));
  EXPECT_EQ("/srv/bbs", folder_of("../logs/callers.log", "/srv/bbs"));
  EXPECT_EQ("/srv/bbs", folder_of("", "/srv/bbs"));
  EXPECT_EQ("", folder_of("/var/log/callers.log", "/srv/bbs"));
  // A folder that could not be told leaves the words out.
  failure_record f{failure_kind::reading, file_role::configuration, "QORVAL.CFG", 0, "", EIO};
  EXPECT_EQ("qorval: cannot read configuration file \"QORVAL.CFG\": Input/output error", failure_line(f));
  EXPECT_EQ("qorval: out of memory", failure_line({.kind = failure_kind::out_of_memory}));
  EXPECT_EQ("qorval: out of memory\n", out_of_memory_line);
  // A file to be shown has no configuration line: only the folder is told.
  EXPECT_EQ("qorval: cannot open \"TOPTEN.ASC\" (looked for in /srv/bbs): No such file or directory",
            shown_file_failure_line(true, "TOPTEN.ASC", "/srv/bbs", ENOENT));
  EXPECT_EQ("qorval: cannot read \"/dev/x\": Input/output error", shown_file_failure_line(false, "/dev/x", "", EIO));
}

TEST(diagnostics, writes_the_warnings_then_the_failure_then_the_bulletins_not_given_back) {
  const warning_record extra = warning::extra_arguments{.arguments = {"B.CFG"}};
  const std::string extra_line = "qorval: warning: arguments after the configuration file are ignored: \"B.CFG\"\n";
  struct row {
    run_report report;
    std::string written;
  };
  const row rows[] = {
      {{}, ""},
      {{{extra}, {}}, extra_line},
      {{{extra, extra}, failure_record{.kind = failure_kind::log_is_none, .config_line = 2}},
       extra_line + extra_line + "qorval: the callers log (configuration line 2) is NONE: nothing to count\n"},
      {{{extra}, failure_record{.kind = failure_kind::out_of_memory}}, extra_line + "qorval: out of memory\n"},
      // Each bulletin that could not be given back its old text has a line of its own, after the failure's.
      {{{},
        failure_record{failure_kind::writing, file_role::ansi_bulletin, "A.ANS", 3, "/bbs", ENOSPC},
        {failure_record{failure_kind::restoring, file_role::ansi_bulletin, "A.ANS", 3, "/bbs", ENOSPC},
         failure_record{failure_kind::restoring, file_role::rip_bulletin, "/b/R.RIP", 5, "", EIO}}},
       "qorval: cannot write ANSI bulletin \"A.ANS\" (configuration line 3, in /bbs): No space left on device\n"
       "qorval: cannot give back the old text of ANSI bulletin \"A.ANS\" (configuration line 3, in /bbs): No space "
       "left on device; it may hold part of the new text\n"
       "qorval: cannot give back the old text of RIP bulletin \"/b/R.RIP\" (configuration line 5): Input/output "
       "error; it may hold part of the new text\n"},
      {{{}, failure_record{failure_kind::closing, file_role::ascii_bulletin, "A.ASC", 4, "/bbs", EIO}, {}},
       "qorval: cannot close ASCII bulletin \"A.ASC\" (configuration line 4, in /bbs): Input/output error; its new "
       "text is written\n"},
      // A check's rows that standard output did not take, just before its own last line.
      {{{extra}, {}, {}, check_summary{.replaced = {"A.ANS"}, .rows_error = ENOSPC}},
       extra_line + "qorval: cannot write to standard output: No space left on device\n"
                    "qorval: check: nothing written; a run would replace \"A.ANS\"\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.written);
    testing::temp_dir dir;
    os::file_handle fd = os::no_file;
    ASSERT_EQ(0, os::open_for_writing(dir / "stderr", fd));
    write_report(r.report, fd);
    ASSERT_EQ(0, os::close(fd));
    EXPECT_EQ(r.written, testing::read_file(dir / "stderr"));
  }
}

// Standard error once the run is interrupted: a line the signal cuts short comes out whole, however
// its writes are cut; a second interrupt, or a reader that takes nothing for a second, gives
// standard error up there, with nothing more written. Time is the seam's: the hook's watchdog lets
// every write through once ten seconds have gone by on it, or after 100,000 writes, so a retry
// without its bound fails here rather than holding the test.
TEST(diagnostics, a_line_the_signal_cuts_short_is_written_whole_unless_the_signal_comes_again_or_the_reader_stalls) {
  const warning_record extra = warning::extra_arguments{.arguments = {"B.CFG"}};
  const std::string line = "qorval: warning: arguments after the configuration file are ignored: \"B.CFG\"\n";
  run_report report;
  report.warnings = {extra, extra};
  struct row {
    std::string what;
    std::vector<os::fault> writes;  // the answers to the report's writes in turn, the last for every later one
    std::string written;
    std::int64_t clock_ms;  // the seam's clock at the end: at most, where the system's own write
                            // may try once more before the report's
  };
  constexpr int sigint = os::interrupt_signal, sigterm = os::terminate_signal;
  const row rows[] = {
      {"cut short as the interrupt comes",
       {{.error = EINTR, .partial = 5, .interrupt = sigint}, {.error = EINTR}, {}},
       line + line,
       10},
      {"interrupted before, every write short",
       {{.interrupt = sigint}, {.error = EINTR, .partial = 3}},
       line + line,
       0},
      {"short writes without an interrupt", {{.partial = 7}}, line + line, 0},
      {"a reader that stalls",
       {{.error = EINTR, .partial = 5, .interrupt = sigint}, {.error = EINTR}},
       line.substr(0, 5),
       1000},
      {"a second interrupt",
       {{.error = EINTR, .interrupt = sigint}, {.error = EINTR, .partial = 20, .interrupt = sigterm}},
       line.substr(0, 20),
       10},
      {"a failing write is not tried again", {{.error = EIO, .interrupt = sigint}, {}}, line, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    testing::temp_dir dir;
    os::file_handle fd = os::no_file;
    ASSERT_EQ(0, os::open_for_writing(dir / "stderr", fd));
    std::size_t writes = 0;
    bool watchdog = false;
    std::int64_t clock = -1;
    {
      const testing::scoped_fault_hook hook([&](const os::seam_call& c) {
        if (c.what != os::call::write || c.file != fd) return os::fault{};
        watchdog = watchdog || os::clock_ms() >= 10000 || writes >= 100000;
        if (watchdog) return os::fault{};
        return r.writes[std::min(writes++, r.writes.size() - 1)];
      });
      write_report(report, fd);
      clock = os::clock_ms();
    }
    ASSERT_EQ(0, os::close(fd));
    EXPECT_FALSE(watchdog) << "still trying after ten seconds";
    EXPECT_EQ(r.written, testing::read_file(dir / "stderr"));
    if (r.clock_ms == 1000)
      EXPECT_EQ(r.clock_ms, clock) << "a stalled reader has its whole second, and no more";
    else
      EXPECT_LE(clock, r.clock_ms);
  }
}

}  // namespace
}  // namespace qorval
