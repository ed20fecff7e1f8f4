// parallel_scan.h - the callers-log scan split among several workers.
//
// A large regular-file log is split, as its size stood when the scan began, into one range per
// worker, each read with positioned reads into its own buffer and counted into its own poster
// table (see scan_range). The tables are then merged in range order, slot by slot, so every slot
// stands where the one-pass scan puts it and holds the same wrapping counts; the dates and the
// caller number on screen are those of the first and last blocks, as the one-pass scan leaves
// them. Only the calling thread touches the console.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "analysis/callers_log.h"

namespace qorval {

inline constexpr std::uint64_t split_threshold = std::uint64_t{16} << 20;  // smaller logs: one pass
inline constexpr unsigned worker_limit = 8;

/// How many workers scan a log: one for a log that is not a regular file or is smaller than
/// split_threshold, else one for each usable processor, at most worker_limit.
unsigned scan_workers(bool regular_file, std::uint64_t size, unsigned usable_processors);

/// Reads with pread(), retrying EINTR.
read_result read_at_file(int fd, char* into, std::size_t size, std::uint64_t offset);

struct split_scan_options {
  unsigned workers = 1;
  std::size_t capacity = default_read_capacity;  // each worker's first buffer size
  read_at_function read_at = read_at_file;
  search_form form = search_form::fastest;
  /// Where the ranges begin, first 0, in order; empty: `workers` ranges of even size.
  std::vector<std::uint64_t> begins{};
};

/// Called on the calling thread while the workers run, after the progress line has been brought
/// up to date; returning false interrupts the scan.
using scan_progress = std::function<bool()>;

struct split_scan_result {
  scan_result result;
  bool interrupted = false;
};

/// Scans the regular file `fd`, `size` bytes long when the scan begins (the last range reads on
/// to the end the file has by then), with `options.workers` workers; fills `table` and `dates`
/// and the progress line of `oc` exactly as scan_callers_log does. A failed read in any range
/// that matters is the log's read error.
split_scan_result scan_callers_log_split(int fd, std::uint64_t size, const exclude_list_type& exclude_list,
                                         poster_table& table, log_dates& dates, operator_console& oc,
                                         const split_scan_options& options, const scan_progress& progress);

}  // namespace qorval
