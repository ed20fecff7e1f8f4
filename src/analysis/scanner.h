// scanner.h - one pass over the board's callers log.
//
// Reads the log in large blocks and finds caller blocks and message lines by their marker texts,
// anywhere in a line, filling a poster_table. Each line is analysed whole, however long. Never
// prints an error and never draws: it tells its caller where it stands after each block (the run
// draws that on the console), and a read failure comes back to the run sequence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "analysis/line_rules.h"
#include "analysis/poster_table.h"
#include "config/configuration.h"
#include "platform/os.h"
#include "platform/text_stream.h"

namespace qorval {

struct log_dates {
  std::string start_date;
  std::string end_date;
  bool start_date_known = false;
};

/// Where a scan stands, for the progress line.
struct scan_position {
  bool header_read = false;     // the log's first line has been read, or the log found empty
  bool block_seen = false;      // a caller block has begun
  std::string caller_number{};  // the latest block's, as its "CALLER #" line gives it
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
  scan_position position{};              // where the scan ended, as the progress line shows it
};

/// What the scan reports to as it goes: `after_block` is told where the scan stands before each
/// block is read, and returns true to go on or false to stop the scan there. An empty callback
/// always goes on. Where the scan ended comes back in scan_result::position.
struct scan_progress {
  std::function<bool(const scan_position&)> after_block;
};

/// How the log is searched: the fastest form this processor has (AVX2), the SSE2 one every x86-64
/// processor has, or the plain one every processor has. The tests check that all give the same
/// table.
enum class search_form { fastest, sse2, plain };

/// Reads the whole log from `log`, fills `table` (reset first) and `dates`, and reports progress
/// to `progress`.
[[nodiscard]] scan_result scan_callers_log(text_reader& log, const exclude_list_type& exclude_list, poster_table& table,
                                           log_dates& dates, const scan_progress& progress,
                                           search_form form = search_form::fastest);

}  // namespace qorval
