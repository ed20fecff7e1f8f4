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

#include "platform/os.h"

namespace qorval {

/// Which of the run's files a record is about.
enum class file_role { configuration, callers_log, ansi_bulletin, ascii_bulletin, rip_bulletin, colour_scheme };

inline bool is_bulletin(file_role role) {
  return role == file_role::ansi_bulletin || role == file_role::ascii_bulletin || role == file_role::rip_bulletin;
}

/// What a run that ends with status 1 failed at.
enum class failure_kind { opening, reading, writing, log_is_none, out_of_memory };

struct failure_record {
  failure_kind kind = failure_kind::opening;
  file_role role = file_role::configuration;
  std::string path{};            // as given, on the command line or in the configuration
  std::size_t config_line = 0;   // the configuration line that named the file; 0 for the configuration itself
  std::string folder{};          // the folder a relative path was taken from; empty for an absolute path
  int os_error = 0;              // errno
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
}  // namespace warning

using warning_record =
    std::variant<warning::extra_arguments, warning::none_look_alike, warning::colour_scheme_unopened,
                 warning::colour_value_not_number, warning::colour_values_not_numbers_more,
                 warning::colour_scheme_short, warning::excluded_look_alike, warning::log_without_callers,
                 warning::log_without_messages>;

/// The line for a warning, without its line feed.
std::string warning_line(const warning_record& warning);

/// Everything a run has to say on standard error.
struct run_report {
  std::vector<warning_record> warnings;   // in the order they arose
  std::optional<failure_record> failure;  // set when the run ends with status 1
};

/// Writes the report's lines to `out`, each ending in a line feed: the warnings, then the failure.
/// Nothing for a run with nothing to say. The out-of-memory line is written as it stands, so it
/// needs no memory; a line that cannot be made for want of memory is left out.
void write_report(const run_report& report, os::file_handle out);

/// The folder a path is taken from: `current_folder` for a relative path, empty for an
/// absolute one.
std::string folder_of(std::string_view path, const std::string& current_folder);

}  // namespace qorval
