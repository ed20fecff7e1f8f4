// parallel_scan.h - the callers-log scan split among several workers.
//
// A large regular-file log is split, as its size stood when the scan began, into ranges, which
// the workers take in log order, each as it finishes the one before. A range is read with
// positioned reads into its own buffer (see scan_range) and counted into its worker's poster
// table. The workers' tables are then merged and their slots put in the order of each caller's
// first block, so every slot stands where the one-pass scan puts it and holds the same wrapping
// counts; the dates and the caller number reported are those of the first and last blocks, as
// the one-pass scan gives them. Only the calling thread calls the progress callback.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "analysis/scanner.h"
#include "platform/os.h"

namespace qorval {

inline constexpr std::uint64_t split_threshold = std::uint64_t{16} << 20;  // smaller logs: one pass
inline constexpr unsigned worker_limit = 8;
/// Each worker's stack. A worker keeps its buffer and its table on the heap and calls nothing
/// deep: a plain build's runs in the 16 KiB least a POSIX thread may have. The rest is room for
/// the system's own calls and for other compilers; a sanitizer's build gets four times as much.
inline constexpr std::size_t worker_stack_size = std::size_t{128} << 10;

/// How many workers scan a log: one for a log that is not a regular file or is smaller than
/// split_threshold, else one for each usable processor, at most worker_limit.
unsigned scan_workers(bool regular_file, std::uint64_t size, unsigned usable_processors);

/// Where the ranges of a log `size` bytes long begin for `workers` workers: 0, then size * k /
/// workers for each k that gives a later place than the one before.
std::vector<std::uint64_t> range_begins(std::uint64_t size, unsigned workers);

/// A log is split into at least one range per worker and, as its size allows, ranges of at least
/// least_range_size bytes, up to ranges_per_worker for each worker: a worker takes the next range
/// left as it finishes one, so a worker on a slower or busier processor takes fewer.
inline constexpr std::uint64_t least_range_size = std::uint64_t{4} << 20;
inline constexpr unsigned ranges_per_worker = 16;
unsigned split_ranges(std::uint64_t size, unsigned workers);

struct split_scan_options {
  unsigned workers = 1;
  std::size_t capacity = default_read_capacity;  // each range's first buffer size
  search_form form = search_form::fastest;
  /// How many ranges of even size; 0: split_ranges. Left out when `begins` is given.
  unsigned ranges = 0;
  /// Where the ranges begin, first 0, in order; empty: ranges of even size.
  std::vector<std::uint64_t> begins{};
};

/// Scans the regular file `log`, `size` bytes long when the scan begins (the last range reads on
/// to the end the file has by then), in ranges; fills `table` and `dates` and ends at the position
/// scan_callers_log ends at. While the workers run, the calling thread calls
/// `progress.after_block` about every 20 ms with the caller number furthest into the log; false
/// stops every worker (read_status::stopped). A failed read in any range before the log's end is
/// the log's read error.
[[nodiscard]] scan_result scan_callers_log_split(os::file_handle log, std::uint64_t size,
                                                 const exclude_list_type& exclude_list, poster_table& table,
                                                 log_dates& dates, const scan_progress& progress,
                                                 const split_scan_options& options);

/// The run's scan: split among scan_workers workers for a large regular file (by its size and
/// `processors`, or when that is 0 the processors this process may use), else the one pass of
/// scan_callers_log on `log`. A split scan that cannot have the memory or the threads it needs
/// gives them back and scans in one pass, so only a one-pass scan runs out of memory.
[[nodiscard]] scan_result scan_log(text_reader& log, const exclude_list_type& exclude_list, poster_table& table,
                                   log_dates& dates, const scan_progress& progress, unsigned processors = 0);

}  // namespace qorval
