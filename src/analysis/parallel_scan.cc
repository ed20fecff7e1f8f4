// parallel_scan.cc - the callers-log scan split among several workers.
#include "analysis/parallel_scan.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <new>
#include <system_error>
#include <vector>

#include "analysis/scan_range.h"

namespace qorval {

namespace {

// The merged table outgrows the cache when there are many callers, so each lookup's index line
// is asked for this many records ahead, and its record half as many ahead.
constexpr std::size_t merge_fetch_distance = 16;

// Adds a range's table to the merged one: the range's slots are in the order of their first
// block in the range, and every earlier range has been added, so a new name takes the slot of its
// first block in the log. Counts wrap as the one-pass counts do.
void merge_table(poster_table& into, const poster_table& range) {
  const std::size_t count = range.slots.size();
  std::array<poster_key, merge_fetch_distance> keys{};  // of the records from k on
  auto look_ahead = [&](std::size_t k) {
    keys[k % merge_fetch_distance] = key_of(name_of(range.slots[k]));
    prefetch_index(into, keys[k % merge_fetch_distance]);
  };
  for (std::size_t k = 0; k < std::min(count, merge_fetch_distance); ++k) look_ahead(k);
  for (std::size_t k = 0; k < count; ++k) {
    if (k + merge_fetch_distance / 2 < count)
      prefetch_record(into, keys[(k + merge_fetch_distance / 2) % merge_fetch_distance]);
    const poster_key key = keys[k % merge_fetch_distance];
    if (k + merge_fetch_distance < count) look_ahead(k + merge_fetch_distance);
    const std::ptrdiff_t found = find_poster(into, key);
    add_counts(into.slots[found >= 0 ? static_cast<std::size_t>(found) : add_poster(into, key)], range.slots[k]);
  }
}

// Merges the tables, in log order, into the first. Merging is associative: a merge keeps its
// first table's slots in their order and adds the second's new names in theirs, so (A+B)+(C+D)
// gives the slots of A+B+C+D. The tables are therefore merged a pair at a time, the pairs of a
// round side by side on threads of their own (the first pair on this thread), so that the round
// count, not the table count, sets how long the merge takes once the scan is done. A pair whose
// thread cannot be started is merged here. Each merged-in table is given back by the thread that
// merged it.
void merge_in_pairs(std::vector<poster_table*> parts) {
  struct pair_merge {
    poster_table* into = nullptr;
    poster_table* later = nullptr;
    std::exception_ptr failure{};
    os::thread_handle thread{};
    void run() {
      try {
        merge_table(*into, *later);
        *later = poster_table{};
      } catch (...) {  // no memory: the failure goes on once every pair has ended
        failure = std::current_exception();
      }
    }
  };
  while (parts.size() > 1) {
    std::vector<pair_merge> round(parts.size() / 2);
    {
      struct joining {
        std::vector<pair_merge>& round;
        ~joining() {
          for (pair_merge& m : round) os::join_thread(m.thread);
        }
      } join_all{round};
      for (std::size_t k = 0; k < round.size(); ++k) {
        round[k].into = parts[2 * k];
        round[k].later = parts[2 * k + 1];
        if (k > 0 && os::start_thread([](void* m) { static_cast<pair_merge*>(m)->run(); }, &round[k], worker_stack_size,
                                      round[k].thread) != 0)
          round[k].thread = {};
      }
      for (pair_merge& m : round)
        if (!m.thread.started) m.run();
    }
    for (const pair_merge& m : round)
      if (m.failure) std::rethrow_exception(m.failure);
    for (std::size_t k = 0; k < parts.size(); k += 2) parts[k / 2] = parts[k];
    parts.resize((parts.size() + 1) / 2);
  }
}

// The latest caller number any worker has passed: the one furthest into the log.
bool furthest(std::vector<latest_caller_number>& latest, std::string& number) {
  for (auto k = latest.size(); k-- > 0;) {
    std::lock_guard hold(latest[k].guard);
    if (latest[k].known) {
      number = latest[k].number;
      return true;
    }
  }
  return false;
}

}  // namespace

unsigned scan_workers(bool regular_file, std::uint64_t size, unsigned usable_processors) {
  if (!regular_file || size < split_threshold) return 1;
  return std::clamp(usable_processors, 1u, worker_limit);
}

std::vector<std::uint64_t> range_begins(std::uint64_t size, unsigned workers) {
  // Ranges left with no byte of their own are dropped, and the range before reads through their
  // place. File positions stay 64-bit here on every system.
  std::vector<std::uint64_t> begins{0};
  const unsigned wanted = std::max(workers, 1u);
  for (unsigned k = 1; k < wanted; ++k)
    if (const std::uint64_t begin = size * k / wanted; begin > begins.back()) begins.push_back(begin);
  return begins;
}

scan_result scan_callers_log_split(os::file_handle log, std::uint64_t size, const exclude_list_type& exclude_list,
                                   poster_table& table, log_dates& dates, const scan_progress& progress,
                                   const split_scan_options& options) {
  reset_poster_table(table);
  dates = {};
  // The progress line begins at once: the header line is read by the first range.
  scan_position at{.header_read = true};
  auto go_on = [&progress, &at] { return !progress.after_block || progress.after_block(at); };
  const auto stopped = [&at] { return scan_result{.status = read_status::stopped, .position = at}; };
  if (!go_on()) return stopped();

  std::vector<std::uint64_t> begins = range_begins(size, options.begins.empty() ? options.workers : 1);
  for (std::uint64_t begin : options.begins)
    if (begin > begins.back()) begins.push_back(begin);
  const std::size_t workers = begins.size();
  range_shared shared;
  std::vector<range_outcome> outcomes(workers);
  std::vector<latest_caller_number> latest(workers);
  std::mutex finished_guard;
  std::condition_variable finished_changed;
  std::size_t finished = 0;
  std::vector<std::exception_ptr> failures(workers);
  {
    auto scan_one = [&](std::size_t k) {
      os::enter_lane(static_cast<unsigned>(k) + 1);  // the test seam counts each range's calls apart
      range_job job{.fd = log,
                    .begin = begins[k],
                    .end = k + 1 < workers ? begins[k + 1] : no_offset,
                    .capacity = options.capacity,
                    .form = options.form};
      // A handle of its own to the log, so that the workers' reads go side by side where a
      // system takes one handle's reads one at a time (Windows); the log's own when none is had.
      os::file_handle again = os::no_file;
      if (os::open_again(log, again) == 0) job.fd = again;
      try {
        scan_range(job, exclude_list, shared, outcomes[k], latest[k]);
      } catch (...) {  // no memory: every worker stops, and the failure goes on once all have
        failures[k] = std::current_exception();
        shared.interrupted = true;
      }
      (void)os::close(again);  // only read: a failing close loses nothing
      std::lock_guard hold(finished_guard);
      ++finished;
      finished_changed.notify_one();
    };
    struct worker {
      decltype(scan_one)* work = nullptr;
      std::size_t range = 0;
      os::thread_handle thread{};
    };
    std::vector<worker> started(workers);
    // However this block ends, no worker outlives what it works on: one that is still running
    // is told to stop and waited for.
    struct joining {
      std::vector<worker>& started;
      range_shared& shared;
      ~joining() {
        shared.interrupted = true;  // harmless once every worker has finished
        for (worker& w : started) os::join_thread(w.thread);
      }
    } join_all{started, shared};
    for (std::size_t k = 0; k < workers; ++k) {
      started[k] = {&scan_one, k};
      const int error =
          os::start_thread([](void* w) { (*static_cast<worker*>(w)->work)(static_cast<worker*>(w)->range); },
                           &started[k], worker_stack_size, started[k].thread);
      if (error != 0) {  // no thread to be had: the ones started stop before the failure goes on
        shared.interrupted = true;
        throw std::system_error(error, std::generic_category(), "a scan worker cannot be started");
      }
    }
    // While the workers run, the position is the caller number furthest into the log.
    std::unique_lock wait(finished_guard);
    while (finished < workers) {
      finished_changed.wait_for(wait, std::chrono::milliseconds(20));
      wait.unlock();
      if (furthest(latest, at.caller_number)) at.block_seen = true;
      if (!go_on()) shared.interrupted = true;
      wait.lock();
    }
  }  // every worker has ended
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);

  // The log ends at its earliest Ctrl-Z; a read that failed before it fails the scan.
  std::uint64_t log_end = no_offset, failed_at = no_offset;
  int os_error = 0;
  bool interrupted = false;
  for (const range_outcome& r : outcomes) {
    log_end = std::min(log_end, r.ctrl_z);
    interrupted = interrupted || r.interrupted;
    if (r.failed_at < failed_at) {
      failed_at = r.failed_at;
      os_error = r.os_error;
    }
  }

  // An interrupted scan merges nothing: it ends at the caller number furthest into the log.
  if (interrupted && failed_at >= log_end) {
    if (furthest(latest, at.caller_number)) at.block_seen = true;
    return stopped();
  }

  // The ranges that hold a starting line before the log's end, in order.
  std::vector<poster_table*> parts;
  const std::string* last_number = nullptr;
  scan_result whole;
  for (range_outcome& r : outcomes) {
    if (!r.holds_starting_line || (r.span_start >= log_end && r.span_start > 0)) continue;
    parts.push_back(&r.table);
    whole.caller_blocks += r.caller_blocks;
    whole.matched_exclusions = static_cast<std::uint16_t>(whole.matched_exclusions | r.matched_exclusions);
    if (!dates.start_date_known && r.dates.start_date_known) {
      dates.start_date = r.dates.start_date;
      dates.start_date_known = true;
    }
    if (r.any_block) {
      dates.end_date = r.dates.end_date;
      last_number = &r.caller_number;
    }
  }
  if (!parts.empty()) {
    merge_in_pairs(parts);
    table = std::move(*parts.front());
  }
  // The one-pass scan's position: the last block's caller number, if any.
  whole.position = {.header_read = true,
                    .block_seen = last_number != nullptr,
                    .caller_number = last_number != nullptr ? *last_number : std::string()};
  if (failed_at < log_end) {
    whole.status = read_status::failed;
    whole.os_error = os_error;
  } else if (interrupted) {
    whole.status = read_status::stopped;
  }
  return whole;
}

scan_result scan_log(text_reader& log, const exclude_list_type& exclude_list, poster_table& table, log_dates& dates,
                     const scan_progress& progress) {
  os::file_info info;
  // A log whose kind and size cannot be told cannot be read either.
  if (const int error = os::info_of(log.fd, info); error != 0) return {read_status::failed, error};
  const unsigned workers = scan_workers(info.kind == os::file_kind::regular, info.size, os::usable_processors());
  if (workers > 1) {
    try {
      return scan_callers_log_split(log.fd, info.size, exclude_list, table, dates, progress, {.workers = workers});
    } catch (const std::system_error&) {
      // No thread to be had (the process's limits): the workers started have stopped.
    } catch (const std::bad_alloc&) {
      // No memory for every worker: theirs is given back, and the one pass needs less.
    }
    // The log is then scanned in one pass, read at offsets from its start, since a worker's
    // positioned reads may have moved the file's position (they do on Windows). So a memory limit
    // that lets the one pass through never fails a run that would have been split.
    log.position = 0;
  }
  return scan_callers_log(log, exclude_list, table, dates, progress);
}

}  // namespace qorval
