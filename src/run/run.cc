// run.cc - the run sequence.
#include "run/run.h"

#include <array>
#include <new>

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
  configuration config;
  os::file_handle log_fd = os::no_file;
  std::array<open_result, bulletin_count> bulletins{};  // ANSI, ASCII, RIP; open while fd is not no_file
  std::array<int, bulletin_count> write_errors{};       // the error of replacing each bulletin, or 0
};

const std::string& bulletin_path(const configuration& c, std::size_t which) {
  const std::string* paths[bulletin_count] = {&c.ansi_path, &c.ascii_path, &c.rip_path};
  return *paths[which];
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
    const bool closed = close_file(b.fd) == 0;
    if ((!closed || s.write_errors[which] != 0) && unwritten == nullptr) unwritten = &bulletin_path(s.config, which);
  }
  if (status == exit_complete && unwritten != nullptr) {
    show_file_error(s.oc.screen, writing_output, *unwritten);
    status = exit_failed;
  }
  refresh(s.oc);
  return status;
}

// A read that an interrupt cut short is no fault of the file: an interrupted run names none.
int report_file_error(run_state& s, file_failure failure, std::string_view path) {
  if (os::interrupt_received() == 0) show_file_error(s.oc.screen, failure, path);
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
  const std::string config_path = arguments.empty() ? std::string(default_configuration_path) : arguments[0];
  open_result config_file = open_for_reading(config_path);
  if (config_file.fd == os::no_file) return report_file_error(s, opening_input, config_path);
  text_reader config_reader = make_text_reader(config_file.fd, 4096);
  read_status config_read = read_configuration(config_reader, s.config);
  (void)close_file(config_file.fd);  // read already: a failed close loses nothing
  if (config_read == read_status::failed) return report_file_error(s, reading_input, config_path);

  if (s.config.log_path == none_marker) return shut_down(s, exit_failed);
  open_result log_file = open_for_reading(s.config.log_path);
  if (log_file.fd == os::no_file) return report_file_error(s, opening_input, s.config.log_path);
  s.log_fd = log_file.fd;

  std::vector<file_identity> held = protected_files(config_file.identity, log_file.identity, s.config.colour_path);
  for (std::size_t which = 0; which < bulletin_count; ++which) {
    const std::string& path = bulletin_path(s.config, which);
    if (path == none_marker) continue;
    open_result opened = open_bulletin(path, held);
    if (opened.fd == os::no_file) return report_file_error(s, opening_output, path);
    held.push_back(opened.identity);
    s.bulletins[which] = opened;
  }

  scheme_failure scheme_failed;
  const colour_scheme scheme = read_colour_scheme(s.config.colour_path, colour_slots, &scheme_failed);
  if (scheme_failed.failed)
    return report_file_error(s, scheme_failed.while_opening ? opening_input : reading_input, s.config.colour_path);

  poster_table table;
  log_dates dates;
  text_reader log_reader = make_text_reader(s.log_fd);
  // The display is brought up to date between the scan's blocks; an interrupt stops the scan.
  const scan_progress progress{oc.screen, [&oc] {
                                 refresh(oc);
                                 return os::interrupt_received() == 0;
                               }};
  scan_result scanned = scan_callers_log(log_reader, s.config.exclude_list, table, dates, progress);
  if (os::interrupt_received() != 0) return shut_down(s, exit_failed);
  if (scanned.status == read_status::failed) return report_file_error(s, reading_input, s.config.log_path);
  if (scanned.status == read_status::stopped) return shut_down(s, exit_failed);  // no bulletin from part of a log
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
  run_state s{oc, {}, os::no_file, {}, {}};
  show_banner(oc.screen);
  refresh(oc);
  try {
    return run_sequence(s, arguments);
  } catch (const std::bad_alloc&) {
    // Showing the message and closing the files allocate nothing, and the display draws into
    // room it set aside at the start.
    show_memory_error(oc.screen);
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
  int status = run(arguments, oc);
  finish_display(oc.shown, oc.screen);
  if (live) os::end_live_console(oc.shown.fd);
  // An interrupted run ends as the signal would have ended it, once the terminal is put right
  // or the transcript written; one that came during the replacing step waited for it to finish.
  if (int signal = os::interrupt_received()) os::end_by_signal(signal);
  return status;
}

}  // namespace qorval
