// failure_rules.h - what a failed call of each kind may and may not leave behind, in one table
// that every check failing calls on purpose reads: the fault sweep and the whole-run fuzz target.
// Header only, as the fuzz targets are built without the tests.
#pragma once

#include <array>
#include <cerrno>
#include <cstddef>

#include "platform/os.h"

namespace qorval::testing {

/// Where a failed call was, as far as the rules below care.
struct failed_call {
  os::call what = os::call::read;
  int error = 0;
  bool short_count = false;         // it did part of its work and reported that, with no error
  bool on_standard_stream = false;  // standard output or error, or the live display
  bool on_file_only_read = false;   // the configuration, the callers log or the colour scheme
  bool on_colour_scheme = false;
  bool on_journal = false;
  bool in_scan_worker = false;  // a split scan's range, not the main thread
};

/// When a failure of a kind may still let the run end complete, as if nothing had failed.
enum goes_on : unsigned {
  never = 0,
  always = 1u << 0,
  on_a_file_only_read = 1u << 1,  // nothing is lost when closing it fails
  in_a_scan_worker = 1u << 2,     // a worker reads through the log's own handle instead
  outside_a_scan_worker = 1u << 3,
  when_locked_elsewhere = 1u << 4,  // the run waits and tries again
  when_unsupported = 1u << 5,       // a reserve the file system cannot make: the writes find the room
};

/// The failure line's verbs a kind may give, with the word the console's message ends in.
enum tells : unsigned {
  nothing = 0,  // the run goes on, or tells it on a line of its own
  opening_input = 1u << 0,
  opening_output = 1u << 1,
  reading_input = 1u << 2,
  writing_output = 1u << 3,
};

/// What a bulletin may hold after a run a failure of this kind ended.
enum leaves : unsigned {
  old_text = 1u << 0,    // as it was; one the run made is taken away again
  new_text = 1u << 1,    // its new text whole: the failure came in the replacing step or after
  made_empty = 1u << 2,  // one the run made, left empty as it could not be taken away
};

struct call_rule {
  os::call what;
  unsigned goes_on;
  unsigned tells;
  unsigned leaves;
};

constexpr unsigned any_open = opening_input | opening_output;
constexpr unsigned old_or_new = old_text | new_text;

// One row a kind, in the order of os::call.
constexpr std::array<call_rule, os::call_kinds> call_rules = {{
    {os::call::open_for_reading, in_a_scan_worker, opening_input, old_text},
    // A made bulletin whose open or lock failed cannot be taken away without it.
    {os::call::open_for_writing, when_locked_elsewhere, opening_output, old_text | made_empty},
    {os::call::lock_exclusive, when_locked_elsewhere, opening_output, old_text | made_empty},
    // A bulletin's close is its last write: its new text is there, and the line says so.
    {os::call::close, on_a_file_only_read, writing_output, old_or_new},
    {os::call::info_of, when_locked_elsewhere, any_open | reading_input | writing_output, old_or_new | made_empty},
    // A path's identity only tells two names of one file apart.
    {os::call::identify_path, always, any_open, old_text | made_empty},
    {os::call::read, never, reading_input, old_text},
    // The bulletin check, an old text read back and the log looked at again all manage without.
    {os::call::read_at, outside_a_scan_worker, opening_output | reading_input, old_or_new},
    {os::call::write, never, writing_output, old_or_new},
    {os::call::write_at, never, writing_output, old_or_new},
    {os::call::reserve, when_unsupported, writing_output, old_or_new},
    {os::call::set_length, never, writing_output, old_or_new},
    {os::call::sync_file, never, writing_output, old_or_new},
    // A made bulletin not surely gone from the disk is told as left behind.
    {os::call::sync_folder, never, writing_output, old_or_new | made_empty},
    {os::call::remove_created, always, nothing, old_or_new | made_empty},
    {os::call::check_creatable, never, opening_output, old_text},  // a check's look at a missing bulletin
    {os::call::pause, always, nothing, old_or_new},
    {os::call::start_thread, always, nothing, old_or_new},  // the one-pass scan instead
}};

constexpr const call_rule& rule_of(os::call what) { return call_rules[static_cast<std::size_t>(what)]; }

/// The errors of a colour scheme's path that are warned of, the built-in colours then used.
constexpr bool is_path_error(int error) {
  return error == ENOENT || error == ENOTDIR || error == EISDIR || error == EACCES || error == EPERM ||
         error == ENAMETOOLONG || error == EINVAL || error == ENXIO;
}

/// Whether a run whose call failed so may still end complete, with the clean run's output.
/// An EINTR is tried again and a short count finished, so they come to the same result; the
/// standard streams are the last place to tell anything, so losing them fails nothing. A
/// journal that cannot be had is warned of, and the bulletins replaced without it.
constexpr bool may_go_on(const failed_call& c) {
  if (c.error == EINTR || c.short_count || c.on_standard_stream || c.on_journal) return true;
  if (c.on_colour_scheme && is_path_error(c.error) &&
      (c.what == os::call::open_for_reading || c.what == os::call::info_of))
    return true;
  const unsigned when = rule_of(c.what).goes_on;
  return (when & always) != 0 || ((when & on_a_file_only_read) != 0 && c.on_file_only_read) ||
         ((when & in_a_scan_worker) != 0 && c.in_scan_worker) ||
         ((when & outside_a_scan_worker) != 0 && !c.in_scan_worker) ||
         ((when & when_locked_elsewhere) != 0 && c.error == EWOULDBLOCK) ||
         ((when & when_unsupported) != 0 && (c.error == EINVAL || c.error == EOPNOTSUPP));
}

// POSIX takes a reserve the file system cannot make (no fallocate) as nothing to reserve.
#ifdef _WIN32
constexpr bool reserve_may_be_unsupported = false;
#else
constexpr bool reserve_may_be_unsupported = true;
#endif

/// Whether a run whose call failed so must end as the clean run does all the same: a call tried
/// again or finished must come to the same result, and a failure to show or tell fails nothing.
constexpr bool must_go_on(const failed_call& c) {
  return c.error == EINTR || c.short_count || c.on_standard_stream || rule_of(c.what).tells == nothing ||
         (reserve_may_be_unsupported && c.what == os::call::reserve && (c.error == EINVAL || c.error == EOPNOTSUPP));
}

/// A power cut leaves, once the next run has put right what it finds, every bulletin with its old
/// text or its new one, all alike unless one's writing had failed before the cut; a bulletin a
/// failure may leave made and empty may be so still.
constexpr unsigned after_a_power_cut = old_text | new_text;

/// Whether the failure may end the run with a failure line of this verb.
constexpr bool may_tell(os::call what, unsigned verb) { return (rule_of(what).tells & verb) != 0; }

}  // namespace qorval::testing
