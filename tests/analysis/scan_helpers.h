// scan_helpers.h - a log in a file, running the scanner on bytes, and a plain line-by-line model of it.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/line_rules.h"
#include "analysis/scanner.h"
#include "helpers.h"
#include "platform/os.h"
#include "run/progress_line.h"
#include "screen/terminal.h"

namespace qorval::testing {

/// A log's header line, started on 12-01-26, and a block's second line for `name` on `date`.
inline const std::string header = ">>> This callers log was started at 00:00:01 on 12-01-26";
std::string second_line(const std::string& name, const std::string& date = "12-02-26");

/// A poster's four counts, compared and printed as one.
struct counts {
  std::uint16_t private_count, public_count, netmail_count;
  std::uint32_t total_count;
  bool operator==(const counts&) const = default;
};
counts counts_of(const poster_record& p);
std::ostream& operator<<(std::ostream& os, const counts& c);

/// The log in a file, open for reading as the run holds it, closed at the end (os::close leaves
/// `fd` no_file, so closing it earlier is safe).
struct log_file {
  temp_dir dir;
  os::file_handle fd = os::no_file;
  explicit log_file(const std::string& bytes);
  ~log_file() { (void)os::close(fd); }
  log_file(const log_file&) = delete;
  log_file& operator=(const log_file&) = delete;
};

/// Row 13 of `screen` drawn as the run draws it from what a scan reports; `also` is called after
/// each report and says whether to go on (empty: always).
struct drawn_progress {
  console& screen;
  std::function<bool()> also{};
  progress_line line{};
  scan_progress progress() {
    return {[this](const scan_position& at) {
      show_scan_position(screen, line, at);
      return !also || also();
    }};
  }
  /// Draws where the scan ended, as the run does once it returns.
  void finish(const scan_result& r) { show_scan_position(screen, line, r.position); }
};

struct scan_outcome {
  poster_table table;
  log_dates dates;
  scan_result result;
  operator_console oc;
};

/// Scans `log` (raw file bytes) with the reader's buffer starting at `capacity`.
scan_outcome scan_bytes(const std::string& log, const exclude_list_type& exclude_list = {},
                        std::size_t capacity = default_read_capacity, search_form form = search_form::fastest);

/// The same scan written straight from the line rules: every line read whole by read_line and
/// put through every rule in turn, with a linear lookup.
struct model_outcome {
  std::vector<poster_record> slots;
  log_dates dates;
  std::uint64_t caller_blocks = 0;
  std::uint16_t matched_exclusions = 0;
};
model_outcome scan_line_by_line(const std::string& log, const exclude_list_type& exclude_list = {});

/// The model's own forms of two rules, written apart from the scanner's so that the model does not
/// share the rules it checks: whether slots 0 to 8 hold `name` (the slots no line filled hold the
/// empty name), and the seven message tests of one line.
bool is_excluded(std::string_view name, const exclude_list_type& exclude_list);
void count_messages(std::string_view line, poster_record& p);

}  // namespace qorval::testing
