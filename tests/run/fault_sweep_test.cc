// The run in-process on the example board while calls to the system fail one at a time: every
// outcome is a success with the usual output, or a failure named exactly, and no failure leaves a
// bulletin other than as it was or complete.
#include "run/fault_sweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <set>
#include <variant>

#include "fault_hook.h"
#include "helpers.h"
#include "platform/os.h"
#include "run/run.h"

namespace qorval {
namespace {

using testing::answer;
using testing::example_board;
using testing::example_bulletins;
using testing::fault_plan;
using testing::golden_bulletin;
using testing::message_of;
using testing::outcome;
using testing::read_file;
using testing::run_in;
using testing::run_with;
using testing::same_bytes;
using testing::sweep;
using testing::trimmed_row;
using testing::yesterdays_text;

const std::vector<answer> every_answer = {
    {EIO, false},    {ENOSPC, false},     {EMFILE, false}, {EINTR, false},  {EAGAIN, false},
    {EINVAL, false}, {EOPNOTSUPP, false}, {EFBIG, false},  {ENOMEM, false}, {EIO, true},
    {ENOSPC, true},  {EINTR, true},       {0, true},
};

// Every call of the run, the transcript's and the report's writes included, with every answer.
TEST(fault_sweep, every_failing_call_gives_a_fitting_end_and_loses_no_bulletin) {
  example_board b;
  sweep(b, display_mode::transcript, {0}, every_answer);
}

// The live screen is drawn while the run goes: a failure to draw it changes nothing else.
TEST(fault_sweep, a_live_screen_that_cannot_be_drawn_changes_nothing_else) {
  example_board b;
  sweep(b, display_mode::live, {0}, {{EIO, false}, {EAGAIN, false}, {EIO, true}, {0, true}});
}

TEST(fault_sweep, the_first_bulletin_that_cannot_be_written_is_named_and_the_others_are_still_replaced) {
  struct row {
    os::call kind;
    std::set<int> occurrences;  // of that kind, in the order the run makes them
    std::string named;
    std::set<std::string> kept_old;
  };
  example_board b;
  fault_plan clean;
  ASSERT_EQ(0, run_with(b, clean).status);
  int closes = 0;
  for (os::call c : clean.made) closes += c == os::call::close;
  // The run closes the bulletins in the order ANSI, ASCII, RIP, and then takes its journal away.
  const int ansi_close = closes - 3, ascii_close = closes - 2, rip_close = closes - 1;
  const row rows[] = {
      {os::call::reserve, {2, 3}, "TOPTEN.ASC", {"TOPTEN.ASC", "TOPTEN.RIP"}},
      {os::call::reserve, {1, 3}, "TOPTEN.ANS", {"TOPTEN.ANS", "TOPTEN.RIP"}},
      {os::call::close, {ascii_close}, "TOPTEN.ASC", {}},  // written, but its close failed
      {os::call::close, {ansi_close, rip_close}, "TOPTEN.ANS", {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.named);
    fault_plan plan;
    plan.kind = r.kind;
    plan.occurrences = r.occurrences;
    plan.error = r.kind == os::call::reserve ? ENOSPC : EIO;
    const outcome o = run_with(b, plan);
    EXPECT_EQ(1, o.status);
    EXPECT_EQ(
        std::string(40 - (10 + 6 + 41) / 2 - 1, ' ') + "Error Writing " + r.named + " file for Output ...... Aborting!",
        trimmed_row(o.screen, 7));
    for (const char* name : example_bulletins)
      EXPECT_TRUE(read_file(b / name) == (r.kept_old.count(name) ? yesterdays_text : golden_bulletin(name))) << name;
  }
}

// The colour scheme's open failing with each error: those that say the path holds no scheme give
// one warning and the built-in colours; those of a failing machine stop the run, named, before
// any bulletin changes.
TEST(fault_sweep, a_colour_scheme_that_cannot_be_opened_is_the_built_in_one_unless_the_machine_fails) {
  example_board built_in;
  std::string config = read_file(built_in / "QORVAL.CFG");
  config.replace(config.find("QORVAL.CLR"), 10, "NONE");
  testing::write_file(built_in / "QORVAL.CFG", config);
  fault_plan clean;
  ASSERT_EQ(0, run_with(built_in, clean).status);
  example_board b;
  for (int error : {ENOENT, ENOTDIR, EISDIR, EACCES, EPERM, EMFILE, ENFILE, ENOMEM, EIO}) {
    SCOPED_TRACE(os::error_text(error));
    fault_plan plan;
    plan.path = "QORVAL.CLR";
    plan.error = error;
    const outcome o = run_with(b, plan);
    ASSERT_TRUE(plan.failed_one);
    if (error == EMFILE || error == ENFILE || error == ENOMEM || error == EIO) {
      EXPECT_EQ(1, o.status);
      ASSERT_TRUE(o.report.failure);
      EXPECT_EQ(failure_kind::opening, o.report.failure->kind);
      EXPECT_EQ(file_role::colour_scheme, o.report.failure->role);
      EXPECT_EQ(error, o.report.failure->os_error);
      EXPECT_EQ("Error Opening QORVAL.CLR file for Input ...... Aborting!", message_of(o.screen).substr(11));
      for (const char* name : example_bulletins) EXPECT_EQ(yesterdays_text, read_file(b / name)) << name;
      continue;
    }
    EXPECT_EQ(0, o.status);
    EXPECT_FALSE(o.report.failure);
    ASSERT_EQ(1u, o.report.warnings.size());
    const auto* warned = std::get_if<warning::colour_scheme_unopened>(&o.report.warnings[0]);
    ASSERT_NE(nullptr, warned);
    EXPECT_EQ(error, warned->os_error);
    EXPECT_EQ(6u, warned->config_line);
    for (const char* name : example_bulletins) EXPECT_EQ(read_file(built_in / name), read_file(b / name)) << name;
  }
}

// An interrupt at each moment of the run: before the replacing step every bulletin keeps its old
// text; once it has begun, it finishes. The run never names a file for it, on row 7 or on
// standard error, and the program then ends by the signal.
TEST(fault_sweep, an_interrupt_keeps_every_bulletin_until_the_replacing_step_and_lets_that_finish) {
  example_board b;
  fault_plan clean;
  ASSERT_EQ(0, run_with(b, clean).status);
  // The handles of the log and of the bulletins, from the first call on a handle after each is
  // opened; the configuration's handle, closed by then, may be the log's again.
  std::size_t log_opened = 0;
  auto handle_after_open = [&clean](os::call opening, const std::string& path, std::size_t& opened) {
    for (std::size_t i = 0; i < clean.made.size(); ++i)
      if (clean.made[i] == opening && clean.paths[i] == path)
        for (std::size_t j = i + 1; j < clean.made.size(); ++j)
          if (clean.files[j] != os::no_file) {
            opened = i;
            return clean.files[j];
          }
    ADD_FAILURE() << "no call on " << path;
    return os::no_file;
  };
  const os::file_handle log = handle_after_open(os::call::open_for_reading, "CALLERS.LOG", log_opened);
  std::set<os::file_handle> bulletins;
  for (const char* name : example_bulletins) {
    std::size_t opened = 0;
    bulletins.insert(handle_after_open(os::call::open_for_writing, name, opened));
  }
  // The numbers (from 1) of the calls after the log was opened that match.
  auto calls = [&](std::size_t from, const std::function<bool(os::call, os::file_handle)>& matches) {
    std::vector<std::uint64_t> numbers;
    for (std::size_t i = from; i < clean.made.size(); ++i)
      if (matches(clean.made[i], clean.files[i])) numbers.push_back(i + 1);
    EXPECT_FALSE(numbers.empty());
    return numbers;
  };
  const auto log_reads =
      calls(log_opened, [&](os::call c, os::file_handle f) { return c == os::call::read && f == log; });
  // The bulletins are read when they are opened, to see that each is one; after the scan their
  // old bytes are read back.
  const auto read_back = calls(static_cast<std::size_t>(log_reads.back()), [&](os::call c, os::file_handle f) {
    return c == os::call::read_at && bulletins.count(f) != 0;
  });
  const auto replacing = calls(static_cast<std::size_t>(log_reads.back()), [&](os::call c, os::file_handle f) {
    return (c == os::call::info_of || c == os::call::reserve || c == os::call::write_at || c == os::call::set_length ||
            c == os::call::close) &&
           bulletins.count(f) != 0;
  });
  const std::uint64_t first_replacing = *std::upper_bound(replacing.begin(), replacing.end(), read_back.back());
  std::size_t scheme_opened = 0;
  const os::file_handle scheme = handle_after_open(os::call::open_for_reading, "QORVAL.CLR", scheme_opened);
  const auto config_reads = calls(0, [](os::call c, os::file_handle) { return c == os::call::read; });
  const auto bulletin_checks = calls(
      log_opened, [&](os::call c, os::file_handle f) { return c == os::call::read_at && bulletins.count(f) != 0; });
  const auto scheme_reads =
      calls(scheme_opened, [&](os::call c, os::file_handle f) { return c == os::call::read && f == scheme; });
  struct moment {
    std::string what;
    std::uint64_t call;
    bool replaced;
  };
  const moment moments[] = {
      {"the configuration's first read", config_reads.front(), false},
      {"a bulletin's check at opening", bulletin_checks.front(), false},
      {"the colour scheme's first read", scheme_reads.front(), false},
      {"the scan's first read", log_reads.front(), false},
      {"the scan's last read", log_reads.back(), false},
      {"the old bulletins' first read-back", read_back.front(), false},
      {"just before the replacing step", read_back.back(), false},
      {"the replacing step's first call", first_replacing, true},
      {"the last bulletin's close", replacing.back(), true},
  };
  for (const moment& m : moments) {
    for (int signal : {os::interrupt_signal, os::terminate_signal}) {
      SCOPED_TRACE(m.what + ", signal " + std::to_string(signal));
      fault_plan plan;
      plan.fail_at = m.call;
      plan.interrupt = signal;
      const outcome o = run_with(b, plan);
      ASSERT_TRUE(plan.failed_one);
      EXPECT_EQ(signal, o.interrupt);
      EXPECT_FALSE(o.report.failure) << failure_line(*o.report.failure);
      EXPECT_EQ("", trimmed_row(o.screen, 7));
      for (const char* name : example_bulletins)
        EXPECT_TRUE(same_bytes(m.replaced ? golden_bulletin(name) : yesterdays_text, read_file(b / name))) << name;
    }
  }
}

// A bulletin whose writing fails gets back its old text at its old length, whether that was
// longer or shorter than the new one; one that cannot be given it back has a line of its own.
TEST(fault_sweep, a_bulletin_that_cannot_be_written_gets_back_its_old_text_or_says_it_could_not) {
  using testing::planned_failure;
  const std::string longer = yesterdays_text + std::string(6000, '#') + "\r\n";
  struct row {
    std::string what;
    std::vector<planned_failure> failing;
    bool given_back;  // the ANSI bulletin, the first one written
  };
  const row rows[] = {
      {"every write fails", {{os::call::write_at, 0, ENOSPC}}, true},
      {"the cut fails", {{os::call::set_length, 1, EIO}}, true},
      // The journal's two writes come first, then the ANSI bulletin's, then its put-back.
      {"the cut and the put-back fail", {{os::call::set_length, 1, EIO}, {os::call::write_at, 4, EIO}}, false},
  };
  example_board b;
  for (const std::string& old : {yesterdays_text, longer}) {
    for (const row& r : rows) {
      SCOPED_TRACE(r.what + ", old bulletins of " + std::to_string(old.size()) + " bytes");
      for (const char* name : example_bulletins) testing::write_file(b / name, old);
      outcome o;
      {
        const testing::failing_calls failing(r.failing);
        o = run_in(b);
      }
      EXPECT_EQ(1, o.status);
      EXPECT_NE(std::string::npos, message_of(o.screen).find("Error Writing TOPTEN.ANS file for Output"))
          << message_of(o.screen);
      ASSERT_TRUE(o.report.failure);
      EXPECT_EQ(failure_kind::writing, o.report.failure->kind);
      const std::string ansi = read_file(b / "TOPTEN.ANS");
      if (r.given_back) {
        EXPECT_TRUE(testing::same_bytes(old, ansi));
        EXPECT_TRUE(o.report.unrestored.empty());
      } else {
        EXPECT_EQ(old.size(), ansi.size());  // the length at least is given back
        ASSERT_EQ(1u, o.report.unrestored.size());
        EXPECT_EQ("qorval: cannot give back the old text of ANSI bulletin \"TOPTEN.ANS\" (configuration line 3, in " +
                      b.dir.path + "): " + os::error_text(EIO) + "; it may hold part of the new text",
                  failure_line(o.report.unrestored[0]));
      }
    }
  }
}

// Bulletins the run made and could not fill are taken away again, whether or not they could be
// cut back to nothing first; one that cannot be taken away is named after the failure.
TEST(fault_sweep, bulletins_a_failed_run_made_are_taken_away_or_named) {
  using testing::planned_failure;
  struct row {
    std::string what;
    std::vector<planned_failure> failing;
    bool left;  // the new bulletins stay
  };
  const row rows[] = {
      {"every write fails", {{os::call::write_at, 0, ENOSPC}}, false},
      {"every write and cut fails", {{os::call::write_at, 0, ENOSPC}, {os::call::set_length, 0, EIO}}, false},
      {"every write fails and none can be taken away",
       {{os::call::write_at, 0, ENOSPC}, {os::call::remove_created, 0, EACCES}},
       true},
  };
  example_board b;
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    for (const char* name : example_bulletins) std::filesystem::remove(testing::utf8_path(b / name));
    outcome o;
    {
      const testing::failing_calls failing(r.failing);
      o = run_in(b);
    }
    EXPECT_EQ(1, o.status);
    ASSERT_TRUE(o.report.failure);
    EXPECT_EQ(failure_kind::writing, o.report.failure->kind);
    std::vector<std::string> told;
    for (const failure_record& f : o.report.unrestored) told.push_back(failure_line(f));
    std::vector<std::string> expected;
    for (const char* name : example_bulletins) {
      EXPECT_EQ(r.left, testing::file_exists(b / name)) << name;
      if (r.left) {
        EXPECT_EQ("", read_file(b / name)) << name;
      }
    }
    if (r.left) {
      const char* const roles[] = {"ANSI", "ASCII", "RIP"};
      for (std::size_t k = 0; k < std::size(example_bulletins); ++k)
        expected.push_back(std::string("qorval: cannot take away ") + roles[k] + " bulletin \"" + example_bulletins[k] +
                           "\" (configuration line " + std::to_string(k + 3) + ", in " + b.dir.path +
                           "): " + os::error_text(EACCES) + "; this run made it, and it is left behind");
    }
    EXPECT_EQ(expected, told);
  }
}

// An interrupt at the run's first read of an old bulletin, the check that it is one when it is
// opened, ends the run there with status 1: every bulletin as it was, and no failure named. (The
// read-back before the replacing step is among the moments above.)
TEST(fault_sweep, an_interrupt_while_the_old_bulletins_are_first_read_replaces_nothing) {
  example_board b;
  for (int signal : {os::interrupt_signal, os::terminate_signal}) {
    SCOPED_TRACE(signal);
    b.age_bulletins();
    outcome o;
    {
      // The bulletins are the only files read at offsets from a run on the example board, and
      // the first such read is a bulletin's check at opening.
      const testing::scoped_fault_hook interrupting([signal](const os::seam_call& c) {
        return os::fault{.interrupt = c.what == os::call::read_at ? signal : 0};
      });
      o = run_in(b);
      EXPECT_EQ(signal, os::interrupt_received());
    }
    EXPECT_EQ(1, o.status);
    EXPECT_FALSE(o.report.failure) << failure_line(*o.report.failure);
    EXPECT_EQ("", trimmed_row(o.screen, 7));
    for (const char* name : example_bulletins) EXPECT_EQ(yesterdays_text, read_file(b / name)) << name;
  }
}

// An interrupted run's whole standard error. A bulletin that could not be written before the
// interrupt is still named, even when the signal cuts that line short; a step the interrupt kept
// from running adds nothing (the journal's warning, a made bulletin left behind); the program
// then ends by the signal.
TEST(fault_sweep, an_interrupted_run_tells_on_standard_error_only_what_happened_before_it) {
  using os::call;
  const int signal = os::interrupt_signal;
  auto nth = [](const fault_plan& p, call kind) {
    return static_cast<int>(std::count(p.made.begin(), p.made.end(), kind));
  };
  // The ANSI bulletin's reserve fails, then the interrupt comes at the ASCII bulletin's.
  auto ansi_fails = [&](const os::seam_call& c, const fault_plan& p) {
    if (c.what != call::reserve) return os::fault{};
    const int n = nth(p, call::reserve);
    return os::fault{.error = n == 1 ? ENOSPC : 0, .interrupt = n == 2 ? signal : 0};
  };
  // Standard error's first write takes half the line as the signal lands, the next takes none.
  auto cut_short = [&](const os::seam_call& c, const fault_plan& p) {
    if (c.what != call::write || c.file != p.errors_fd) return ansi_fails(c, p);
    int n = 0;
    for (std::size_t i = 0; i < p.made.size(); ++i) n += p.made[i] == call::write && p.files[i] == p.errors_fd;
    if (n == 1) return os::fault{.error = EINTR, .partial = c.size / 2};
    return os::fault{.error = n == 2 ? EINTR : 0};
  };
  // The journal's write of the new texts fails as the interrupt comes: no bulletin is touched.
  // It is the one write of more than a few hundred bytes before the run stops (the journal's
  // beginning, and a note of each bulletin the run made, are short).
  auto journal_fails = [&](const os::seam_call& c, const fault_plan&) {
    const bool texts = c.what == call::write_at && c.size > 1000;
    return os::fault{.error = texts ? EIO : 0, .interrupt = texts ? signal : 0};
  };
  example_board b;
  const std::string ansi_unwritten = "qorval: cannot write ANSI bulletin \"TOPTEN.ANS\" (configuration line 3, in " +
                                     b.dir.path + "): " + os::error_text(ENOSPC) + "\n";
  struct row {
    std::string what;
    std::function<os::fault(const os::seam_call&, const fault_plan&)> answer;
    bool missing_before;             // the bulletins do not exist before the run, and it makes them
    std::string errors;              // standard error, whole
    std::set<std::string> replaced;  // the bulletins that get their new text; the others keep the old
    bool named_on_screen;            // row 7 names the ANSI bulletin
  };
  const row rows[] = {
      {"a bulletin unwritten, then an interrupt",
       ansi_fails,
       false,
       ansi_unwritten,
       {"TOPTEN.ASC", "TOPTEN.RIP"},
       true},
      {"and the signal cuts its line short", cut_short, false, ansi_unwritten, {"TOPTEN.ASC", "TOPTEN.RIP"}, true},
      {"the journal unwritten as the interrupt comes", journal_fails, false, "", {}, false},
      {"the same, with bulletins the run made", journal_fails, true, "", {}, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    b.age_bulletins();  // run_with does it too; the missing bulletins are taken away after it
    fault_plan plan;
    plan.answer = r.answer;
    if (r.missing_before)
      plan.answer = [&](const os::seam_call& c, const fault_plan& p) {
        if (c.number == 1)
          for (const char* name : example_bulletins) std::filesystem::remove(testing::utf8_path(b / name));
        return r.answer(c, p);
      };
    const outcome o = run_with(b, plan, display_mode::transcript);
    EXPECT_EQ(signal, o.interrupt);
    EXPECT_EQ(1, o.status);
    EXPECT_EQ(r.errors, o.errors);
    EXPECT_EQ(r.named_on_screen ? "Error Writing TOPTEN.ANS file for Output ...... Aborting!" : "",
              message_of(o.screen).substr(std::min(message_of(o.screen).find("Error"), message_of(o.screen).size())));
    for (const char* name : example_bulletins) {
      if (r.missing_before) {
        EXPECT_FALSE(testing::file_exists(b / name)) << name;
        continue;
      }
      EXPECT_TRUE(same_bytes(r.replaced.count(name) ? golden_bulletin(name) : yesterdays_text, read_file(b / name)))
          << name;
    }
  }
}

}  // namespace
}  // namespace qorval
