// bulletin_set.cc - the run's bulletins and everything done to their files.
#include "publish/bulletin_set.h"

#include <algorithm>
#include <cerrno>

#include "config/colour_scheme.h"

namespace qorval {

namespace {

constexpr file_role roles[bulletin_count] = {file_role::ansi_bulletin, file_role::ascii_bulletin,
                                             file_role::rip_bulletin};
constexpr bulletin_form forms[bulletin_count] = {bulletin_form::ansi, bulletin_form::ascii, bulletin_form::rip};
constexpr configuration_item items[bulletin_count] = {ansi_path_item, ascii_path_item, rip_path_item};

set_failure failed(std::size_t which, int error, set_refusal refusal = set_refusal::none) {
  return {.which = which, .os_error = error, .refusal = refusal};
}

set_failure is_guarded(std::size_t which, const guarded_file& g) {
  return {.which = which,
          .os_error = EBUSY,
          .refusal = set_refusal::guarded,
          .other_role = g.role,
          .other_line = g.config_line};
}

const guarded_file* find_guarded(const bulletin_set& set, const file_identity& identity) {
  for (const guarded_file& g : set.guarded)
    if (g.identity == identity) return &g;
  return nullptr;
}

// How one try at a bulletin's file went.
enum class attempt { taken, busy, failed };

// One try at the bulletin: busy when another program holds it locked, or the path named another
// file by the time the lock was had.
attempt try_to_take(bulletin_set& set, std::size_t which, bool create, std::optional<set_failure>& failure) {
  bulletin_file& b = set.files[which];
  std::vector<file_identity> held;
  for (const guarded_file& g : set.guarded) held.push_back(g.identity);
  open_result opened = open_bulletin(b.path, held, create);
  b.remove_error = opened.not_removed;
  if (opened.fd != os::no_file) {
    b.opened = opened;
    // From now on no later bulletin, nor the colour scheme, may be this file.
    guard(set, opened.identity, b.role, b.config_line);
    // A bulletin made here is in the journal before anything is written to it.
    if (opened.created) append_to_journal(set.journal, encode_created(which, opened.identity));
    return attempt::taken;
  }
  if (opened.busy) {
    b.made_on_a_try = b.made_on_a_try || opened.made_busy;
    return attempt::busy;
  }
  if (opened.os_error == EBUSY)
    if (const guarded_file* g = find_guarded(set, opened.identity)) {
      failure = is_guarded(which, *g);
      return attempt::failed;
    }
  failure = failed(which, opened.os_error, opened.lock_failed ? set_refusal::cannot_lock : set_refusal::none);
  return attempt::failed;
}

// Tries until the bulletin is taken, a try fails, or another program has held it for the whole
// wait; an interrupt ends the wait at once.
std::optional<set_failure> take(bulletin_set& set, std::size_t which, bool create) {
  const std::int64_t started = os::clock_ms();
  for (;;) {
    std::optional<set_failure> failure;
    const attempt tried = try_to_take(set, which, create, failure);
    const std::int64_t waited = os::clock_ms() - started;
    if (tried != attempt::busy || waited >= set.wait.limit_ms || os::interrupt_received() != 0) {
      if (waited > 1000) set.long_waits.push_back({.which = which, .waited_ms = waited});
      if (tried == attempt::busy) return failed(which, EWOULDBLOCK);  // held all the wait
      return failure;
    }
    os::pause_ms(std::min(set.wait.step_ms, set.wait.limit_ms - waited));
  }
}

// A journal failure.
set_failure journal_failed(int error) { return {.which = 0, .of_journal = true, .os_error = error}; }

// Where no journal can be made: a folder that takes no new file, or is not there (the bulletin
// cannot be made there either, and says so itself).
bool no_journal_here(int error) {
  return error == EACCES || error == EPERM || error == EROFS || error == ENOENT || error == ENOTDIR;
}

// The bulletin the journal goes beside: the first enabled one that is an ordinary file or
// missing; FIFOs and devices are not journalled.
std::optional<std::size_t> journalled_beside(const bulletin_set& set) {
  for (std::size_t which = 0; which < bulletin_count; ++which) {
    if (!set.files[which].enabled()) continue;
    os::file_info info;
    const int looked = os::identify_path(set.files[which].path, info);
    if (looked == ENOENT || (looked == 0 && info.kind == os::file_kind::regular)) return which;
  }
  return std::nullopt;
}

// A check: whether a journal could be made, and whether one is there.
void judge_journal(bulletin_set& set, const std::string& path) {
  os::file_info info;
  if (os::identify_path(path, info) == 0) {
    if (info.size != 0) set.journal_found = path;  // an empty one means nothing to do
    return;
  }
  const int error = os::check_creatable(path);
  if (no_journal_here(error)) set.journal_unavailable = error;
}

// One try at making the journal: busy while another run holds one there.
attempt try_to_begin(bulletin_set& set, const std::string& path, std::string_view begin,
                     std::optional<set_failure>& failure) {
  os::file_handle f = os::no_file;
  os::writing_open how;
  int error = os::open_for_writing(path, true, f, how);
  if (error == EWOULDBLOCK) return attempt::busy;
  if (no_journal_here(error)) {
    set.journal_unavailable = error;
    return attempt::taken;
  }
  if (error != 0) {
    set.journal.failed = error;
    return attempt::taken;
  }
  error = os::lock_exclusive(f);
  os::file_info held;
  if (int looked = os::info_of(f, held); error == 0) error = looked;
  if (!how.created) {
    // Another run's journal: it goes when that run ends, and a new one can be made.
    os::file_info named;
    const int looked = error == 0 ? os::identify_path(path, named) : 0;
    const bool still_there = error == 0 && looked == 0 && named.identity == held.identity;
    // An empty one, which a run that could not take it away cut to nothing, is this run's to use.
    const bool empty = still_there && held.kind == os::file_kind::regular && held.size == 0;
    if (!empty) {
      (void)os::close(f);
      if (error == EWOULDBLOCK || (error == 0 && !still_there && (looked == 0 || looked == ENOENT)))
        return attempt::busy;
      // One left by a run cut short since this run looked for one: the next run puts it to use.
      failure = journal_failed(error != 0 ? error : looked != 0 ? looked : EEXIST);
      return attempt::failed;
    }
  }
  run_journal& journal = set.journal;
  journal.fd = f;
  journal.identity = held.identity;
  journal.failed = error;
  append_to_journal(journal, begin);
  if (journal.failed == 0) journal.failed = os::sync_folder(path);
  return attempt::taken;
}

// A bulletin path only ever replaces that form's bulletin: an ordinary file that is not empty
// must hold its title line, and no caller block. One that may not be read cannot be told so, nor
// could its old text be put back if writing failed.
std::optional<set_failure> check_content(const bulletin_set& set, std::size_t which) {
  const bulletin_file& b = set.files[which];
  if (!b.opened.regular || b.opened.size == 0) return std::nullopt;
  if (!b.opened.readable) return failed(which, 0, set_refusal::unreadable_bulletin);
  std::string start;
  if (int error = read_start(b.opened.fd, bulletin_check_length, start)) return failed(which, error);
  const file_start found = look_at_start(start);
  if (found.caller_block) return failed(which, 0, set_refusal::callers_log);
  if (found.holds(b.form)) return std::nullopt;
  if (const std::optional<bulletin_form> other = found.any_form()) {
    const bulletin_file& owner = set.files[static_cast<std::size_t>(*other)];
    return set_failure{
        .which = which, .refusal = set_refusal::other_form, .other_role = owner.role, .other_line = owner.config_line};
  }
  return failed(which, 0, set_refusal::not_a_bulletin);
}

// A check of a missing bulletin: the run would make it, unless its folder does not take it or
// an earlier bulletin would be made at the same place, however the two paths are spelt.
std::optional<set_failure> judge_missing(bulletin_set& set, std::size_t which) {
  bulletin_file& b = set.files[which];
  if (int error = os::check_creatable(b.path, b.place)) return failed(which, error);
  for (std::size_t earlier = 0; earlier < which; ++earlier) {
    const bulletin_file& e = set.files[earlier];
    if (e.would_create && e.place == b.place)
      return is_guarded(which, {.identity = {}, .role = e.role, .config_line = e.config_line});
  }
  b.would_create = true;
  return std::nullopt;
}

// What a check does for one bulletin: it looks, as a run would, and holds nothing.
std::optional<set_failure> judge(bulletin_set& set, std::size_t which) {
  bulletin_file& b = set.files[which];
  os::file_info info;
  const int looked = os::identify_path(b.path, info);
  if (looked == ENOENT) return judge_missing(set, which);
  // A FIFO or a device is only looked at: opening it would give a waiting reader an empty read.
  if (looked == 0 && info.kind == os::file_kind::other) {
    if (const guarded_file* g = find_guarded(set, info.identity)) return is_guarded(which, *g);
    // As a run's open would, so a later line naming the same FIFO is refused as in a run.
    guard(set, info.identity, b.role, b.config_line);
    b.would_replace = true;
    return std::nullopt;
  }
  if (std::optional<set_failure> failure = take(set, which, false)) return failure;
  std::optional<set_failure> refused = check_content(set, which);
  (void)close_file(b.opened.fd);  // the lock can be had: given back at once
  if (!refused) b.would_replace = true;
  return refused;
}

}  // namespace

bulletin_set make_bulletin_set(const configuration& config, bool check) {
  bulletin_set set{.check = check};
  for (std::size_t which = 0; which < bulletin_count; ++which)
    set.files[which] = {.role = roles[which],
                        .form = forms[which],
                        .path = config.text(items[which]),
                        .config_line = config.line(items[which])};
  return set;
}

void guard(bulletin_set& set, const file_identity& identity, file_role role, std::size_t config_line) {
  set.guarded.push_back({identity, role, config_line});
}

int guard_colour_scheme(bulletin_set& set, const std::string& path, std::size_t config_line) {
  if (path.empty() || path == none_marker) return 0;
  file_identity scheme;
  const int error = os::identify_path(path, scheme);
  if (error == 0) guard(set, scheme, file_role::colour_scheme, config_line);
  return error == 0 || colour_scheme_error_of_path(error) ? 0 : error;
}

log_start look_at_log(const open_result& log) {
  if (!log.regular) return {};
  // A handle of its own, so the log's position, where the scan begins, stays where it is.
  os::file_handle again = os::no_file;
  if (int error = os::open_again(log.fd, again)) return {.os_error = error, .while_opening = true};
  const closing_guard closing{again};  // only read: a failed close loses nothing
  std::string start;
  if (int error = read_start(again, bulletin_check_length, start)) return {.os_error = error};
  const file_start found = look_at_start(start);
  return {.is_bulletin = !found.caller_block && found.any_form().has_value()};
}

std::optional<set_failure> begin_journal(bulletin_set& set, std::string_view began_at) {
  const std::optional<std::size_t> beside = journalled_beside(set);
  if (!beside) return std::nullopt;
  const std::string path = journal_path(set.files[*beside].path);
  if (set.check) {
    judge_journal(set, path);
    return std::nullopt;
  }
  std::array<journal_bulletin, journal_bulletins> bulletins;
  for (std::size_t which = 0; which < bulletin_count; ++which) {
    const bulletin_file& b = set.files[which];
    os::file_info info;
    // One that cannot be looked at counts as there: only a file known to be new is ever taken away.
    bulletins[which] = {.enabled = b.enabled(), .path = b.path, .existed = os::identify_path(b.path, info) != ENOENT};
  }
  const std::string begin = encode_begin(began_at, bulletins);
  set.journal.path = path;
  const std::int64_t started = os::clock_ms();
  for (;;) {
    std::optional<set_failure> failure;
    const attempt tried = try_to_begin(set, path, begin, failure);
    const std::int64_t waited = os::clock_ms() - started;
    if (tried != attempt::busy && waited > 1000)
      set.long_waits.push_back({.which = 0, .journal = true, .waited_ms = waited});
    if (tried == attempt::failed) return failure;
    if (tried == attempt::taken) return std::nullopt;
    if (waited >= set.wait.limit_ms || os::interrupt_received() != 0) return journal_failed(EWOULDBLOCK);
    os::pause_ms(std::min(set.wait.step_ms, set.wait.limit_ms - waited));
  }
}

std::optional<set_failure> take_existing(bulletin_set& set, std::size_t which) {
  std::optional<set_failure> failure = take(set, which, false);
  if (failure && failure->os_error == ENOENT && failure->refusal == set_refusal::none) return std::nullopt;
  return failure;
}

void journal_new_texts(bulletin_set& set, const std::array<std::string, bulletin_count>& texts) {
  if (set.journal.fd == os::no_file) return;
  std::vector<journal_replacing> bulletins;
  for (std::size_t which = 0; which < bulletin_count; ++which) {
    const bulletin_file& b = set.files[which];
    if (!b.held() || !b.opened.regular) continue;
    // An old text that could not be read cannot be put back: the journal would give the bulletin
    // an empty one. The run goes on without a journal, and says so.
    if (!b.old.known && b.opened.size != 0) {
      if (set.journal.failed == 0) set.journal.failed = b.old.read_error != 0 ? b.old.read_error : EIO;
      return;
    }
    // An empty file that may only be written held nothing to keep.
    bulletins.push_back({.which = which,
                         .identity = b.opened.identity,
                         // One an earlier try made, found again empty, is still this run's to take away.
                         .created = b.opened.created || (b.made_on_a_try && b.opened.size == 0),
                         .old_text = b.old.known ? b.old.bytes : std::string(),
                         .new_text = texts[which]});
  }
  append_to_journal(set.journal, encode_replacing(bulletins));
  set.journal.whole = set.journal.failed == 0;
}

int end_run_journal(bulletin_set& set) { return end_journal(set.journal); }

std::optional<set_failure> take_bulletins(bulletin_set& set) {
  for (std::size_t which = 0; which < bulletin_count; ++which) {
    if (!set.files[which].enabled()) continue;
    if (set.check) {
      if (std::optional<set_failure> failure = judge(set, which)) return failure;
      continue;
    }
    if (std::optional<set_failure> failure = take(set, which, true)) return failure;
    if (std::optional<set_failure> refused = check_content(set, which)) return refused;
  }
  return std::nullopt;
}

std::optional<set_failure> scheme_is_a_new_bulletin(const bulletin_set& set, const std::string& path,
                                                    std::size_t config_line) {
  if (path.empty() || path == none_marker) return std::nullopt;
  const guarded_file scheme{.identity = {}, .role = file_role::colour_scheme, .config_line = config_line};
  if (set.check) {
    os::creation_place place;
    if (os::check_creatable(path, place) != 0) return std::nullopt;  // there, or nowhere a run makes a file
    for (std::size_t which = 0; which < bulletin_count; ++which)
      if (set.files[which].would_create && set.files[which].place == place) return is_guarded(which, scheme);
    return std::nullopt;
  }
  file_identity identity;
  if (os::identify_path(path, identity) != 0) return std::nullopt;
  for (std::size_t which = 0; which < bulletin_count; ++which) {
    const bulletin_file& b = set.files[which];
    if (b.held() && b.opened.created && b.opened.identity == identity) return is_guarded(which, scheme);
  }
  return std::nullopt;
}

void read_old_texts(bulletin_set& set) {
  for (bulletin_file& b : set.files)
    if (b.held() && b.opened.regular) b.old = read_content(b.opened.fd);
}

void replace_bulletins(bulletin_set& set, const std::array<std::string, bulletin_count>& texts) {
  for (std::size_t which = 0; which < bulletin_count; ++which) {
    bulletin_file& b = set.files[which];
    if (!b.held()) continue;
    b.write_attempted = true;
    const replacement done = replace_content(b.opened, texts[which], b.old);
    b.write_error = done.error;
    b.restore_error = done.restore_error;
    // A bulletin made by this run is on the disk once its folder holds its name there too; so is
    // one an earlier try made, found again as if it had been there.
    if (b.write_error == 0 && (b.opened.created || b.made_on_a_try)) b.write_error = os::sync_folder(b.path);
    b.replaced = b.write_error == 0;
  }
}

unwritten_bulletin close_bulletins(bulletin_set& set) {
  unwritten_bulletin unwritten;
  for (std::size_t which = 0; which < bulletin_count; ++which) {
    bulletin_file& b = set.files[which];
    if (!b.held()) continue;
    int closing = 0;
    // Not there before: taken away again. Its lock has been held since it was made, so bytes in
    // it are this run's own from a replacing that failed; before that step only an empty one goes.
    if (b.opened.created && !b.replaced) {
      b.remove_error = os::remove_created(b.opened.fd, b.path, !b.write_attempted);
      // The name has to be gone from the disk before the journal goes, or a power cut between
      // the two could bring back a half-written bulletin with nothing left to take it away.
      if (b.remove_error == 0 && set.journal.fd != os::no_file) b.remove_error = os::sync_folder(b.path);
      if (b.remove_error == 0) b.restore_error = 0;
    } else {
      closing = close_file(b.opened.fd);
    }
    if (unwritten.which != bulletin_count || b.write_error == EINTR) continue;
    if (b.write_error != 0)
      unwritten = {which, false, b.write_error};
    else if (closing != 0)
      unwritten = {which, true, closing};
  }
  return unwritten;
}

}  // namespace qorval
