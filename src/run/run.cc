// run.cc - the run sequence.
#include "run/run.h"

#include <algorithm>
#include <array>
#include <new>
#include <optional>

#include "analysis/line_rules.h"
#include "analysis/parallel_scan.h"
#include "analysis/ranking.h"
#include "analysis/scanner.h"
#include "bulletin/ansi_bulletin.h"
#include "bulletin/ascii_bulletin.h"
#include "bulletin/recognise.h"
#include "bulletin/rip_bulletin.h"
#include "config/colour_scheme.h"
#include "config/configuration.h"
#include "config/text_checks.h"
#include "platform/files.h"
#include "platform/os.h"
#include "platform/text_stream.h"
#include "publish/bulletin_set.h"
#include "publish/recovery.h"
#include "run/command_line.h"
#include "run/diagnostics.h"
#include "run/preview.h"
#include "run/progress_line.h"

namespace qorval {

namespace {

constexpr int exit_complete = 0;
constexpr int exit_failed = 1;
constexpr int banner_colour = 12;   // light red
constexpr int progress_colour = 9;  // light blue: every later console text of the run
constexpr int message_row = 7;

struct run_state {
  operator_console& oc;
  run_report& report;
  run_settings settings{};
  std::string folder{};  // the current directory, which relative paths are taken from
  configuration config{};
  file_identity config_identity{};  // the configuration and the log, never to be written
  file_identity log_identity{};
  os::file_handle log_fd = os::no_file;
  bool log_regular = false;  // an ordinary file, which can be looked at again
  // A check writes nothing: it gives each lock back at once and only notes what a run would do.
  bool check = false;
  bulletin_set bulletins{};
  std::vector<poster_record> check_rows{};  // the rows a run would write, once a check has ranked
};

// How the run ends, as the step that ends it says. A run that ends early leaves every bulletin as
// it was.
struct run_end {
  int status = exit_failed;                 // exit_complete only after the replacing step, or a check's scan
  std::optional<failure_record> failure{};  // what failed, for standard error and row 7
};
// What a step gives: nothing while the run goes on, else how it ends.
using step_result = std::optional<run_end>;

// An interrupt, or a log the scan could not read whole: nothing more to tell.
const run_end stopped{};

run_end failed_at(const run_state& s, failure_kind kind, file_role role, const std::string& path,
                  std::size_t config_line, int os_error) {
  return {.failure = failure_record{kind, role, path, config_line, folder_of(path, s.folder), os_error}};
}

run_end bulletin_failed(const run_state& s, failure_kind kind, std::size_t which, int os_error) {
  const bulletin_file& b = s.bulletins.files[which];
  return failed_at(s, kind, b.role, b.path, b.config_line, os_error);
}

// The words of the bulletin set's refusals.
failure_cause cause_of(set_refusal refusal) {
  switch (refusal) {
    case set_refusal::not_a_bulletin:
      return failure_cause::not_a_bulletin;
    case set_refusal::unreadable_bulletin:
      return failure_cause::unreadable_bulletin;
    case set_refusal::callers_log:
      return failure_cause::callers_log;
    case set_refusal::other_form:
      return failure_cause::other_form;
    case set_refusal::guarded:
      return failure_cause::guarded;
    case set_refusal::cannot_lock:
      return failure_cause::cannot_lock;
    case set_refusal::none:
      break;
  }
  return failure_cause::system;
}

// The journal beside the bulletins failed: its path, and the bulletin it is named after.
run_end journal_failed(const run_state& s, failure_kind kind, const std::string& path, int os_error) {
  return failed_at(s, kind, file_role::journal, path, 0, os_error);
}

// A bulletin the set could not take ends the run with its Opening Output error.
run_end bulletin_refused(const run_state& s, const set_failure& refused) {
  if (refused.of_journal) return journal_failed(s, failure_kind::opening, s.bulletins.journal.path, refused.os_error);
  run_end end = bulletin_failed(s, failure_kind::opening, refused.which, refused.os_error);
  end.failure->cause = cause_of(refused.refusal);
  end.failure->other_role = refused.other_role;
  end.failure->other_line = refused.other_line;
  return end;
}

void show_banner(console& screen) {
  clear_screen(screen);
  set_text_colour(screen, banner_colour);
  move_cursor(screen, 29, 1);
  print(screen, "Quennelworks Presents!");
  move_cursor(screen, 18, 2);
  print(screen, "QORVAL, Bulletin Creator for Spitfire BBS's");
  move_cursor(screen, 18, 3);
  print(screen, "-------------------------------------------");
  move_cursor(screen, 34, 4);
  print(screen, "Version ");
  print(screen, version_text);
  set_text_colour(screen, progress_colour);
}

// Clears row 7 and puts the cursor where a message `visible_columns` wide (bells take no column)
// stands about the middle of the 80 columns. A column below 1 is ignored: the message starts at 1.
void begin_message(console& screen, std::size_t visible_columns) {
  move_cursor(screen, 1, message_row);
  clear_to_end_of_line(screen);
  move_cursor(screen, 40 - static_cast<int>(visible_columns) / 2, message_row);
}

// What went wrong with a file: the message's verb, and the direction the file was opened for.
struct file_failure {
  std::string_view verb;       // "Opening", "Reading" or "Writing", each seven letters
  std::string_view direction;  // "Input" or "Output"
};
constexpr file_failure opening_input{"Opening", "Input"};
constexpr file_failure opening_output{"Opening", "Output"};
constexpr file_failure reading_input{"Reading", "Input"};
constexpr file_failure writing_output{"Writing", "Output"};

// Shows "\aError <verb> <path> file for <direction> ...... Aborting!\a" on row 7: 41 columns of
// the message are its own besides the path and the direction.
void show_file_error(console& screen, file_failure failure, std::string_view path) {
  constexpr std::size_t own_columns = 41;
  begin_message(screen, path.size() + failure.direction.size() + own_columns);
  print(screen, "\aError ");
  print(screen, failure.verb);
  print(screen, " ");
  print(screen, path);
  print(screen, " file for ");
  print(screen, failure.direction);
  print(screen, " ...... Aborting!\a");
}

void show_memory_error(console& screen) {
  constexpr std::string_view message = "\aNot Enough Memory ...... Aborting!\a";
  begin_message(screen, message.size() - 2);
  print(screen, message);
}

// The screen's words for a failure of one of the run's files.
file_failure screen_words(failure_kind kind, file_role role) {
  const file_failure opening = is_bulletin(role) || role == file_role::journal ? opening_output : opening_input;
  if (kind == failure_kind::recovering) return opening_output;
  return kind == failure_kind::opening ? opening : kind == failure_kind::reading ? reading_input : writing_output;
}

// Notes a failure for standard error and shows it on row 7. A run tells one failure: the step's,
// or the first bulletin that could not be written, or running out of memory, which can cut the
// telling of another short and then replaces it. A log that is NONE is not shown. A read or an
// open that an interrupt cut short is no fault of the file: an interrupted run names none, on
// row 7 or on standard error. A bulletin that could not be written in the replacing step is named
// all the same, unless an interrupt cut short its write to a FIFO or a device.
void tell_failure(run_state& s, const failure_record& failure) {
  const bool of_a_bulletin_written = failure.kind == failure_kind::writing || failure.kind == failure_kind::closing;
  if (failure.kind != failure_kind::out_of_memory && !of_a_bulletin_written && os::interrupt_received() != 0) return;
  s.report.failure = failure;
  if (failure.kind == failure_kind::out_of_memory) {
    show_memory_error(s.oc.screen);
    return;
  }
  if (failure.kind == failure_kind::log_is_none) return;
  show_file_error(s.oc.screen, screen_words(failure.kind, failure.role), failure.path);
}

// Closes the callers log, then each open bulletin in the order ANSI, ASCII, RIP, and gives the
// first that could not be replaced or closed. Nothing here writes a bulletin.
unwritten_bulletin close_files(run_state& s) {
  (void)close_file(s.log_fd);  // read to its end already: a failed close loses nothing
  return close_bulletins(s.bulletins);
}

// The bulletins left other than they were, each on a line of its own after the failure's: those
// whose writing failed and that could not be given back their old text (only a run that reached
// the replacing step has any), and those the run made and could not take away again.
void tell_unrestored(run_state& s) {
  for (std::size_t which = 0; which < bulletin_count; ++which) {
    const bulletin_file& b = s.bulletins.files[which];
    if (b.restore_error != 0)
      s.report.unrestored.push_back(*bulletin_failed(s, failure_kind::restoring, which, b.restore_error).failure);
    if (b.remove_error != 0)
      s.report.unrestored.push_back(*bulletin_failed(s, failure_kind::removing, which, b.remove_error).failure);
  }
}

// What a check found a run would do, for its last line.
check_summary summary_of_check(const run_state& s, int status) {
  check_summary summary{.failed = status != exit_complete,
                        .interrupted = os::interrupt_received() != 0,
                        .journal_found = s.bulletins.journal_found,
                        .no_journal = s.bulletins.journal_unavailable != 0};
  for (const bulletin_file& b : s.bulletins.files) {
    if (b.would_replace) summary.replaced.push_back(b.path);
    if (b.would_create) summary.created.push_back(b.path);
  }
  if (!summary.failed && !summary.interrupted) summary.rows = s.check_rows;
  return summary;
}

// The one place every run ends: the failure told, every open file closed and the status given.
// A complete run in which a bulletin could not be replaced or closed ends with the Writing message
// for the first such bulletin and status 1. Allocates nothing for a run out of memory.
int end_run(run_state& s, const run_end& end) {
  if (end.failure) tell_failure(s, *end.failure);
  const unwritten_bulletin unwritten = close_files(s);
  int status = end.status;
  if (status == exit_complete && unwritten.which != bulletin_count) {
    const failure_kind kind = unwritten.closing ? failure_kind::closing : failure_kind::writing;
    tell_failure(s, *bulletin_failed(s, kind, unwritten.which, unwritten.error).failure);
    status = exit_failed;
  }
  // Only once every bulletin is closed, the new ones on the disk or the old ones back, is the
  // journal no longer needed.
  if (int error = end_run_journal(s.bulletins); error != 0 && status == exit_complete) {
    status = exit_failed;
    try {
      tell_failure(s, *journal_failed(s, failure_kind::removing, s.bulletins.journal.path, error).failure);
    } catch (const std::bad_alloc&) {
      tell_failure(s, {.kind = failure_kind::out_of_memory});
    }
  }
  if (!end.failure || end.failure->kind != failure_kind::out_of_memory) tell_unrestored(s);
  try {
    if (s.check) s.report.check = summary_of_check(s, status);
  } catch (const std::bad_alloc&) {
    // A check out of memory has said so; its last line is left out.
  }
  refresh(s.oc);
  return status;
}

// Arguments after the first name nothing.
void note_arguments(run_state& s, const std::vector<std::string>& arguments) {
  if (arguments.size() > 1)
    s.report.warnings.push_back(warning::extra_arguments{.arguments = {arguments.begin() + 1, arguments.end()}});
}

// Each item in the file's order: a path that looks like NONE, or one with white space at an edge
// or a control character in it; a text for the bulletins in UTF-8.
void note_configuration(run_state& s) {
  for (std::size_t i = 0; i < configuration_items; ++i) {
    const configuration_entry& item = s.config.items[i];
    const bool path = i >= log_path_item && i <= colour_path_item;
    if (item.looks_like_none)
      s.report.warnings.push_back(warning::none_look_alike{.config_line = item.line, .text = item.text});
    else if (const path_oddity oddity = path ? oddity_of(item.text) : path_oddity::none; oddity != path_oddity::none)
      s.report.warnings.push_back(warning::odd_path{.config_line = item.line, .text = item.text, .oddity = oddity});
    else if (item.utf8_text)
      s.report.warnings.push_back(warning::utf8_text{.config_line = item.line, .text = item.text});
  }
}

// What the colour scheme's reading noted: a scheme that was named but could not be opened (an
// empty path, no sixth line or an empty one, and NONE ask for the built-in scheme; a look-alike
// of NONE has been warned about), values that are not numbers, a value line that is probably
// missing, a header or footer that reads like a value line, so one is probably written twice,
// and UTF-8 text in the header or footer.
void note_colour_scheme(run_state& s, const colour_scheme_notes& notes, const colour_scheme& scheme) {
  const configuration_entry& item = s.config.items[colour_path_item];
  const std::string& path = item.text;
  if (notes.open_error != 0) {
    if (!path.empty() && path != none_marker && !item.looks_like_none)
      s.report.warnings.push_back(warning::colour_scheme_unopened{
          .path = path, .config_line = item.line, .folder = folder_of(path, s.folder), .os_error = notes.open_error});
    return;
  }
  for (const colour_scheme_notes::text_at& t : notes.non_numbers)
    s.report.warnings.push_back(warning::colour_value_not_number{.path = path, .file_line = t.line, .text = t.text});
  if (notes.unlisted_non_numbers != 0)
    s.report.warnings.push_back(
        warning::colour_values_not_numbers_more{.path = path, .count = notes.unlisted_non_numbers});
  if (notes.ended_before_values)
    s.report.warnings.push_back(
        warning::colour_scheme_short{.path = path, .last_line = notes.lines_read, .values_read = notes.values_read});
  else if (notes.last_value_not_number && notes.texts_read < 2)
    s.report.warnings.push_back(warning::colour_value_missing{
        .path = path, .last_value_line = notes.last_value_line, .header_read = notes.texts_read == 1});
  const std::string* const texts[] = {&scheme.header_line, &scheme.footer_line};
  for (std::size_t t = 0; t < notes.texts_read; ++t) {
    if (notes.text_like_value[t])
      s.report.warnings.push_back(warning::colour_text_like_value{
          .path = path, .file_line = notes.text_lines[t], .footer = t == 1, .text = *texts[t]});
    if (holds_utf8_text(*texts[t]))
      s.report.warnings.push_back(
          warning::utf8_text{.scheme_path = path, .scheme_line = notes.text_lines[t], .text = *texts[t]});
  }
}

// Whether the callers log holds nothing, or only its header line and blank lines: a log just
// started, as a rotation leaves it, which is nothing to warn of. Only an ordinary file can be
// looked at again; one that cannot be read now is warned of as before.
bool freshly_started(const run_state& s, std::uint64_t size) {
  constexpr std::uint64_t limit = 64 * 1024;  // far more than a header line and a few blank lines
  std::string text;
  if (!s.log_regular || size > limit || read_start(s.log_fd, limit, text) != 0) return false;
  text.resize(std::min(text.size(), text.find('\x1a')));  // a Ctrl-Z ends the log
  const std::size_t first_end = std::min(text.size(), text.find('\n'));
  std::string unused;
  if (!text.empty() && !header_start_date(std::string_view(text).substr(0, first_end), unused)) return false;
  return text.find_first_not_of(" \t\r\n", first_end) == std::string::npos;
}

// After the scan: excluded names that matched no caller but for letter case or trailing spaces,
// and a log that gave no caller block (unless it was just started), or blocks without a single
// message counted.
void note_scan(run_state& s, const scan_result& scanned, const poster_table& table, std::uint64_t log_size) {
  for (std::size_t slot = 0; slot < configured_exclusions; ++slot) {
    const configuration_entry& excluded = s.config.items[first_exclusion_item + slot];
    if (excluded.text.empty() || (scanned.matched_exclusions & (1u << slot)) != 0) continue;
    for (const poster_record& p : table.slots)
      if (same_name_but_case_or_trailing_spaces(excluded.text, name_of(p))) {
        s.report.warnings.push_back(warning::excluded_look_alike{
            .config_line = excluded.line, .excluded = excluded.text, .caller = std::string(name_of(p))});
        break;
      }
  }
  const bool counted =
      std::any_of(table.slots.begin(), table.slots.end(), [](const poster_record& p) { return p.total_count != 0; });
  if (counted) return;  // a counted message needs a caller block
  const configuration_entry& log = s.config.items[log_path_item];
  if (scanned.caller_blocks == 0) {
    if (freshly_started(s, log_size)) return;
    s.report.warnings.push_back(warning::log_without_callers{
        .path = log.text, .config_line = log.line, .folder = folder_of(log.text, s.folder)});
    return;
  }
  s.report.warnings.push_back(warning::log_without_messages{.path = log.text,
                                                            .config_line = log.line,
                                                            .folder = folder_of(log.text, s.folder),
                                                            .caller_blocks = scanned.caller_blocks});
}

// The usage or the version on standard output, before any banner or file. A reader that has gone
// (`qorval --help | head -1`) ends the program by SIGPIPE, left as it came, as it ends any Unix
// tool, silently and with status 141 from a shell; Windows has no such signal and gives EPIPE.
// Any other text that cannot be written (a full disk behind a redirection) is a failure the
// operator is told of: status 1 and a line on standard error.
int print_command_text(command_request request) {
  int error = write_all(os::standard_output(), command_text(request));
  if (error == 0) return exit_complete;
  (void)write_all(os::standard_error(), output_failure_line(error) + "\n");
  return exit_failed;
}

// ---- The steps, in the order the run takes them ---------------------------------------------

// The configuration: the first argument, or QORVAL.CFG.
step_result read_configuration_step(run_state& s, const std::vector<std::string>& arguments) {
  note_arguments(s, arguments);
  const std::string config_path = arguments.empty() ? std::string(default_configuration_path) : arguments[0];
  open_result config_file = open_for_reading(config_path);
  if (config_file.fd == os::no_file)
    return failed_at(s, failure_kind::opening, file_role::configuration, config_path, 0, config_file.os_error);
  const closing_guard closing{config_file.fd};  // when the step ends, out of memory too
  text_reader config_reader = make_text_reader(config_file.fd, 4096);
  read_status config_read = read_configuration(config_reader, s.config);
  if (config_read == read_status::failed)
    return failed_at(s, failure_kind::reading, file_role::configuration, config_path, 0, config_reader.os_error);
  if (s.config.utf16_text) {
    run_end end = failed_at(s, failure_kind::reading, file_role::configuration, config_path, 0, 0);
    end.failure->cause = failure_cause::utf16_text;
    return end;
  }
  // The callers log given in the configuration's place: its lines are no items to warn of.
  if (s.config.lines_read.starts_with(marker::log_started) || look_at_start(s.config.lines_read).caller_block) {
    run_end end = failed_at(s, failure_kind::reading, file_role::configuration, config_path, 0, 0);
    end.failure->cause = failure_cause::config_is_log;
    return end;
  }
  s.config_identity = config_file.identity;
  note_configuration(s);
  return {};
}

// The words for a journal that does not fit.
failure_cause cause_of(recovery_refusal refusal) {
  switch (refusal) {
    case recovery_refusal::not_a_journal:
      return failure_cause::journal_not_ours;
    case recovery_refusal::other_configuration:
      return failure_cause::journal_other_configuration;
    case recovery_refusal::bulletin_changed:
      return failure_cause::journal_bulletin_changed;
    case recovery_refusal::bulletin_gone:
      return failure_cause::journal_bulletin_gone;
    case recovery_refusal::none:
      break;
  }
  return failure_cause::system;
}

failure_kind kind_of(recovery_step step) {
  switch (step) {
    case recovery_step::opening:
      return failure_kind::opening;
    case recovery_step::reading:
      return failure_kind::reading;
    case recovery_step::writing:
      return failure_kind::writing;
    case recovery_step::removing:
      break;
  }
  return failure_kind::removing;
}

// A run cut short by a crash or a power cut left its journal: its bulletins are put back to
// their old texts before anything else, so even a run that then fails leaves them consistent.
// The configuration, the callers log and the colour scheme are never written. A check only
// notes the journal.
step_result recover_step(run_state& s) {
  bulletin_set set = make_bulletin_set(s.config, s.check);
  guard(set, s.config_identity, file_role::configuration, 0);
  const configuration_entry& log = s.config.items[log_path_item];
  if (file_identity identity; log.text != none_marker && os::identify_path(log.text, identity) == 0)
    guard(set, identity, file_role::callers_log, log.line);
  const configuration_entry& scheme = s.config.items[colour_path_item];
  (void)guard_colour_scheme(set, scheme.text, scheme.line);  // one that cannot be looked at is told later
  const recovery found = recover_from_journal(set);
  s.bulletins.journal_found = set.journal_found;
  switch (found.end) {
    case recovery_end::none:
    case recovery_end::left_alone:
      return {};
    case recovery_end::put_back:
    case recovery_end::discarded:
      s.report.recovered = recovery_notice{.journal_path = found.journal_path,
                                           .began_at = found.began_at,
                                           .put_back = found.end == recovery_end::put_back};
      return {};
    case recovery_end::refused: {
      run_end end = journal_failed(s, failure_kind::recovering, found.journal_path, 0);
      const bulletin_file& b = set.files[found.which];
      end.failure->cause = cause_of(found.refusal);
      end.failure->other_role = b.role;
      end.failure->other_line = b.config_line;
      end.failure->other_path = b.path;
      end.failure->began_at = found.began_at;
      return end;
    }
    case recovery_end::failed:
      break;
  }
  const set_failure& failure = *found.failure;
  if (failure.of_journal) return journal_failed(s, kind_of(found.step), found.journal_path, failure.os_error);
  const bulletin_file& b = set.files[failure.which];
  if (found.step == recovery_step::opening && failure.refusal != set_refusal::none) {
    s.bulletins.files[failure.which].path = b.path;
    return bulletin_refused(s, failure);
  }
  return failed_at(s, kind_of(found.step), b.role, b.path, b.config_line, failure.os_error);
}

// The callers log, read-only and shared; NONE leaves nothing to count.
step_result open_log_step(run_state& s) {
  const configuration_entry& log = s.config.items[log_path_item];
  if (log.text == none_marker)
    return failed_at(s, failure_kind::log_is_none, file_role::callers_log, log.text, log.line, 0);
  if (log.line == 0) {  // the configuration ended before the log's line: no path to open
    run_end end = failed_at(s, failure_kind::opening, file_role::callers_log, log.text, log_path_item + 1, 0);
    end.failure->cause = failure_cause::missing_line;
    return end;
  }
  open_result log_file = open_for_reading(log.text);
  if (log_file.fd == os::no_file)
    return failed_at(s, failure_kind::opening, file_role::callers_log, log.text, log.line, log_file.os_error);
  s.log_fd = log_file.fd;
  s.log_regular = log_file.regular;
  s.log_identity = log_file.identity;
  // A path that names one of this program's bulletins is a configuration line missing or out of
  // place: nothing is opened for writing.
  const log_start start = look_at_log(log_file);
  if (start.os_error != 0)
    return failed_at(s, start.while_opening ? failure_kind::opening : failure_kind::reading, file_role::callers_log,
                     log.text, log.line, start.os_error);
  if (start.is_bulletin) {
    run_end end = failed_at(s, failure_kind::opening, file_role::callers_log, log.text, log.line, 0);
    end.failure->cause = failure_cause::log_is_bulletin;
    return end;
  }
  return {};
}

// Each bulletin whose path is not NONE, locked and left as it is until the replacing step; the
// configuration, the callers log and the colour scheme are never to be written. A check only
// looks, and gives each lock back at once.
step_result open_bulletins_step(run_state& s) {
  bulletin_set& set = s.bulletins;
  guard(set, s.config_identity, file_role::configuration, 0);
  guard(set, s.log_identity, file_role::callers_log, s.config.line(log_path_item));
  const configuration_entry& scheme = s.config.items[colour_path_item];
  if (int error = guard_colour_scheme(set, scheme.text, scheme.line))
    return failed_at(s, failure_kind::opening, file_role::colour_scheme, scheme.text, scheme.line, error);
  // The journal is begun before any bulletin is made, and is never a bulletin itself.
  std::optional<set_failure> refused = begin_journal(set, os::local_time_text());
  if (!refused && set.journal.fd != os::no_file) guard(set, set.journal.identity, file_role::journal, 0);
  if (!refused) refused = take_bulletins(set);
  for (const long_wait& w : set.long_waits) {
    const bulletin_file& b = set.files[w.which];
    const std::string& path = w.journal ? set.journal.path : b.path;
    s.report.warnings.push_back(warning::bulletin_waited{.role = w.journal ? file_role::journal : b.role,
                                                         .path = path,
                                                         .config_line = w.journal ? 0 : b.config_line,
                                                         .folder = folder_of(path, s.folder),
                                                         .waited_ms = w.waited_ms});
  }
  if (refused) return bulletin_refused(s, *refused);
  // The scheme is read from its path now: one that names a bulletin this run made would read the
  // run's own empty file.
  if (std::optional<set_failure> made = scheme_is_a_new_bulletin(set, scheme.text, scheme.line))
    return bulletin_refused(s, *made);
  return {};
}

// The colour scheme, or the built-in one; only a failing machine ends the run here.
step_result read_scheme_step(run_state& s, colour_scheme& scheme) {
  const configuration_entry& item = s.config.items[colour_path_item];
  colour_scheme_reading reading = read_colour_scheme(item.text, colour_slots);
  const scheme_failure& failed = reading.failure;
  if (failed.failed) {
    run_end end = failed_at(s, failed.while_opening ? failure_kind::opening : failure_kind::reading,
                            file_role::colour_scheme, item.text, item.line, failed.os_error);
    if (failed.utf16_text) end.failure->cause = failure_cause::utf16_text;
    return end;
  }
  note_colour_scheme(s, reading.notes, reading.scheme);
  scheme = std::move(reading.scheme);
  return {};
}

// What the scan hands on to the ranking and the writers.
struct scanned_log {
  poster_table table;
  log_dates dates;
};

// The callers log could not be read.
run_end log_unreadable(const run_state& s, int os_error) {
  const configuration_entry& log = s.config.items[log_path_item];
  return failed_at(s, failure_kind::reading, file_role::callers_log, log.text, log.line, os_error);
}

// The size of the open callers log, to tell whether it was cut while it was read (0 for a pipe).
step_result log_size(const run_state& s, std::uint64_t& size) {
  os::file_info info;
  if (int error = os::info_of(s.log_fd, info)) return log_unreadable(s, error);
  size = info.size;
  return {};
}

// The scan of the callers log, ranked. An interrupt, or a log read only in part, gives no bulletin.
// A log that is shorter when the scan ends than when it began was rotated or cut while it was read:
// the bulletins count what was read, and a warning says so.
step_result scan_step(run_state& s, scanned_log& out) {
  operator_console& oc = s.oc;
  std::uint64_t size_at_start = 0;
  if (step_result end = log_size(s, size_at_start)) return end;
  // A short ordinary log gets a buffer its own size, read in one go as the usual block would be,
  // so it costs no room, nor the time to clear it, for a block it would not fill.
  const std::size_t capacity = s.log_regular && size_at_start < default_read_capacity
                                   ? static_cast<std::size_t>(size_at_start) + 1
                                   : default_read_capacity;
  text_reader log_reader = make_text_reader(s.log_fd, capacity);
  // Row 13 and the display are brought up to date between the scan's blocks; an interrupt stops
  // the scan.
  progress_line line;
  const scan_progress progress{[&oc, &line](const scan_position& at) {
    show_scan_position(oc.screen, line, at);
    refresh(oc);
    return os::interrupt_received() == 0;
  }};
  // A large log is scanned on every processor the run may use, with the same result.
  scan_result scanned =
      scan_log(log_reader, exclude_list(s.config), out.table, out.dates, progress, s.settings.processors);
  show_scan_position(oc.screen, line, scanned.position);
  if (os::interrupt_received() != 0) return stopped;
  if (scanned.status == read_status::failed) return log_unreadable(s, scanned.os_error);
  if (scanned.status == read_status::stopped) return stopped;  // no bulletin from part of a log
  std::uint64_t size_at_end = 0;
  if (step_result end = log_size(s, size_at_end)) return end;
  if (size_at_end < size_at_start) {
    const configuration_entry& log = s.config.items[log_path_item];
    s.report.warnings.push_back(warning::log_shrank{.path = log.text,
                                                    .config_line = log.line,
                                                    .folder = folder_of(log.text, s.folder),
                                                    .size_at_start = size_at_start,
                                                    .size_at_end = size_at_end});
  }
  note_scan(s, scanned, out.table, size_at_end);
  rank_posters(out.table);
  return {};
}

// Every bulletin's new text, as its file will hold it.
using new_bulletins = std::array<std::string, bulletin_count>;

// The texts of the bulletins that were opened (their paths were not NONE), and their old bytes,
// so that one whose writing fails can be put back.
step_result make_texts_step(run_state& s, const scanned_log& scanned, const colour_scheme& scheme,
                            new_bulletins& made) {
  const bulletin_inputs inputs{select_top_ten(scanned.table), s.config.text(bbs_name_item), scanned.dates.start_date,
                               scanned.dates.end_date,        scheme.header_line,           scheme.footer_line};
  auto& [ansi, ascii, rip] = made;
  const auto& files = s.bulletins.files;
  if (files[0].held()) append_dos_text(ansi, write_ansi_bulletin(inputs, scheme.colour_table));
  if (files[1].held()) append_dos_text(ascii, write_ascii_bulletin(inputs));
  if (files[2].held()) append_dos_text(rip, write_rip_bulletin(inputs, scheme.colour_table));
  read_old_texts(s.bulletins);
  if (os::interrupt_received() != 0) return stopped;
  // Before the first byte of a bulletin is overwritten, the old and new texts are on the disk. An
  // interrupt until then still leaves every bulletin as it was.
  journal_new_texts(s.bulletins, made);
  if (os::interrupt_received() != 0) return stopped;
  const run_journal& journal = s.bulletins.journal;
  if (journal.failed != 0)
    s.report.warnings.push_back(warning::journal_unwritten{
        .path = journal.path, .folder = folder_of(journal.path, s.folder), .os_error = journal.failed});
  return {};
}

// The replacing step: each open bulletin in the order ANSI, ASCII, RIP, the others still replaced
// when one fails. It allocates nothing, and an interrupt is acted on once it is done; only a
// write to a FIFO or a device that has stalled is cut short by one. The errors are told when the
// files are closed.
run_end replace_step(run_state& s, const new_bulletins& made) {
  replace_bulletins(s.bulletins, made);
  return {.status = exit_complete};
}

// The run from the configuration to the replacing step, each step either going on or saying how
// the run ends. Until the replacing step every failure, an interrupt and running out of memory
// leave each bulletin as it was.
run_end run_sequence(run_state& s, const std::vector<std::string>& arguments) {
  s.folder = os::current_directory();
  if (step_result end = read_configuration_step(s, arguments)) return *end;
  s.bulletins = make_bulletin_set(s.config, s.check);
  if (step_result end = recover_step(s)) return *end;
  if (step_result end = open_log_step(s)) return *end;
  if (step_result end = open_bulletins_step(s)) return *end;
  colour_scheme scheme;
  if (step_result end = read_scheme_step(s, scheme)) return *end;
  scanned_log scanned;
  if (step_result end = scan_step(s, scanned)) return *end;
  if (s.check) {  // all a run does before it writes, and the rows it would write
    const top_ten top = select_top_ten(scanned.table);
    for (std::size_t r = 0; r < top.count; ++r) s.check_rows.push_back(*top.rows[r].poster);
    return {.status = exit_complete};
  }
  new_bulletins made;
  if (step_result end = make_texts_step(s, scanned, scheme, made)) return *end;
  return replace_step(s, made);
}

}  // namespace

int run(const std::vector<std::string>& arguments, operator_console& oc) {
  run_report unused;
  return run(arguments, oc, unused);
}

int run(const std::vector<std::string>& arguments, operator_console& oc, run_report& report,
        const run_settings& settings) {
  const bool check = read_command_line(arguments) == command_request::check;
  run_state s{.oc = oc, .report = report, .settings = settings, .check = check};
  show_banner(oc.screen);
  refresh(oc);
  try {
    return end_run(s, run_sequence(s, run_arguments(arguments)));
  } catch (const std::bad_alloc&) {
    // Showing the message and closing the files allocate nothing, and the display draws into
    // room it set aside at the start. The record holds no text, so it needs no memory either,
    // and its line on standard error is written as it stands.
    return end_run(s, {.failure = failure_record{.kind = failure_kind::out_of_memory}});
  }
}

int run_program(int argc, char** argv, const run_settings& settings) {
  const std::vector<std::string> arguments = os::arguments(argc, argv);
  const command_request request = read_command_line(arguments);
  if (request == command_request::help || request == command_request::version) return print_command_text(request);
  if (request == command_request::show) return show_file(arguments[1]);
  // A closed standard output must not end the run: the console is only the operator's view.
  os::prepare_process_output();
  os::prepare_process_memory();
  os::catch_interrupts();
  operator_console oc;
  oc.shown = detect_display(os::standard_output());
  const bool live = oc.shown.mode == display_mode::live;
  if (live) os::begin_live_console(oc.shown.fd);
  run_report report;
  int status = run(arguments, oc, report, settings);
  finish_display(oc.shown, oc.screen);
  // Below the screen, while a live console still takes UTF-8.
  if (report.check && write_check_rows(*report.check) != 0) status = exit_failed;
  if (live) os::end_live_console(oc.shown.fd);
  write_report(report, os::standard_error());  // below the finished screen, or after the transcript
  // An interrupted run ends as the signal would have ended it, once the terminal is put right
  // or the transcript written; one that came during the replacing step waited for it to finish.
  if (int signal = os::interrupt_received()) os::end_by_signal(signal);
  return status;
}

}  // namespace qorval
