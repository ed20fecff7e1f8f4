// scan_range.h - one range of a callers log split among several workers: what the split scan
// (parallel_scan.cc) hands the scanner's driver (scanner.cc) for each worker, and what it gets
// back. Only those two files include it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "analysis/poster_table.h"
#include "analysis/scanner.h"
#include "config/configuration.h"
#include "platform/os.h"
#include "platform/text_stream.h"

namespace qorval {

struct range_job {
  os::file_handle fd = os::no_file;
  std::uint64_t begin = 0;        // the range's first byte; the first range (0) holds the header
  std::uint64_t end = no_offset;  // the next range's first byte
  std::size_t capacity = default_read_capacity;
  search_form form = search_form::fastest;
  /// The worker's read buffer, lent to each of its ranges in turn, so a range costs no fresh
  /// memory; empty at first, when it is made `capacity` bytes long.
  large_vector<char>* buffer = nullptr;
};

/// What the workers of one scan share.
struct range_shared {
  std::atomic<bool> interrupted{false};
  /// No byte at or past this counts: the earliest Ctrl-Z or failed read found so far.
  std::atomic<std::uint64_t> log_end{no_offset};
};

/// The caller number a worker passed last, for the progress line.
struct latest_caller_number {
  std::mutex guard;
  std::string number;
  bool known = false;
};

struct range_outcome {
  log_dates dates;                       // start: the header's or the range's first block's; end: its last block's
  bool holds_starting_line = false;      // the first range always does
  std::uint64_t span_start = 0;          // where its counting began
  bool any_block = false;                // a caller block started in it
  std::string caller_number;             // the last block's
  std::uint64_t caller_blocks = 0;       // blocks counted from its starting line on
  std::uint16_t matched_exclusions = 0;  // as in scan_result
  bool interrupted = false;
  std::uint64_t ctrl_z = no_offset;     // the first Ctrl-Z it read
  std::uint64_t failed_at = no_offset;  // where a read failed, with its errno
  int os_error = 0;
};

/// Scans one range of a regular file, counting into `table`, which may hold earlier ranges. A range after the first
/// begins at its first caller line whose previous line holds no "CALLER #" and lies in the range (starts_range in
/// scanner.cc); that line starts a block whatever came before it, so counting from there gives what the whole scan
/// gives from there. The worker reads on past the range's end up to the next range's starting line (found by the same
/// rule), or to the end of the log. A range without a starting line counts nothing: the range before reads on through
/// it.
void scan_range(const range_job& job, const exclude_list_type& exclude_list, range_shared& shared, range_outcome& out,
                latest_caller_number& latest, poster_table& table);

}  // namespace qorval
