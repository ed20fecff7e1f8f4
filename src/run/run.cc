// run.cc - the run sequence.
#include "run/run.h"

#include <array>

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
  std::array<text_writer, bulletin_count> bulletins{};  // ANSI, ASCII, RIP; open while fd is not no_file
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

// What went wrong with a file: the message's verb, and the word for the file's direction.
struct file_failure {
  std::string_view verb;  // "Opening", "Reading" or "Writing", each seven letters
  std::string_view word;  // "Input" or "Output"
};
constexpr file_failure opening_input{"Opening", "Input"};
constexpr file_failure opening_output{"Opening", "Output"};
constexpr file_failure reading_input{"Reading", "Input"};
constexpr file_failure writing_output{"Writing", "Output"};

// Shows "\aError <verb> <path> file for <word> ...... Aborting!\a" on row 7, about the middle of
// the 80 columns: 41 columns of the message are its own besides the path and the word.
void show_file_error(console& screen, file_failure failure, std::string_view path) {
  constexpr int own_columns = 41;
  int column = 40 - (static_cast<int>(path.size() + failure.word.size()) + own_columns) / 2;
  move_cursor(screen, 1, message_row);
  clear_to_end_of_line(screen);
  move_cursor(screen, column, message_row);  // a column below 1 is ignored: the message starts at 1
  print(screen, "\aError ");
  print(screen, failure.verb);
  print(screen, " ");
  print(screen, path);
  print(screen, " file for ");
  print(screen, failure.word);
  print(screen, " ...... Aborting!\a");
}

// Closes the callers log, then each open bulletin in the order ANSI, ASCII, RIP, writing out what
// is still buffered. A complete run whose bulletin could not be written out ends with the
// Writing message for the first such bulletin and status 1.
int shut_down(run_state& s, int status) {
  (void)close_file(s.log_fd);  // read to its end already: a failed close loses nothing
  const std::string* unwritten = nullptr;
  for (std::size_t which = 0; which < bulletin_count; ++which) {
    text_writer& b = s.bulletins[which];
    if (b.fd == os::no_file) continue;
    bool written = flush(b);
    if (close_file(b.fd) != 0) written = false;
    if (!written && unwritten == nullptr) unwritten = &bulletin_path(s.config, which);
  }
  if (status == exit_complete && unwritten != nullptr) {
    show_file_error(s.oc.screen, writing_output, *unwritten);
    status = exit_failed;
  }
  refresh(s.oc);
  return status;
}

int report_file_error(run_state& s, file_failure failure, std::string_view path) {
  show_file_error(s.oc.screen, failure, path);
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

}  // namespace

int run(const std::vector<std::string>& arguments, operator_console& oc) {
  run_state s{oc, {}, os::no_file, {}};
  show_banner(oc.screen);
  refresh(oc);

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
    s.bulletins[which].fd = opened.fd;
  }

  const colour_scheme scheme = read_colour_scheme(s.config.colour_path, colour_slots);

  poster_table table;
  log_dates dates;
  text_reader log_reader = make_text_reader(s.log_fd);
  // The display is brought up to date between the scan's blocks; the scan always goes on.
  const scan_progress progress{oc.screen, [&oc] {
                                 refresh(oc);
                                 return true;
                               }};
  // A large log is scanned on every processor the run may use, with the same result.
  scan_result scanned = scan_log(log_reader, s.config.exclude_list, table, dates, progress);
  if (scanned.status == read_status::failed) return report_file_error(s, reading_input, s.config.log_path);
  if (scanned.status == read_status::stopped) return shut_down(s, exit_failed);  // no bulletin from part of a log
  rank_posters(table);

  const bulletin_inputs inputs{select_top_ten(table), s.config.bbs_name, dates.start_date,
                               dates.end_date,        scheme.header_line, scheme.footer_line};
  auto& [ansi, ascii, rip] = s.bulletins;
  // A bulletin is written when its path was not NONE, that is when it was opened.
  if (ansi.fd != os::no_file) write_text(ansi, write_ansi_bulletin(inputs, scheme.colour_table));
  if (ascii.fd != os::no_file) write_text(ascii, write_ascii_bulletin(inputs));
  if (rip.fd != os::no_file) write_text(rip, write_rip_bulletin(inputs, scheme.colour_table));
  return shut_down(s, exit_complete);
}

int run_program(int argc, char** argv) {
  // A closed standard output must not end the run: the console is only the operator's view.
  os::prepare_process_output();
  operator_console oc;
  oc.shown = detect_display(os::standard_output());
  const bool live = oc.shown.mode == display_mode::live;
  if (live) os::begin_live_console(oc.shown.fd);
  int status = run(os::arguments(argc, argv), oc);
  finish_display(oc.shown, oc.screen);
  if (live) os::end_live_console(oc.shown.fd);
  return status;
}

}  // namespace qorval
