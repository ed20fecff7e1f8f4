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

enum class warning_kind {
  extra_arguments,          // `texts`: the arguments after the first
  none_look_alike,          // `config_line`, `texts[0]`: the line
  colour_scheme_unopened,   // `path`, `config_line`, `folder`, `os_error`
  colour_value_not_number,  // `path`, `file_line`, `texts[0]`: the line's text
  colour_values_not_numbers_more,  // `path`, `count`: value lines without a number not listed
  colour_scheme_short,      // `path`, `file_line`: the file's last line, `count`: the values read
  excluded_look_alike,      // `config_line`, `texts[0]`: the excluded name, `texts[1]`: the caller's
  log_without_callers,      // `path`, `config_line`
  log_without_messages,     // `path`, `config_line`, `count`: the caller blocks seen
};

struct warning_record {
  warning_kind kind = warning_kind::extra_arguments;
  std::string path{};
  std::size_t config_line = 0;
  std::string folder{};
  int os_error = 0;
  std::size_t file_line = 0;
  std::uint64_t count = 0;
  std::vector<std::string> texts{};
};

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

/// Whether two names are the same but for letter case and trailing spaces.
bool same_name_but_case_or_trailing_spaces(std::string_view a, std::string_view b);

}  // namespace qorval
