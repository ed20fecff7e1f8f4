// The run in-process on the example board while calls to the system fail one at a time: every
// outcome is a success with the usual output, or a failure named exactly, and no failure leaves a
// bulletin other than as it was or complete.
#include <cerrno>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <set>
#include <variant>

#include "helpers.h"
#include "platform/os.h"
#include "analysis/parallel_scan.h"
#include "run/run.h"

namespace qorval {
namespace {

using testing::example_board;
using testing::example_bulletins;
using testing::example_file;
using testing::example_inputs;
using testing::golden_bulletin;
using testing::read_file;
using testing::same_bytes;
using testing::trimmed_row;
using testing::yesterdays_text;

// Which call is answered, and how: the call numbered `fail_at` in `lane` (the main thread is lane
// 0, a split scan's range k lane k + 1), or every occurrence of `kind` listed in `occurrences`
// (counted from 1 in the order the run makes them), or every call of `kind` on `path`. `error`
// is the answer; with `half_done` a
// call with a size does half its work first. The split scan's threads call the hook at the same
// time, so what it records is guarded.
struct fault_plan {
  unsigned lane = 0;
  std::uint64_t fail_at = 0;
  int error = 0;
  bool half_done = false;
  os::call kind = os::call::open_for_reading;
  std::set<int> occurrences;
  std::string path;  // not empty: every call of `kind` with this path
  int interrupt = 0;  // delivered at the answered call, which then goes through unless `error` says otherwise
  std::mutex guard;
  std::vector<os::call> made;
  std::vector<os::file_handle> files;  // the handle of each call made, or no_file
  std::vector<std::string> paths;      // the path of each call made, or empty
  bool failed_one = false;
  os::call failed_call = os::call::open_for_reading;
  os::file_handle failed_file = os::no_file;
  unsigned failed_lane = 0;
};

os::fault planned_fault(const os::seam_call& call, void* context) {
  fault_plan& plan = *static_cast<fault_plan*>(context);
  const std::lock_guard hold(plan.guard);
  const os::call what = call.what;
  plan.made.push_back(what);
  plan.files.push_back(call.file);
  plan.paths.emplace_back(call.path);
  int occurrence = 0;
  for (os::call c : plan.made) occurrence += c == what;
  const bool fails = (call.lane == plan.lane && call.lane_number == plan.fail_at) ||
                     (what == plan.kind && plan.occurrences.count(occurrence) != 0) ||
                     (what == plan.kind && !plan.path.empty() && call.path == plan.path);
  if (!fails) return {};
  plan.failed_one = true;
  plan.failed_call = what;
  plan.failed_file = call.file;
  plan.failed_lane = call.lane;
  os::fault answer{.error = plan.error, .interrupt = plan.interrupt};
  // A cut of a file's length is never done in part by a system; every other call with a size can be.
  if (plan.half_done && call.size >= 2 && what != os::call::set_length) answer.partial = call.size / 2;
  return answer;
}

struct outcome {
  int status = -1;
  console screen;
  run_report report;  // what goes on standard error
  int interrupt = 0;   // the interrupt received, which ends the program by its signal
  std::string shown;   // what the display wrote: the transcript, or the live frames
  std::string errors;  // the report as written on standard error
  os::file_handle display_fd = os::no_file, errors_fd = os::no_file;
};

// One run in the board's directory with `plan` in the seam. With a display, the run ends as the
// program ends it: the screen is finished on the display, then the report written, both to files.
outcome run_with(const example_board& b, fault_plan& plan, display_mode shown = display_mode::none) {
  b.age_bulletins();
  const testing::temp_dir side;
  operator_console oc;
  outcome o;
  if (shown != display_mode::none) {
    oc.shown = choose_display(shown == display_mode::live, "xterm", std::nullopt);
    EXPECT_EQ(0, os::open_for_writing(side / "display", oc.shown.fd));
    EXPECT_EQ(0, os::open_for_writing(side / "errors", o.errors_fd));
    o.display_fd = oc.shown.fd;
  }
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(b.dir.path);
  os::set_fault_hook(planned_fault, &plan);
  o.status = run({}, oc, o.report);
  if (shown != display_mode::none) {
    finish_display(oc.shown, oc.screen);
    write_report(o.report, o.errors_fd);
  }
  o.interrupt = os::interrupt_received();
  os::set_fault_hook(nullptr, nullptr);
  std::filesystem::current_path(old);
  o.screen = oc.screen;
  for (os::file_handle fd : {oc.shown.fd, o.errors_fd}) {
    os::file_handle closing = fd;
    (void)os::close(closing);
  }
  o.shown = read_file(side / "display");
  o.errors = read_file(side / "errors");
  return o;
}

bool writing_word(const std::string& message) { return message.ends_with("for Output ...... Aborting!"); }

std::string message_of(const console& c) { return trimmed_row(c, 7) + trimmed_row(c, 8); }

// The messages a failure of `what` may give: verb and word of each, and the files they may name.
std::vector<std::string> fitting_messages(os::call what) {
  using os::call;
  std::vector<std::pair<std::string, std::string>> kinds;  // verb, word
  switch (what) {
    case call::open_for_reading: kinds = {{"Opening", "Input"}}; break;
    case call::read: kinds = {{"Reading", "Input"}}; break;
    // The bulletin check, and the split scan's reads; the old bytes need not be had.
    case call::read_at: kinds = {{"Opening", "Output"}, {"Reading", "Input"}}; break;
    case call::open_for_writing:
    case call::lock_exclusive: kinds = {{"Opening", "Output"}}; break;
    case call::info_of: kinds = {{"Opening", "Input"}, {"Reading", "Input"}, {"Opening", "Output"}, {"Writing", "Output"}}; break;
    case call::close:
    case call::write:
    case call::write_at:
    case call::reserve:
    case call::set_length: kinds = {{"Writing", "Output"}}; break;
    case call::identify_path:
    case call::remove_created:  // only after a failure
    case call::check_creatable: break;  // nothing depends on them succeeding: the run must succeed
  }
  std::vector<std::string> out;
  for (const auto& [verb, word] : kinds)
    for (const char* name : word == "Input" ? example_inputs : example_bulletins)
      out.push_back("Error " + verb + " " + name + " file for " + word + " ...... Aborting!");
  return out;
}

// POSIX takes a reserve the file system cannot make (no fallocate) as nothing to reserve.
#ifdef _WIN32
constexpr bool reserve_may_be_unsupported = false;
#else
constexpr bool reserve_may_be_unsupported = true;
#endif

// How the sweep answers each call it reaches: an error, and whether half the work is done first.
struct answer {
  int error;
  bool half_done;
};

std::string describe(const answer& a) {
  return (a.half_done ? "half done, then " : "") + (a.error == 0 ? std::string("no error") : os::error_text(a.error));
}

// Answers each call of each lane in turn as `answers` say, on `b` shown on `shown`, and checks
// that every run ends in success with the clean run's output (bulletins, screen, display and
// report), or in a failure named exactly that keeps every bulletin old or complete.
void sweep(const example_board& b, display_mode shown, const std::vector<unsigned>& lanes,
           const std::vector<answer>& answers) {
  fault_plan clean;
  const outcome reference = run_with(b, clean, shown);
  ASSERT_EQ(0, reference.status) << message_of(reference.screen);
  ASSERT_GT(clean.made.size(), 10u);
  std::map<std::string, std::string> inputs, complete, built_in;
  for (const char* name : example_inputs) inputs[name] = read_file(b / name);
  for (const char* name : example_bulletins) complete[name] = read_file(b / name);
  fault_plan no_scheme;  // the scheme's open fails as for a missing file: the built-in colours
  no_scheme.kind = os::call::open_for_reading;
  no_scheme.path = "QORVAL.CLR";
  no_scheme.error = ENOENT;
  ASSERT_EQ(0, run_with(b, no_scheme, shown).status);
  for (const char* name : example_bulletins) built_in[name] = read_file(b / name);
  for (const answer& a : answers) {
    for (unsigned lane : lanes) {
      for (std::uint64_t n = 1;; ++n) {
        fault_plan plan;
        plan.lane = lane;
        plan.fail_at = n;
        plan.error = a.error;
        plan.half_done = a.half_done;
        const outcome o = run_with(b, plan, shown);
        if (!plan.failed_one) break;  // the run no longer reaches call n of this lane
        SCOPED_TRACE(describe(a) + " at call " + std::to_string(n) + " of lane " + std::to_string(lane) +
                     ", of kind " + std::to_string(static_cast<int>(plan.failed_call)));
        for (const char* name : example_inputs) EXPECT_TRUE(read_file(b / name) == inputs[name]) << name;
        const os::call what = plan.failed_call;
        const bool on_display = plan.failed_file != os::no_file &&
                                (plan.failed_file == o.display_fd || plan.failed_file == o.errors_fd);
        // A call retried, or cut short without an error, must come to the same result.
        const bool same_result = a.error == EINTR || (a.half_done && a.error == 0);
        // A scheme that cannot be opened for a reason of its path is no failure: the run warns
        // and uses the built-in colours.
        if (o.report.warnings.size() == 1 && std::holds_alternative<warning::colour_scheme_unopened>(o.report.warnings[0])) {
          EXPECT_EQ(a.error, std::get<warning::colour_scheme_unopened>(o.report.warnings[0]).os_error);
          EXPECT_TRUE(a.error == EINVAL) << "a failing machine was taken for a path without a scheme";
          EXPECT_EQ(0, o.status);
          for (const char* name : example_bulletins) EXPECT_TRUE(read_file(b / name) == built_in[name]) << name;
          continue;
        }
        if (o.status == 0) {
          for (int row = 1; row <= screen_rows; ++row)
            EXPECT_EQ(trimmed_row(reference.screen, row), trimmed_row(o.screen, row)) << "row " << row;
          for (const char* name : example_bulletins) EXPECT_TRUE(read_file(b / name) == complete[name]) << name;
          EXPECT_FALSE(o.report.failure) << failure_line(*o.report.failure);
          if (shown == display_mode::transcript && !on_display) {
            EXPECT_EQ(reference.shown, o.shown);
            EXPECT_EQ(reference.errors, o.errors);
          }
          // What nothing depends on: a close of a file only read, a path's identity, the old
          // bulletins' read-back, a reserve the file system cannot make (the writes then find
          // the room), and the operator's view.
          EXPECT_TRUE(same_result || on_display || what == os::call::close || what == os::call::identify_path ||
                      (what == os::call::read_at && plan.failed_lane == 0) ||
                      (what == os::call::reserve && (a.error == EOPNOTSUPP || a.error == EINVAL)))
              << "a failure that changes the output was taken as success";
          continue;
        }
        EXPECT_FALSE(same_result) << "a call retried or cut short must come to the same result: "
                                  << message_of(o.screen);
        EXPECT_FALSE(on_display) << "a failure to show the screen or the report failed the run";
        EXPECT_FALSE(reserve_may_be_unsupported && what == os::call::reserve && (a.error == EOPNOTSUPP || a.error == EINVAL))
            << "a file system that cannot allocate ahead failed the run";
        ASSERT_EQ(1, o.status);
        const std::vector<std::string> fitting = fitting_messages(what);
        std::string named;
        for (const std::string& m : fitting)
          if (message_of(o.screen).find(m) != std::string::npos) named = m;
        ASSERT_FALSE(named.empty()) << "unfitting message: " << message_of(o.screen);
        // Standard error names the same file, and the reason.
        ASSERT_TRUE(o.report.failure) << named;
        const std::string line = failure_line(*o.report.failure);
        const std::string file = named.substr(named.find(' ', 6) + 1, named.find(" file for") - named.find(' ', 6) - 1);
        EXPECT_NE(std::string::npos, line.find(" \"" + file + "\" (")) << line;
        // A bulletin that cannot be had for EWOULDBLOCK is one another program holds locked.
        const std::string locked = a.error == EWOULDBLOCK && named.find("Error Opening") == 0 && writing_word(named)
                                       ? ": another program holds it locked"
                                       : "";
        EXPECT_TRUE(line.ends_with(": " + os::error_text(a.error) + locked)) << line;
        if (shown == display_mode::transcript) {
          EXPECT_EQ(line + "\n", o.errors);
        }
        const bool writing = named.find("Error Writing") == 0;
        for (const char* name : example_bulletins) {
          const std::string now = read_file(b / name);
          if (!writing) {
            EXPECT_TRUE(now == yesterdays_text) << name << " was touched before the run was complete";
          } else if (named.find(name) == std::string::npos) {
            EXPECT_TRUE(now == complete[name]) << name << " was not replaced with the others";
          } else {
            EXPECT_TRUE(now == yesterdays_text || now == complete[name]) << name << " is neither old nor new";
          }
        }
      }
    }
  }
}

const std::vector<answer> every_answer = {
    {EIO, false},    {ENOSPC, false}, {EMFILE, false}, {EINTR, false}, {EAGAIN, false},
    {EINVAL, false}, {EOPNOTSUPP, false}, {EFBIG, false}, {ENOMEM, false},
    {EIO, true},     {ENOSPC, true},  {EINTR, true},  {0, true},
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

// A log large enough for the split scan, on two processors: each range's worker has its own
// lane, whose calls are answered in turn while the other worker runs.
TEST(fault_sweep, every_failing_call_of_the_split_scan_gives_a_fitting_end) {
  example_board b;
  std::string log = example_file("CALLERS.LOG");
  const std::string blocks = log.substr(log.find("CALLER #"));
  while (log.size() < split_threshold) log += blocks;
  testing::write_file(b / "CALLERS.LOG", log);
  const testing::processors_limited two(2);
  if (!two.limited) GTEST_SKIP() << "needs two processors to run on";
  sweep(b, display_mode::none, {1, 2}, {{EIO, true}, {0, true}});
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
  auto calls = [&](const std::function<bool(os::call, os::file_handle)>& matches) {
    std::vector<std::uint64_t> numbers;
    for (std::size_t i = log_opened; i < clean.made.size(); ++i)
      if (matches(clean.made[i], clean.files[i])) numbers.push_back(i + 1);
    EXPECT_FALSE(numbers.empty());
    return numbers;
  };
  const auto log_reads = calls([&](os::call c, os::file_handle f) { return c == os::call::read && f == log; });
  const auto read_back = calls([&](os::call c, os::file_handle f) { return c == os::call::read_at && bulletins.count(f) != 0; });
  const auto replacing = calls([&](os::call c, os::file_handle f) {
    return (c == os::call::info_of || c == os::call::reserve || c == os::call::write_at || c == os::call::set_length ||
            c == os::call::close) && bulletins.count(f) != 0;
  });
  const std::uint64_t first_replacing = *std::upper_bound(replacing.begin(), replacing.end(), read_back.back());
  struct moment {
    std::string what;
    std::uint64_t call;
    bool replaced;
  };
  const moment moments[] = {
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

}  // namespace
}  // namespace qorval
