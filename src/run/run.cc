// run.cc - the run sequence.
#include "run/run.h"

#include <algorithm>
#include <array>
#include <new>

#include "analysis/parallel_scan.h"
#include "analysis/ranking.h"
#include "analysis/scanner.h"
#include "bulletin/ansi_bulletin.h"
#include "bulletin/ascii_bulletin.h"
#include "bulletin/rip_bulletin.h"
#include "config/colour_scheme.h"
#include "config/configuration.h"
#include "platform/files.h"
#include "platform/os.h"
#include "platform/text_stream.h"
#include "run/command_line.h"
#include "run/diagnostics.h"
#include "run/progress_line.h"

namespace qorval {

namespace {

constexpr int exit_complete = 0;
constexpr int exit_failed = 1;
constexpr int banner_colour = 12;    // light red
constexpr int progress_colour = 9;   // light blue: every later console text of the run
constexpr int message_row = 7;

constexpr std::size_t bulletin_count = 3;

struct run_state {
  operator_console& oc;
  run_report& report;
  std::string folder;  // the current directory, which relative paths are taken from
  configuration config;
  os::file_handle log_fd = os::no_file;
  std::array<open_result, bulletin_count> bulletins{};  // ANSI, ASCII, RIP; open while fd is not no_file
  std::array<int, bulletin_count> write_errors{};       // the error of replacing each bulletin, or 0
};

const std::string& bulletin_path(const configuration& c, std::size_t which) {
  const std::string* paths[bulletin_count] = {&c.ansi_path, &c.ascii_path, &c.rip_path};
  return *paths[which];
}

constexpr file_role bulletin_roles[bulletin_count] = {file_role::ansi_bulletin, file_role::ascii_bulletin,
                                                      file_role::rip_bulletin};
constexpr configuration_item bulletin_items[bulletin_count] = {ansi_path_item, ascii_path_item, rip_path_item};

// Notes what failed, for the line on standard error. The first failure is the one told.
void record_failure(run_state& s, failure_kind kind, file_role role, const std::string& path,
                    std::size_t config_line, int os_error) {
  if (!s.report.failure)
    s.report.failure = failure_record{kind, role, path, config_line, folder_of(path, s.folder), os_error};
}

void record_bulletin_failure(run_state& s, failure_kind kind, std::size_t which, int os_error) {
  record_failure(s, kind, bulletin_roles[which], bulletin_path(s.config, which),
                 s.config.item_line[bulletin_items[which]], os_error);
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

// What went wrong with a file: the message's verb, and the word for the file's direction.
struct file_failure {
  std::string_view verb;  // "Opening", "Reading" or "Writing", each seven letters
  std::string_view word;  // "Input" or "Output"
};
constexpr file_failure opening_input{"Opening", "Input"};
constexpr file_failure opening_output{"Opening", "Output"};
constexpr file_failure reading_input{"Reading", "Input"};
constexpr file_failure writing_output{"Writing", "Output"};

// Shows "\aError <verb> <path> file for <word> ...... Aborting!\a" on row 7: 41 columns of the
// message are its own besides the path and the word.
void show_file_error(console& screen, file_failure failure, std::string_view path) {
  constexpr std::size_t own_columns = 41;
  begin_message(screen, path.size() + failure.word.size() + own_columns);
  print(screen, "\aError ");
  print(screen, failure.verb);
  print(screen, " ");
  print(screen, path);
  print(screen, " file for ");
  print(screen, failure.word);
  print(screen, " ...... Aborting!\a");
}

void show_memory_error(console& screen) {
  constexpr std::string_view message = "\aNot Enough Memory ...... Aborting!\a";
  begin_message(screen, message.size() - 2);
  print(screen, message);
}

// Closes the callers log, then each open bulletin in the order ANSI, ASCII, RIP. A complete run
// in which a bulletin could not be replaced or closed ends with the Writing message for the
// first such bulletin and status 1. Nothing here writes a bulletin.
int shut_down(run_state& s, int status) {
  (void)close_file(s.log_fd);  // read to its end already: a failed close loses nothing
  const std::string* unwritten = nullptr;
  for (std::size_t which = 0; which < bulletin_count; ++which) {
    open_result& b = s.bulletins[which];
    if (b.fd == os::no_file) continue;
    const int closing = close_file(b.fd);
    const int error = s.write_errors[which] != 0 ? s.write_errors[which] : closing;
    if (error == 0 || unwritten != nullptr) continue;
    unwritten = &bulletin_path(s.config, which);
    if (status == exit_complete) record_bulletin_failure(s, failure_kind::writing, which, error);
  }
  if (status == exit_complete && unwritten != nullptr) {
    show_file_error(s.oc.screen, writing_output, *unwritten);
    status = exit_failed;
  }
  refresh(s.oc);
  return status;
}

// The screen's words for a failure of one of the run's files.
file_failure screen_words(failure_kind kind, file_role role) {
  const file_failure opening = is_bulletin(role) ? opening_output : opening_input;
  return kind == failure_kind::opening ? opening : kind == failure_kind::reading ? reading_input : writing_output;
}

// Ends the run at a file that failed: noted for standard error and shown on row 7, except that a
// read an interrupt cut short is no fault of the file, so an interrupted run names none there.
int fail(run_state& s, failure_kind kind, file_role role, const std::string& path, std::size_t config_line,
         int os_error) {
  record_failure(s, kind, role, path, config_line, os_error);
  if (os::interrupt_received() == 0) show_file_error(s.oc.screen, screen_words(kind, role), path);
  return shut_down(s, exit_failed);
}

// The configuration, the callers log and, later, the colour scheme are never to be written: a
// bulletin path that names one of them cannot be opened.
std::vector<file_identity> protected_files(const file_identity& config, const file_identity& log,
                                           const std::string& colour_path) {
  std::vector<file_identity> held{config, log};
  file_identity scheme;
  if (os::identify_path(colour_path, scheme) == 0) held.push_back(scheme);
  return held;
}

// Arguments after the first name nothing.
void note_arguments(run_state& s, const std::vector<std::string>& arguments) {
  if (arguments.size() > 1)
    s.report.warnings.push_back({.kind = warning_kind::extra_arguments,
                                 .texts = {arguments.begin() + 1, arguments.end()}});
}

void note_none_look_alikes(run_state& s) {
  const std::string* items[configuration_items] = {&s.config.bbs_name,  &s.config.log_path,
                                                   &s.config.ansi_path, &s.config.ascii_path,
                                                   &s.config.rip_path,  &s.config.colour_path};
  for (std::size_t line : s.config.none_look_alike_lines)
    for (std::size_t item = 0; item < configuration_items; ++item)
      if (s.config.item_line[item] == line)
        s.report.warnings.push_back({.kind = warning_kind::none_look_alike, .config_line = line, .texts = {*items[item]}});
}

// A colour scheme that was named but could not be opened. An empty path (no sixth line, or an
// empty one) and NONE ask for the built-in scheme; a look-alike of NONE has been warned about.
void note_colour_scheme(run_state& s, const colour_scheme_notes& notes) {
  const std::string& path = s.config.colour_path;
  const std::size_t line = s.config.item_line[colour_path_item];
  if (notes.open_error != 0) {
    const auto& look_alikes = s.config.none_look_alike_lines;
    const bool warned = std::find(look_alikes.begin(), look_alikes.end(), line) != look_alikes.end();
    if (!path.empty() && path != none_marker && !warned)
      s.report.warnings.push_back({.kind = warning_kind::colour_scheme_unopened, .path = path, .config_line = line,
                                   .folder = folder_of(path, s.folder), .os_error = notes.open_error});
    return;
  }
  for (const colour_scheme_notes::text_at& t : notes.non_numbers)
    s.report.warnings.push_back(
        {.kind = warning_kind::colour_value_not_number, .path = path, .file_line = t.line, .texts = {t.text}});
  if (notes.unlisted_non_numbers != 0)
    s.report.warnings.push_back(
        {.kind = warning_kind::colour_values_not_numbers_more, .path = path, .count = notes.unlisted_non_numbers});
  if (notes.ended_before_values)
    s.report.warnings.push_back({.kind = warning_kind::colour_scheme_short, .path = path,
                                 .file_line = notes.lines_read, .count = notes.values_read});
}

// After the scan: excluded names that matched no caller but for letter case or trailing spaces,
// and a log that gave no caller block, or blocks without a single message counted.
void note_scan(run_state& s, const scan_result& scanned, const poster_table& table) {
  for (std::size_t slot = 0; slot < configured_exclusions; ++slot) {
    const std::string& name = s.config.exclude_list[slot];
    if (name.empty() || (scanned.matched_exclusions & (1u << slot)) != 0) continue;
    for (const poster_record& p : table.slots)
      if (same_name_but_case_or_trailing_spaces(name, name_of(p))) {
        s.report.warnings.push_back({.kind = warning_kind::excluded_look_alike,
                                     .config_line = s.config.item_line[first_exclusion_item + slot],
                                     .texts = {name, std::string(name_of(p))}});
        break;
      }
  }
  const bool counted = std::any_of(table.slots.begin(), table.slots.end(),
                                   [](const poster_record& p) { return p.total_count != 0; });
  if (counted) return;  // a counted message needs a caller block
  const std::string& path = s.config.log_path;
  s.report.warnings.push_back(
      {.kind = scanned.caller_blocks == 0 ? warning_kind::log_without_callers : warning_kind::log_without_messages,
       .path = path, .config_line = s.config.item_line[log_path_item], .folder = folder_of(path, s.folder),
       .count = scanned.caller_blocks});
}

// The usage or the version on standard output, before any banner or file. A text that cannot be
// written (a full disk behind a redirection) is a failure the operator is told of.
int print_command_text(command_request request) {
  int error = write_all(os::standard_output(), command_text(request));
  if (error == 0) return exit_complete;
  std::string message = "qorval: cannot write to standard output: ";
  message += os::error_text(error);
  message += "\n";
  (void)write_all(os::standard_error(), message);
  return exit_failed;
}

// Every bulletin's new text, as its file will hold it, and its old bytes where they could be
// read, so that one whose writing fails can be put back.
struct new_bulletins {
  std::array<std::string, bulletin_count> texts;
  std::array<std::string, bulletin_count> old;
  std::array<bool, bulletin_count> old_known{};
};

// The replacing step: each open bulletin in the order ANSI, ASCII, RIP, the others still replaced
// when one fails. It allocates nothing and is not cut short by an interrupt, which is acted on
// once it is done.
void replace_bulletins(run_state& s, const new_bulletins& made) {
  for (std::size_t which = 0; which < bulletin_count; ++which) {
    const open_result& b = s.bulletins[which];
    if (b.fd == os::no_file) continue;
    s.write_errors[which] = replace_content(b, made.texts[which], made.old_known[which] ? &made.old[which] : nullptr);
  }
}

// The run from the configuration to the shutdown. Until the replacing step every failure, an
// interrupt and running out of memory leave each bulletin as it was.
int run_sequence(run_state& s, const std::vector<std::string>& arguments) {
  operator_console& oc = s.oc;
  s.folder = os::current_directory();
  note_arguments(s, arguments);
  const std::string config_path = arguments.empty() ? std::string(default_configuration_path) : arguments[0];
  open_result config_file = open_for_reading(config_path);
  if (config_file.fd == os::no_file)
    return fail(s, failure_kind::opening, file_role::configuration, config_path, 0, config_file.os_error);
  text_reader config_reader = make_text_reader(config_file.fd, 4096);
  read_status config_read = read_configuration(config_reader, s.config);
  (void)close_file(config_file.fd);  // read already: a failed close loses nothing
  if (config_read == read_status::failed)
    return fail(s, failure_kind::reading, file_role::configuration, config_path, 0, config_reader.os_error);
  note_none_look_alikes(s);

  const std::size_t log_line = s.config.item_line[log_path_item];
  if (s.config.log_path == none_marker) {
    record_failure(s, failure_kind::log_is_none, file_role::callers_log, s.config.log_path, log_line, 0);
    return shut_down(s, exit_failed);
  }
  open_result log_file = open_for_reading(s.config.log_path);
  if (log_file.fd == os::no_file)
    return fail(s, failure_kind::opening, file_role::callers_log, s.config.log_path, log_line, log_file.os_error);
  s.log_fd = log_file.fd;

  std::vector<file_identity> held = protected_files(config_file.identity, log_file.identity, s.config.colour_path);
  for (std::size_t which = 0; which < bulletin_count; ++which) {
    const std::string& path = bulletin_path(s.config, which);
    if (path == none_marker) continue;
    open_result opened = open_bulletin(path, held);
    if (opened.fd == os::no_file)
      return fail(s, failure_kind::opening, bulletin_roles[which], path, s.config.item_line[bulletin_items[which]],
                  opened.os_error);
    held.push_back(opened.identity);
    s.bulletins[which] = opened;
  }

  scheme_failure scheme_failed;
  colour_scheme_notes scheme_notes;
  const colour_scheme scheme =
      read_colour_scheme(s.config.colour_path, colour_slots, &scheme_failed, &scheme_notes);
  if (scheme_failed.failed)
    return fail(s, scheme_failed.while_opening ? failure_kind::opening : failure_kind::reading,
                file_role::colour_scheme, s.config.colour_path, s.config.item_line[colour_path_item],
                scheme_failed.os_error);
  note_colour_scheme(s, scheme_notes);

  poster_table table;
  log_dates dates;
  text_reader log_reader = make_text_reader(s.log_fd);
  // Row 13 and the display are brought up to date between the scan's blocks; an interrupt stops
  // the scan.
  progress_line line;
  const scan_progress progress{[&oc, &line](const scan_position& at) {
    show_scan_position(oc.screen, line, at);
    refresh(oc);
    return os::interrupt_received() == 0;
  }};
  // A large log is scanned on every processor the run may use, with the same result.
  scan_result scanned = scan_log(log_reader, s.config.exclude_list, table, dates, progress);
  show_scan_position(oc.screen, line, scanned.position);
  if (os::interrupt_received() != 0) return shut_down(s, exit_failed);
  if (scanned.status == read_status::failed)
    return fail(s, failure_kind::reading, file_role::callers_log, s.config.log_path, log_line, scanned.os_error);
  if (scanned.status == read_status::stopped) return shut_down(s, exit_failed);  // no bulletin from part of a log
  note_scan(s, scanned, table);
  rank_posters(table);

  const bulletin_inputs inputs{select_top_ten(table), s.config.bbs_name, dates.start_date,
                               dates.end_date,        scheme.header_line, scheme.footer_line};
  new_bulletins made;
  auto& [ansi, ascii, rip] = made.texts;
  // A bulletin is written when its path was not NONE, that is when it was opened.
  if (s.bulletins[0].fd != os::no_file) append_dos_text(ansi, write_ansi_bulletin(inputs, scheme.colour_table));
  if (s.bulletins[1].fd != os::no_file) append_dos_text(ascii, write_ascii_bulletin(inputs));
  if (s.bulletins[2].fd != os::no_file) append_dos_text(rip, write_rip_bulletin(inputs, scheme.colour_table));
  for (std::size_t which = 0; which < bulletin_count; ++which) {
    const open_result& b = s.bulletins[which];
    if (b.fd != os::no_file && b.regular) made.old_known[which] = read_content(b.fd, made.old[which]);
  }
  if (os::interrupt_received() != 0) return shut_down(s, exit_failed);
  replace_bulletins(s, made);
  return shut_down(s, exit_complete);
}

}  // namespace

int run(const std::vector<std::string>& arguments, operator_console& oc) {
  run_report unused;
  return run(arguments, oc, unused);
}

int run(const std::vector<std::string>& arguments, operator_console& oc, run_report& report) {
  run_state s{oc, report, {}, {}, os::no_file, {}, {}};
  show_banner(oc.screen);
  refresh(oc);
  try {
    return run_sequence(s, arguments);
  } catch (const std::bad_alloc&) {
    // Showing the message and closing the files allocate nothing, and the display draws into
    // room it set aside at the start. The record holds no text, so it needs no memory either,
    // and its line on standard error is written as it stands.
    show_memory_error(oc.screen);
    report.failure = failure_record{.kind = failure_kind::out_of_memory};
    return shut_down(s, exit_failed);
  }
}

int run_program(int argc, char** argv) {
  const std::vector<std::string> arguments = os::arguments(argc, argv);
  if (command_request request = read_command_line(arguments); request != command_request::run)
    return print_command_text(request);
  // A closed standard output must not end the run: the console is only the operator's view.
  os::prepare_process_output();
  os::catch_interrupts();
  operator_console oc;
  oc.shown = detect_display(os::standard_output());
  const bool live = oc.shown.mode == display_mode::live;
  if (live) os::begin_live_console(oc.shown.fd);
  run_report report;
  int status = run(arguments, oc, report);
  finish_display(oc.shown, oc.screen);
  if (live) os::end_live_console(oc.shown.fd);
  write_report(report, os::standard_error());  // below the finished screen, or after the transcript
  // An interrupted run ends as the signal would have ended it, once the terminal is put right
  // or the transcript written; one that came during the replacing step waited for it to finish.
  if (int signal = os::interrupt_received()) os::end_by_signal(signal);
  return status;
}

}  // namespace qorval
