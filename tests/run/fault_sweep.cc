// fault_sweep.cc - the run in-process while the test seam answers one call at a time.
#include "run/fault_sweep.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <variant>

#include "failure_rules.h"

namespace qorval::testing {

namespace {

bool writing_word(const std::string& message) { return message.ends_with("for Output ...... Aborting!"); }

// The messages a failure of `what` may give, as the rules say, naming the files they may.
std::vector<std::string> fitting_messages(os::call what) {
  std::vector<std::pair<std::string, std::string>> kinds;  // verb, word
  if (may_tell(what, opening_input)) kinds.emplace_back("Opening", "Input");
  if (may_tell(what, reading_input)) kinds.emplace_back("Reading", "Input");
  if (may_tell(what, opening_output)) kinds.emplace_back("Opening", "Output");
  if (may_tell(what, writing_output)) kinds.emplace_back("Writing", "Output");
  std::vector<std::string> out;
  // The journal beside the bulletins is written as they are.
  std::vector<std::string> outputs(std::begin(example_bulletins), std::end(example_bulletins));
  outputs.push_back("TOPTEN.ANS-journal");
  for (const auto& [verb, word] : kinds)
    for (const std::string& name :
         word == "Input" ? std::vector<std::string>(std::begin(example_inputs), std::end(example_inputs)) : outputs)
      out.push_back("Error " + verb + " " + name + " file for " + word + " ...... Aborting!");
  return out;
}

std::string describe(const answer& a) {
  return (a.half_done ? "half done, then " : "") + (a.error == 0 ? std::string("no error") : os::error_text(a.error));
}

}  // namespace

os::fault planned_fault(const os::seam_call& call, void* context) {
  fault_plan& plan = *static_cast<fault_plan*>(context);
  const std::lock_guard hold(plan.guard);
  const os::call what = call.what;
  plan.made.push_back(what);
  plan.files.push_back(call.file);
  plan.paths.emplace_back(call.path);
  if (plan.answer) return plan.answer(call, plan);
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

outcome run_with(const example_board& b, fault_plan& plan, display_mode shown) {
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
  plan.display_fd = oc.shown.fd;
  plan.errors_fd = o.errors_fd;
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

std::string message_of(const console& c) { return trimmed_row(c, 7) + trimmed_row(c, 8); }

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
        SCOPED_TRACE(describe(a) + " at call " + std::to_string(n) + " of lane " + std::to_string(lane) + ", of kind " +
                     std::to_string(static_cast<int>(plan.failed_call)));
        for (const char* name : example_inputs) EXPECT_TRUE(read_file(b / name) == inputs[name]) << name;
        const os::call what = plan.failed_call;
        const bool on_display =
            plan.failed_file != os::no_file && (plan.failed_file == o.display_fd || plan.failed_file == o.errors_fd);
        // The sweep cannot tell which file a handle is, so any close is taken as one of a file
        // only read; a bulletin's close that fails is named by its own test.
        const failed_call c{.what = what,
                            .error = a.error,
                            .short_count = a.half_done && a.error == 0,
                            .on_standard_stream = on_display,
                            .on_file_only_read = what == os::call::close,
                            .in_scan_worker = plan.failed_lane != 0};
        // A scheme that cannot be opened for a reason of its path is no failure: the run warns
        // and uses the built-in colours.
        if (o.report.warnings.size() == 1 &&
            std::holds_alternative<warning::colour_scheme_unopened>(o.report.warnings[0])) {
          EXPECT_EQ(a.error, std::get<warning::colour_scheme_unopened>(o.report.warnings[0]).os_error);
          EXPECT_TRUE(is_path_error(a.error)) << "a failing machine was taken for a path without a scheme";
          EXPECT_EQ(0, o.status);
          for (const char* name : example_bulletins) EXPECT_TRUE(read_file(b / name) == built_in[name]) << name;
          continue;
        }
        // A journal that cannot be made or written: the bulletins are replaced without it, and a
        // warning says so.
        if (o.report.warnings.size() == 1 && std::holds_alternative<warning::journal_unwritten>(o.report.warnings[0])) {
          EXPECT_EQ(a.error, std::get<warning::journal_unwritten>(o.report.warnings[0]).os_error);
          EXPECT_EQ(0, o.status);
          for (const char* name : example_bulletins) EXPECT_TRUE(read_file(b / name) == complete[name]) << name;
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
          // A journal that cannot be taken away once the bulletins are replaced is cut to nothing.
          EXPECT_TRUE(may_go_on(c)) << "a failure that changes the output was taken as success";
          continue;
        }
        EXPECT_FALSE(must_go_on(c)) << "a call retried or cut short, a failure to show the screen or the report, or "
                                       "a reserve the file system cannot make failed the run: "
                                    << message_of(o.screen);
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
        // A bulletin whose close failed holds its whole new text, and its line says so.
        const std::string written = what == os::call::close ? "; its new text is written" : "";
        // A journal that could not be taken away after the bulletins were replaced.
        if (o.report.failure->role == file_role::journal && o.report.failure->kind == failure_kind::removing) {
          EXPECT_NE(std::string::npos, line.find(": " + os::error_text(a.error) + "; the bulletins are replaced"))
              << line;
          for (const char* name : example_bulletins) EXPECT_TRUE(read_file(b / name) == complete[name]) << name;
          continue;
        }
        EXPECT_TRUE(line.ends_with(": " + os::error_text(a.error) + locked + written)) << line;
        if (shown == display_mode::transcript) {
          EXPECT_EQ(line + "\n", o.errors);
        }
        // Only a failure that may leave a new text comes in the replacing step.
        const bool writing = named.find("Error Writing") == 0 && (rule_of(what).leaves & new_text) != 0;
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

}  // namespace qorval::testing
