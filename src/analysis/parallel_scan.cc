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

// A worker's table: every range the worker scanned counts into it, and a worker takes its
// ranges in log order. Beside each slot, where its caller was first met in those ranges: the
// range's number and the slot's place, (range << 32) | slot. Within one range the slots are in
// the order of their first block, and each range is scanned by one worker only, so ordering the
// merged slots by the least of these gives every slot the place the one-pass scan gives it.
struct worker_table {
  poster_table table;
  std::vector<std::uint64_t> first;  // for each slot
};

// Adds one worker's table to another's; counts wrap as the one-pass counts do.
void merge_table(worker_table& into, const worker_table& later) {
  const std::vector<poster_record>& slots = later.table.slots;
  const std::size_t count = slots.size();
  std::array<poster_key, merge_fetch_distance> keys{};  // of the records from k on
  auto look_ahead = [&](std::size_t k) {
    keys[k % merge_fetch_distance] = key_of(name_of(slots[k]));
    prefetch_index(into.table, keys[k % merge_fetch_distance]);
  };
  for (std::size_t k = 0; k < std::min(count, merge_fetch_distance); ++k) look_ahead(k);
  for (std::size_t k = 0; k < count; ++k) {
    if (k + merge_fetch_distance / 2 < count)
      prefetch_record(into.table, keys[(k + merge_fetch_distance / 2) % merge_fetch_distance]);
    const poster_key key = keys[k % merge_fetch_distance];
    if (k + merge_fetch_distance < count) look_ahead(k + merge_fetch_distance);
    if (const std::ptrdiff_t found = find_poster(into.table, key); found >= 0) {
      add_counts(into.table.slots[static_cast<std::size_t>(found)], slots[k]);
      into.first[static_cast<std::size_t>(found)] =
          std::min(into.first[static_cast<std::size_t>(found)], later.first[k]);
    } else {
      into.first.push_back(later.first[k]);  // room first, so a failing add leaves both in step
      add_counts(into.table.slots[add_poster(into.table, key)], slots[k]);
    }
  }
}

// Merges the tables into the first. Merging is associative and commutative, so the tables are
// merged a pair at a time, the pairs of a round side by side on threads of their own (the first
// pair on this thread), so that the round count, not the table count, sets how long the merge
// takes once the scan is done. A pair whose thread cannot be started is merged here. Each
// merged-in table is given back by the thread that merged it.
void merge_in_pairs(std::vector<worker_table*> parts) {
  struct pair_merge {
    worker_table* into = nullptr;
    worker_table* later = nullptr;
    std::exception_ptr failure{};
    os::thread_handle thread{};
    void run() {
      try {
        merge_table(*into, *later);
        *later = worker_table{};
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

// The merged table with its slots in the order of each caller's first block in the log.
void put_in_log_order(worker_table& merged) {
  if (std::is_sorted(merged.first.begin(), merged.first.end())) return;
  // Sorted beside their slot numbers, so the sort reads the keys in order.
  std::vector<std::pair<std::uint64_t, std::size_t>> keyed(merged.first.size());
  for (std::size_t k = 0; k < keyed.size(); ++k) keyed[k] = {merged.first[k], k};
  std::sort(keyed.begin(), keyed.end());
  std::vector<std::size_t> order(keyed.size());
  for (std::size_t k = 0; k < keyed.size(); ++k) order[k] = keyed[k].second;
  reorder_posters(merged.table, order);
  merged.first.clear();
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

unsigned split_ranges(std::uint64_t size, unsigned workers) {
  const std::uint64_t by_size = size / least_range_size;
  return static_cast<unsigned>(std::clamp<std::uint64_t>(by_size, workers, std::uint64_t{workers} * ranges_per_worker));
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

  const unsigned wanted = std::max(options.workers, 1u);
  std::vector<std::uint64_t> begins = range_begins(
      size, options.begins.empty() ? (options.ranges != 0 ? options.ranges : split_ranges(size, wanted)) : 1);
  for (std::uint64_t begin : options.begins)
    if (begin > begins.back()) begins.push_back(begin);
  const std::size_t ranges = begins.size();
  const std::size_t workers = std::min<std::size_t>(wanted, ranges);
  range_shared shared;
  std::atomic<std::size_t> next_range{0};
  std::vector<range_outcome> outcomes(ranges);
  std::vector<latest_caller_number> latest(ranges);
  std::vector<worker_table> tables(workers);
  std::mutex finished_guard;
  std::condition_variable finished_changed;
  std::size_t finished = 0;
  std::vector<std::exception_ptr> failures(workers);
  {
    // A worker takes the next range not yet taken until none is left, so one on a slower
    // processor takes fewer. Each range is its own lane of the test seam, numbered from 1.
    auto scan_ranges = [&](std::size_t w) {
      worker_table& mine = tables[w];
      try {
        std::vector<std::pair<std::size_t, std::size_t>> starts;  // each range taken, and its first slot
        for (std::size_t k; (k = next_range.fetch_add(1)) < ranges;) {
          if (shared.interrupted) {  // a range left unscanned is an interrupted one
            outcomes[k].interrupted = true;
            continue;
          }
          os::enter_lane(static_cast<unsigned>(k) + 1);
          range_job job{.fd = log,
                        .begin = begins[k],
                        .end = k + 1 < ranges ? begins[k + 1] : no_offset,
                        .capacity = options.capacity,
                        .form = options.form};
          // A handle of its own to the log, so that the workers' reads go side by side where a
          // system takes one handle's reads one at a time (Windows); the log's own when none is had.
          os::file_handle again = os::no_file;
          if (os::open_again(log, again) == 0) job.fd = again;
          struct closing {
            os::file_handle fd;
            ~closing() { (void)os::close(fd); }  // only read: a failing close loses nothing
          } close_again{again};
          starts.emplace_back(k, poster_count(mine.table));
          scan_range(job, exclude_list, shared, outcomes[k], latest[k], mine.table);
        }
        mine.first.resize(poster_count(mine.table));
        for (std::size_t r = 0; r < starts.size(); ++r) {
          const std::size_t until = r + 1 < starts.size() ? starts[r + 1].second : mine.first.size();
          for (std::size_t slot = starts[r].second; slot < until; ++slot)
            mine.first[slot] = std::uint64_t{starts[r].first} << 32 | slot;
        }
      } catch (...) {  // no memory: every worker stops, and the failure goes on once all have
        failures[w] = std::current_exception();
        shared.interrupted = true;
      }
      std::lock_guard hold(finished_guard);
      ++finished;
      finished_changed.notify_one();
    };
    struct worker {
      decltype(scan_ranges)* work = nullptr;
      std::size_t index = 0;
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
    for (std::size_t w = 0; w < workers; ++w) {
      started[w] = {&scan_ranges, w};
      const int error =
          os::start_thread([](void* p) { (*static_cast<worker*>(p)->work)(static_cast<worker*>(p)->index); },
                           &started[w], worker_stack_size, started[w].thread);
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
  const auto past_end = [log_end](const range_outcome& r) { return r.span_start >= log_end && r.span_start > 0; };
  const std::string* last_number = nullptr;
  scan_result whole;
  for (range_outcome& r : outcomes) {
    if (!r.holds_starting_line || past_end(r)) continue;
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
  // The one-pass scan's position: the last block's caller number, if any.
  whole.position = {.header_read = true,
                    .block_seen = last_number != nullptr,
                    .caller_number = last_number != nullptr ? *last_number : std::string()};
  if (failed_at < log_end) {  // the scan fails: its table is not looked at
    whole.status = read_status::failed;
    whole.os_error = os_error;
    return whole;
  }
  // A range past a Ctrl-Z in an earlier range may have been counted before the Ctrl-Z was found,
  // into a table that holds other ranges too. Then the log is scanned again in one pass, which
  // ends at the Ctrl-Z: a Ctrl-Z before the log's last range is rare.
  if (std::any_of(outcomes.begin(), outcomes.end(), [&](const range_outcome& r) {
        return r.holds_starting_line && past_end(r) && r.caller_blocks > 0;
      })) {
    text_reader again = make_text_reader(log, options.capacity);
    again.position = 0;
    return scan_callers_log(again, exclude_list, table, dates, progress, options.form);
  }
  std::vector<worker_table*> parts;
  for (worker_table& w : tables)
    if (poster_count(w.table) != 0) parts.push_back(&w);
  if (!parts.empty()) {
    merge_in_pairs(parts);
    put_in_log_order(*parts.front());
    table = std::move(parts.front()->table);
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
