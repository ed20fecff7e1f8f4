// diagnostics.h - the lines the run writes on standard error.
//
// The screen and the bulletins say what they always said; standard error is the channel a
// scheduled job mails to the operator. A run that fails writes one line naming what failed, the
// path as given, the configuration line that named it, the folder a relative path was taken
// from and the system's reason. Mistakes that do not fail the run (a colour scheme that cannot
// be read, a look-alike of NONE, an excluded name in the wrong letter case, ...) each give a
// warning line. The run only records what happened; these functions turn a record into its line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "analysis/poster_table.h"
#include "config/file_role.h"
#include "config/text_checks.h"
#include "platform/os.h"

namespace qorval {

/// What a run that ends with status 1 failed at. `closing`: a bulletin's whole new text was
/// written, and closing it failed. `restoring`: a bulletin whose writing failed could not be given
/// back its old text (a line of its own, after the failure's).
enum class failure_kind {
  opening,
  reading,
  writing,
  closing,
  restoring,   // a bulletin not given back its old text
  removing,    // a bulletin this run made, and could not take away again
  recovering,  // the journal of a run cut short does not fit the bulletins: it is left in place
  log_is_none,
  out_of_memory
};

/// Why, when it is not the system's error.
enum class failure_cause {
  system,               // os_error says
  not_a_bulletin,       // a bulletin path names a file that holds something else
  unreadable_bulletin,  // a bulletin path names a file that may be written but not read
  utf16_text,           // the configuration or the colour scheme is UTF-16 text
  callers_log,          // a bulletin path names a file that holds a caller block
  other_form,           // a bulletin path names another form's bulletin: other_role's
  guarded,              // a bulletin path names another of the run's files: other_role, other_line
  cannot_lock,          // a bulletin's lock call failed, for another reason than another's lock
  log_is_bulletin,      // the callers log path names a bulletin of this program
  config_is_log,        // the configuration holds a callers log's header or a caller block
  missing_line,         // the configuration ended before config_line, the line that names the file
  // The journal of a run cut short, left in place: what does not fit.
  journal_not_ours,             // the file at its path is no journal of this program
  journal_other_configuration,  // it names another bulletin path than this configuration's: other_role's
  journal_bulletin_changed,     // other_role's bulletin has changed since that run
  journal_bulletin_gone,        // other_role's bulletin is no longer there, or another file is
};

struct failure_record {
  failure_kind kind = failure_kind::opening;
  file_role role = file_role::configuration;
  std::string path{};           // as given, on the command line or in the configuration
  std::size_t config_line = 0;  // the configuration line that named the file; 0 for the configuration itself
  std::string folder{};         // the folder a relative path was taken from; empty for an absolute path
  int os_error = 0;             // errno
  failure_cause cause = failure_cause::system;
  file_role other_role = file_role::configuration;  // other_form and guarded: the file meant
  std::size_t other_line = 0;                       // its configuration line
  std::string other_path{};                         // the journal's causes: that bulletin's path
  std::string began_at{};                           // the journal's: when the run cut short began
};

/// The line for a failure, without its line feed.
std::string failure_line(const failure_record& failure);

/// The fixed line for a run that ran out of memory: written as it stands, so nothing is
/// allocated when it is needed.
inline constexpr std::string_view out_of_memory_line = "qorval: out of memory\n";

/// The warnings, each kind a record of its own with the fields its line needs.
namespace warning {
struct extra_arguments {
  std::vector<std::string> arguments;  // those after the first
};
struct none_look_alike {
  std::size_t config_line = 0;
  std::string text;  // the line as read
};
struct colour_scheme_unopened {
  std::string path;
  std::size_t config_line = 0;
  std::string folder;
  int os_error = 0;
};
struct colour_value_not_number {
  std::string path;
  std::size_t file_line = 0;
  std::string text;  // the line's text
};
struct colour_values_not_numbers_more {
  std::string path;
  std::uint64_t count = 0;  // value lines without a number not listed
};
struct colour_scheme_short {
  std::string path;
  std::size_t last_line = 0;  // the file's last line
  std::uint64_t values_read = 0;
};
struct excluded_look_alike {
  std::size_t config_line = 0;
  std::string excluded;  // the name as configured
  std::string caller;    // the caller's name in the log
};
struct log_without_callers {
  std::string path;
  std::size_t config_line = 0;
  std::string folder;
};
struct log_without_messages {
  std::string path;
  std::size_t config_line = 0;
  std::string folder;
  std::uint64_t caller_blocks = 0;
};
/// A path whose first or last character is white space, or that holds a control character.
struct odd_path {
  std::size_t config_line = 0;
  std::string text;
  path_oddity oddity = path_oddity::control_byte;  // never none
};
/// A text for the bulletins (the board name, an excluded name, the header or the footer) that is
/// UTF-8 rather than code page 437. Named by its configuration line, or by the colour scheme's
/// path and line.
struct utf8_text {
  std::size_t config_line = 0;
  std::string scheme_path{};  // empty for a configuration line
  std::size_t scheme_line = 0;
  std::string text;
};
/// A colour scheme whose values were all read, the last without a number, and which ended before
/// its header or footer line: a value line most likely left out.
struct colour_value_missing {
  std::string path;
  std::size_t last_value_line = 0;
  bool header_read = false;  // it ended before the footer line; else before the header line
};
/// A colour scheme's header or footer line that reads like a value line: one value line written
/// twice most likely moved a value line into its place.
struct colour_text_like_value {
  std::string path;
  std::size_t file_line = 0;
  bool footer = false;  // else the header
  std::string text;
};
struct bulletin_waited {  // another program held a bulletin locked, and the run waited for it
  file_role role = file_role::ansi_bulletin;
  std::string path;
  std::size_t config_line = 0;
  std::string folder;
  std::int64_t waited_ms = 0;
};
struct log_shrank {  // the log was shorter when the scan ended than when it began
  std::string path;
  std::size_t config_line = 0;
  std::string folder;
  std::uint64_t size_at_start = 0;
  std::uint64_t size_at_end = 0;
};
// The journal beside the bulletins could not be made or written: they are replaced without it.
struct journal_unwritten {
  std::string path;
  std::string folder;
  int os_error = 0;
};
}  // namespace warning

using warning_record =
    std::variant<warning::extra_arguments, warning::none_look_alike, warning::colour_scheme_unopened,
                 warning::colour_value_not_number, warning::colour_values_not_numbers_more,
                 warning::colour_scheme_short, warning::excluded_look_alike, warning::log_without_callers,
                 warning::log_without_messages, warning::odd_path, warning::utf8_text, warning::colour_value_missing,
                 warning::log_shrank, warning::bulletin_waited, warning::colour_text_like_value,
                 warning::journal_unwritten>;

/// The line for a warning, without its line feed.
std::string warning_line(const warning_record& warning);

/// What a check (a run that writes nothing) found a run would do with the bulletins.
/// The bulletins put back from the journal of a run that was cut short.
struct recovery_notice {
  std::string journal_path{};
  std::string began_at{};  // when that run began; empty when its journal did not say
  bool put_back = false;   // false: it was cut short before it changed a bulletin
};

/// The line for it, without its line feed.
std::string recovery_line(const recovery_notice& notice);

struct check_summary {
  std::vector<std::string> replaced{};  // paths of bulletins there now, in the order ANSI, ASCII, RIP
  std::vector<std::string> created{};   // paths of bulletins a run would create
  bool failed = false;                  // a run would end with status 1
  bool interrupted = false;             // the check itself was interrupted
  std::string journal_found{};          // a run cut short left its journal here
  bool no_journal = false;              // no journal can be made beside the bulletins
  std::vector<poster_record> rows{};    // a complete check's: the rows a run would write, highest first
  int rows_error = 0;                   // the rows could not be written to standard output: why
};

/// The check's last line, without its line feed.
std::string check_line(const check_summary& check);

/// The line for standard output that cannot be written, without its line feed.
std::string output_failure_line(int os_error);

/// The line for a file that --show could not open (`opening`) or read, without its line feed.
/// `folder` is the one a relative path was taken from, or empty.
std::string shown_file_failure_line(bool opening, std::string_view path, const std::string& folder, int os_error);

/// Everything a run has to say on standard error.
struct run_report {
  std::vector<warning_record> warnings;   // in the order they arose
  std::optional<failure_record> failure;  // set when the run ends with status 1
  // Bulletins left other than they were (not given back their old text, or made and not taken
  // away again), in the run's order, each told after the failure.
  std::vector<failure_record> unrestored{};
  std::optional<check_summary> check{};        // set for a check, whatever its status
  std::optional<recovery_notice> recovered{};  // told first
};

/// Writes the report's lines to `out`, each ending in a line feed: the warnings, the failure,
/// each bulletin not given back its old text, then a check's rows that could not be written and
/// its own line.
/// Nothing for a run with nothing to say. The out-of-memory line is written as it stands, so it
/// needs no memory; a line that cannot be made for want of memory is left out. Once the run is
/// interrupted, a line the signal cuts short is written whole, unless a second interrupt comes or
/// standard error has taken nothing for a second: then nothing more is written.
void write_report(const run_report& report, os::file_handle out);

/// The folder a path is taken from: `current_folder` for a relative path, empty for an
/// absolute one.
std::string folder_of(std::string_view path, const std::string& current_folder);

}  // namespace qorval
