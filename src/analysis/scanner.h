// scanner.h - one pass over the board's callers log.
//
// Reads the log in large blocks and finds caller blocks and message lines by their marker texts,
// anywhere in a line, filling a poster_table. Each line is analysed whole, however long. Never
// prints an error and never draws: it keeps the console model's progress row up to date and tells
// its caller after each block, and a read failure comes back to the run sequence.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "analysis/line_rules.h"
#include "analysis/poster_table.h"
#include "config/configuration.h"
#include "platform/console.h"
#include "platform/text_stream.h"

namespace qorval {

inline constexpr int progress_row = 13;
inline constexpr int caller_number_column = 23;
inline constexpr std::string_view progress_label = "    Processing Caller ";

struct log_dates {
  std::string start_date;
  std::string end_date;
  bool start_date_known = false;
};

/// How a scan ended: read_status::end_of_file after the whole log, failed on a read error (with
/// its code), stopped when the progress callback asked it to stop.
struct scan_result {
  read_status status = read_status::end_of_file;
  int os_error = 0;
  // What the operator's warnings need, gathered on the way: a scan of part of the log adds its
  // blocks and ORs its matches into the whole's.
  std::uint64_t caller_blocks = 0;       // lines holding "CALLER #"
  std::uint16_t matched_exclusions = 0;  // bit n: configured exclusion slot n left out a caller
};

/// What the scan reports to as it goes. Row 13 of `screen` shows the caller number being read;
/// `after_block` is called each time the row is up to date, before each block is read, and
/// returns true to go on or false to stop the scan there. An empty callback always goes on.
struct scan_progress {
  console& screen;
  std::function<bool()> after_block;
};

/// How the log is searched: the fastest form this processor has (AVX2), the SSE2 one every x86-64
/// processor has, or the plain one every processor has. The tests check that all give the same
/// table.
enum class search_form { fastest, sse2, plain };

/// Reads the whole log from `log`, fills `table` (reset first) and `dates`, and reports progress
/// to `progress`.
[[nodiscard]] scan_result scan_callers_log(text_reader& log, const exclude_list_type& exclude_list,
                                           poster_table& table, log_dates& dates, const scan_progress& progress,
                                           search_form form = search_form::fastest);

}  // namespace qorval
