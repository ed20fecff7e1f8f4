// parallel_scan.cc - the callers-log scan split among several workers.
#include "analysis/parallel_scan.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <new>
#include <system_error>
#include <vector>

#include "analysis/scan_range.h"
#include "platform/files.h"

namespace qorval {

namespace {

// A worker's table: every range the worker scanned counts into it, and a worker takes its
// ranges in log order. Beside each slot, where its caller was first met in those ranges: the
// range's number and the slot's place, (range << 32) | slot. Within one range the slots are in
// the order of their first block, and each range is scanned by one worker only, so ordering the
// merged slots by the least of these gives every slot the place the one-pass scan gives it.
struct worker_table {
  poster_table table;
  large_vector<std::uint64_t> first;  // for each slot
};

// Which of `parts` parts of the merge a name falls to: by the top bits of its hash, which the
// lookup's index does not use first.
std::size_t part_of(const poster_key& key, std::size_t parts) {
  return static_cast<std::size_t>((key.hash >> 32) % parts);
}

// A worker's slots once its scan is done, grouped by the part of the merge their names fall to:
// part p's are records[begin[p]] up to records[begin[p + 1]]. Grouped in place, by the worker
// that made them, so each part's merge reads only its own records.
struct merge_input {
  large_vector<poster_record> records;
  large_vector<std::uint64_t> first;  // for each record, as in worker_table
  std::vector<std::size_t> begin;     // parts + 1
};

merge_input group_by_part(worker_table& mine, std::size_t parts) {
  merge_input in{.records = std::move(mine.table.slots), .first = std::move(mine.first), .begin = {}};
  mine = worker_table{};  // the index is not needed any more
  large_vector<std::uint8_t> part(in.records.size());
  std::vector<std::size_t> next(parts, 0);
  for (std::size_t k = 0; k < part.size(); ++k) {
    part[k] = static_cast<std::uint8_t>(part_of(key_of(name_of(in.records[k])), parts));
    ++next[part[k]];
  }
  in.begin.assign(parts + 1, 0);
  for (std::size_t p = 0; p < parts; ++p) in.begin[p + 1] = in.begin[p] + next[p];
  // Each record is swapped into the next free place of its part until every place holds one of
  // its own part.
  for (std::size_t p = 0; p < parts; ++p) next[p] = in.begin[p];
  for (std::size_t p = 0; p < parts; ++p) {
    while (next[p] < in.begin[p + 1]) {
      const std::size_t k = next[p], q = part[k];
      if (q == p) {
        ++next[p];
        continue;
      }
      const std::size_t to = next[q]++;
      std::swap(in.records[k], in.records[to]);
      std::swap(in.first[k], in.first[to]);
      std::swap(part[k], part[to]);
    }
  }
  return in;
}

// One part of the merge: the names of every worker's records that fall to it, their counts
// added and each with the least place it was first met at, sorted by that place. The parts hold
// disjoint names, so each is merged apart from the others, and a part's table is small enough to
// stay in the cache. Counts wrap as the one-pass counts do: a sum modulo 2^16 or 2^32 does not
// depend on the order of its additions.
struct merged_part {
  large_vector<poster_record> records;
  large_vector<std::uint64_t> first;
};

merged_part merge_part(const std::vector<merge_input>& inputs, std::size_t part) {
  worker_table merged;
  for (const merge_input& in : inputs) {
    for (std::size_t k = in.begin[part]; k < in.begin[part + 1]; ++k) {
      const poster_record& p = in.records[k];
      const poster_key key = key_of(name_of(p));
      if (const std::ptrdiff_t found = find_poster(merged.table, key); found >= 0) {
        add_counts(merged.table.slots[static_cast<std::size_t>(found)], p);
        merged.first[static_cast<std::size_t>(found)] =
            std::min(merged.first[static_cast<std::size_t>(found)], in.first[k]);
      } else {
        merged.first.push_back(in.first[k]);  // room first, so a failing add leaves both in step
        add_counts(merged.table.slots[add_poster(merged.table, key)], p);
      }
    }
  }
  large_vector<std::pair<std::uint64_t, std::size_t>> keyed(merged.first.size());
  for (std::size_t k = 0; k < keyed.size(); ++k) keyed[k] = {merged.first[k], k};
  std::sort(keyed.begin(), keyed.end());
  merged_part out;
  out.records.reserve(keyed.size());
  out.first.reserve(keyed.size());
  for (const auto& [first, k] : keyed) {
    out.records.push_back(merged.table.slots[k]);
    out.first.push_back(first);
  }
  return out;
}

// Merges the workers' tables into `table`, its slots in the order of each caller's first block.
// The names are split by their hash into one part for each worker, and the parts are merged side
// by side, each on a thread of its own (the first on this thread; one whose thread cannot be
// started, here too), so the merge takes about one table's worth of lookups however many tables
// there are. The sorted parts are then merged by place into the table.
void merge_tables(std::vector<merge_input> inputs, poster_table& table) {
  const std::size_t parts = inputs.size();
  struct part_merge {
    const std::vector<merge_input>* inputs = nullptr;
    std::size_t part = 0;
    merged_part merged{};
    std::exception_ptr failure{};
    os::thread_handle thread{};
    void run() {
      try {
        merged = merge_part(*inputs, part);
      } catch (...) {  // no memory: the failure goes on once every part has ended
        failure = std::current_exception();
      }
    }
  };
  std::vector<part_merge> merges(parts);
  {
    struct joining {
      std::vector<part_merge>& merges;
      ~joining() {
        for (part_merge& m : merges) os::join_thread(m.thread);
      }
    } join_all{merges};
    for (std::size_t p = 0; p < parts; ++p) {
      merges[p].inputs = &inputs;
      merges[p].part = p;
      if (p > 0 && os::start_thread([](void* m) { static_cast<part_merge*>(m)->run(); }, &merges[p], worker_stack_size,
                                    merges[p].thread) != 0)
        merges[p].thread = {};
    }
    for (part_merge& m : merges)
      if (!m.thread.started) m.run();
  }
  for (const part_merge& m : merges)
    if (m.failure) std::rethrow_exception(m.failure);
  // The merged slots go where the largest table's were, which the system has already given
  // this process: a fresh place would cost a page fault for every few records.
  large_vector<poster_record> room =
      std::move(std::max_element(inputs.begin(), inputs.end(), [](const merge_input& a, const merge_input& b) {
                  return a.records.capacity() < b.records.capacity();
                })->records);
  inputs = {};
  room.clear();
  table.slots = std::move(room);
  std::size_t total = 0;
  for (const part_merge& m : merges) total += m.merged.records.size();
  table.slots.reserve(total);
  // Each part's next place, or the largest value once the part is used up: no place is that
  // large, since the range number is below 2^32.
  constexpr std::uint64_t used_up = ~std::uint64_t{0};
  std::vector<std::uint64_t> next(parts);
  std::vector<std::size_t> at(parts, 0);
  for (std::size_t p = 0; p < parts; ++p)
    next[p] = merges[p].merged.first.empty() ? used_up : merges[p].merged.first[0];
  for (std::size_t n = 0; n < total; ++n) {
    const std::size_t p = static_cast<std::size_t>(std::min_element(next.begin(), next.end()) - next.begin());
    const merged_part& m = merges[p].merged;
    table.slots.push_back(m.records[at[p]]);
    next[p] = ++at[p] < m.first.size() ? m.first[at[p]] : used_up;
  }
  index_posters(table);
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
  std::vector<merge_input> inputs(workers);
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
        large_vector<char> buffer;                                // read into by each range in turn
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
                        .form = options.form,
                        .buffer = &buffer};
          // A handle of its own to the log, so that the workers' reads go side by side where a
          // system takes one handle's reads one at a time (Windows); the log's own when none is had.
          os::file_handle again = os::no_file;
          if (os::open_again(log, again) == 0) job.fd = again;
          const closing_guard close_again{again};
          starts.emplace_back(k, poster_count(mine.table));
          scan_range(job, exclude_list, shared, outcomes[k], latest[k], mine.table);
        }
        mine.first.resize(poster_count(mine.table));
        for (std::size_t r = 0; r < starts.size(); ++r) {
          const std::size_t until = r + 1 < starts.size() ? starts[r + 1].second : mine.first.size();
          for (std::size_t slot = starts[r].second; slot < until; ++slot)
            mine.first[slot] = std::uint64_t{starts[r].first} << 32 | slot;
        }
        inputs[w] = group_by_part(mine, workers);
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
  // into a table that holds other ranges too; so may part of one whose read failed past the
  // Ctrl-Z, which tells no count. Then the log is scanned again in one pass, which ends at the
  // Ctrl-Z: a Ctrl-Z before the log's last range is rare.
  if (std::any_of(outcomes.begin(), outcomes.end(), [&](const range_outcome& r) {
        return (r.holds_starting_line && past_end(r) && r.caller_blocks > 0) ||
               (r.failed_at != no_offset && log_end != no_offset);
      })) {
    text_reader again = make_text_reader(log, options.capacity);
    again.position = 0;
    return scan_callers_log(again, exclude_list, table, dates, progress, options.form);
  }
  merge_tables(std::move(inputs), table);
  return whole;
}

scan_result scan_log(text_reader& log, const exclude_list_type& exclude_list, poster_table& table, log_dates& dates,
                     const scan_progress& progress, unsigned processors) {
  os::file_info info;
  // A log whose kind and size cannot be told cannot be read either.
  if (const int error = os::info_of(log.fd, info); error != 0) return {read_status::failed, error};
  const unsigned workers = scan_workers(info.kind == os::file_kind::regular, info.size,
                                        processors != 0 ? processors : os::usable_processors());
  if (workers > 1) {
    try {
      return scan_callers_log_split(log.fd, info.size, exclude_list, table, dates, progress, {.workers = workers});
    } catch (const std::system_error&) {
      // No thread to be had (the process's limits): the workers started have stopped.
    } catch (const std::bad_alloc&) {
      // No memory for every worker: theirs is given back, and the one pass needs less.
    }
    // The log is then scanned in one pass, read at offsets from its start, since a worker's
    // positioned reads may have moved the file's position (they do on Windows). A merge that
    // failed may have left its room in the table, which the one pass would otherwise keep: so a
    // memory limit that lets the one pass through never fails a run that would have been split.
    table = poster_table{};
    os::trim_memory();
    log.position = 0;
  }
  return scan_callers_log(log, exclude_list, table, dates, progress);
}

}  // namespace qorval
