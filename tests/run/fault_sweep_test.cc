// The run in-process on the example board while calls to the system fail one at a time: every
// outcome is a success with the usual output, or a failure named exactly, and no failure leaves a
// bulletin other than as it was or complete.
#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>

#include "fault_hook.h"
#include "helpers.h"
#include "platform/os.h"
#include "run/run.h"

namespace qorval {
namespace {

using testing::example_board;
using testing::example_bulletins;
using testing::example_file;
using testing::example_inputs;
using testing::golden_bulletin;
using testing::read_file;
using testing::trimmed_row;
using testing::yesterdays_text;

// Which calls fail: `fail_at` by its number, or every occurrence of `kind` listed in
// `occurrences` (counted from 1 in the order the run makes them). Records every call made.
struct fault_plan {
  std::uint64_t fail_at = 0;
  int error = 0;
  os::call kind = os::call::open_for_reading;
  std::set<int> occurrences;
  std::vector<os::call> made;
  bool failed_one = false;
  os::call failed_call = os::call::open_for_reading;
};

os::fault planned_fault(const os::seam_call& call, void* context) {
  fault_plan& plan = *static_cast<fault_plan*>(context);
  const os::call what = call.what;
  plan.made.push_back(what);
  int occurrence = 0;
  for (os::call c : plan.made) occurrence += c == what;
  bool fails = call.number == plan.fail_at || (what == plan.kind && plan.occurrences.count(occurrence) != 0);
  if (!fails) return {};
  plan.failed_one = true;
  plan.failed_call = what;
  return {.error = plan.error};
}

struct outcome {
  int status = -1;
  console screen;
  run_report report;  // what goes on standard error
};

// One run in the board's directory, with whatever the seam holds.
outcome run_in(const example_board& b) {
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(b.dir.path);
  operator_console oc;
  outcome o;
  o.status = run({}, oc, o.report);
  std::filesystem::current_path(old);
  o.screen = oc.screen;
  return o;
}

// One run with yesterday's bulletins and `plan` in the seam.
outcome run_with(const example_board& b, fault_plan& plan) {
  b.age_bulletins();
  os::set_fault_hook(planned_fault, &plan);
  outcome o = run_in(b);
  os::set_fault_hook(nullptr, nullptr);
  return o;
}

std::string message_of(const console& c) { return trimmed_row(c, 7) + trimmed_row(c, 8); }

// The messages a failure of `what` may give: verb and word of each, and the files they may name.
std::vector<std::string> fitting_messages(os::call what) {
  using os::call;
  std::vector<std::pair<std::string, std::string>> kinds;  // verb, word
  switch (what) {
    case call::open_for_reading: kinds = {{"Opening", "Input"}}; break;
    case call::read: kinds = {{"Reading", "Input"}}; break;
    case call::open_for_writing:
    case call::lock_exclusive: kinds = {{"Opening", "Output"}}; break;
    case call::info_of: kinds = {{"Opening", "Input"}, {"Reading", "Input"}, {"Opening", "Output"}, {"Writing", "Output"}}; break;
    case call::close:
    case call::write:
    case call::write_at:
    case call::reserve:
    case call::set_length: kinds = {{"Writing", "Output"}}; break;
    case call::read_at: kinds = {{"Opening", "Output"}}; break;  // the bulletin check; the old bytes need not be had
    case call::identify_path:
    case call::remove_created:  // only after a failure
    case call::check_creatable:
    case call::start_thread: break;  // nothing depends on them succeeding: the run must succeed
  }
  std::vector<std::string> out;
  for (const auto& [verb, word] : kinds)
    for (const char* name : word == "Input" ? example_inputs : example_bulletins)
      out.push_back("Error " + verb + " " + name + " file for " + word + " ...... Aborting!");
  return out;
}

TEST(fault_sweep, every_failing_call_gives_a_fitting_end_and_loses_no_bulletin) {
  example_board b;
  fault_plan clean;
  const outcome reference = run_with(b, clean);
  ASSERT_EQ(0, reference.status) << message_of(reference.screen);
  ASSERT_GT(clean.made.size(), 10u);
  for (int error : {EIO, ENOSPC, EMFILE, EINTR}) {
    for (std::uint64_t n = 1;; ++n) {
      fault_plan plan;
      plan.fail_at = n;
      plan.error = error;
      const outcome o = run_with(b, plan);
      if (!plan.failed_one) break;  // the run no longer reaches call n
      SCOPED_TRACE(os::error_text(error) + " at call " + std::to_string(n) + " of kind " +
                   std::to_string(static_cast<int>(plan.failed_call)));
      for (const char* name : example_inputs) EXPECT_EQ(example_file(name), read_file(b / name)) << name;
      const std::string message = trimmed_row(o.screen, 7);
      if (o.status == 0) {
        for (int row = 1; row <= screen_rows; ++row)
          EXPECT_EQ(trimmed_row(reference.screen, row), trimmed_row(o.screen, row)) << "row " << row;
        for (const char* name : example_bulletins) EXPECT_TRUE(read_file(b / name) == golden_bulletin(name)) << name;
        EXPECT_FALSE(o.report.failure) << failure_line(*o.report.failure);
        EXPECT_TRUE(plan.failed_call == os::call::close || plan.failed_call == os::call::identify_path ||
                    plan.failed_call == os::call::read_at || error == EINTR)
            << "a failure that changes the output was taken as success";
        continue;
      }
      EXPECT_NE(EINTR, error) << "an interrupted call must be retried: " << message_of(o.screen);
      ASSERT_EQ(1, o.status);
      const std::vector<std::string> fitting = fitting_messages(plan.failed_call);
      std::string named;
      for (const std::string& m : fitting)
        if (message_of(o.screen).find(m) != std::string::npos) named = m;
      ASSERT_FALSE(named.empty()) << "unfitting message: " << message_of(o.screen);
      // Standard error names the same file, and the reason.
      ASSERT_TRUE(o.report.failure) << named;
      const std::string line = failure_line(*o.report.failure);
      const std::string file = named.substr(named.find(' ', 6) + 1, named.find(" file for") - named.find(' ', 6) - 1);
      EXPECT_NE(std::string::npos, line.find(" \"" + file + "\" (")) << line;
      // A bulletin whose close failed holds its whole new text, and its line says so.
      const std::string words = plan.failed_call == os::call::close ? "; its new text is written" : "";
      EXPECT_TRUE(line.ends_with(": " + os::error_text(error) + words)) << line;
      const bool writing = named.find("Error Writing") == 0;
      for (const char* name : example_bulletins) {
        const std::string now = read_file(b / name);
        if (!writing) {
          EXPECT_TRUE(now == yesterdays_text) << name << " was touched before the run was complete";
        } else if (named.find(name) == std::string::npos) {
          EXPECT_TRUE(now == golden_bulletin(name)) << name << " was not replaced with the others";
        } else {
          EXPECT_TRUE(now == yesterdays_text || now == golden_bulletin(name)) << name << " is neither old nor new";
        }
      }
    }
  }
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
  // The run closes the bulletins last, in the order ANSI, ASCII, RIP.
  const int ansi_close = closes - 2, ascii_close = closes - 1, rip_close = closes;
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
    EXPECT_EQ(std::string(40 - (10 + 6 + 41) / 2 - 1, ' ') + "Error Writing " + r.named + " file for Output ...... Aborting!",
              trimmed_row(o.screen, 7));
    for (const char* name : example_bulletins)
      EXPECT_TRUE(read_file(b / name) == (r.kept_old.count(name) ? yesterdays_text : golden_bulletin(name))) << name;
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
      {"the cut and the put-back fail", {{os::call::set_length, 1, EIO}, {os::call::write_at, 2, EIO}}, false},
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

// An interrupt that comes while the old bulletins are read back, the last thing before they are
// replaced, ends the run there: every bulletin as it was, and no failure named.
TEST(fault_sweep, an_interrupt_while_the_old_bulletins_are_read_back_replaces_nothing) {
  example_board b;
  for (int signal : {os::interrupt_signal, os::terminate_signal}) {
    SCOPED_TRACE(signal);
    b.age_bulletins();
    outcome o;
    {
      // The bulletins are the only files read at offsets from a run on the example board.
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

}  // namespace
}  // namespace qorval
