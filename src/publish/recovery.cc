// recovery.cc - putting the bulletins back from the journal of a run that was cut short.
#include "publish/recovery.h"

#include <algorithm>
#include <cerrno>

namespace qorval {

namespace {

// Far more than three bulletins' old and new texts: a larger file is no journal of this program.
constexpr std::size_t journal_limit = std::size_t{64} << 20;

// Whether every byte of `now` is, at its place, the old text's, the new text's or NUL (a page a
// power cut lost after the length was kept), so the file is the cut run's own work.
bool fits(std::string_view now, std::string_view old_text, std::string_view new_text) {
  if (now.size() > std::max(old_text.size(), new_text.size())) return false;
  for (std::size_t at = 0; at < now.size(); ++at) {
    const char c = now[at];
    if (c != '\0' && !(at < old_text.size() && old_text[at] == c) && !(at < new_text.size() && new_text[at] == c))
      return false;
  }
  return true;
}

void close_bulletins_taken(bulletin_set& set) {
  for (bulletin_file& b : set.files) (void)close_file(b.opened.fd);  // only read so far, or written and synced
}

// Ends a recovery that could not go on: every file closed, the journal left where it is.
recovery stopped(recovery r, bulletin_set& set, os::file_handle& journal, recovery_end end) {
  close_bulletins_taken(set);
  (void)close_file(journal);
  r.end = end;
  return r;
}

recovery refused(recovery r, bulletin_set& set, os::file_handle& journal, recovery_refusal why, std::size_t which = 0) {
  r.refusal = why;
  r.which = which;
  return stopped(std::move(r), set, journal, recovery_end::refused);
}

recovery failed(recovery r, bulletin_set& set, os::file_handle& journal, recovery_step step, int error,
                std::optional<std::size_t> which = std::nullopt) {
  r.step = step;
  r.failure = set_failure{.which = which.value_or(0), .of_journal = !which, .os_error = error};
  return stopped(std::move(r), set, journal, recovery_end::failed);
}

// Gives a bulletin its old text and length back, on the disk.
int put_back_text(const bulletin_file& b, std::string_view old_text) {
  for (std::size_t done = 0; done < old_text.size();) {
    const os::io_result put = os::write_at(b.opened.fd, old_text.data() + done, old_text.size() - done, done);
    done += put.bytes;
    if (put.error != 0) return put.error;
    if (put.bytes == 0) return EIO;
  }
  if (int error = os::set_length(b.opened.fd, old_text.size())) return error;
  return os::sync_file(b.opened.fd);
}

// The journal beside one of the enabled bulletins, if there is one.
std::string journal_there(const bulletin_set& set) {
  for (const bulletin_file& b : set.files) {
    if (!b.enabled()) continue;
    const std::string path = journal_path(b.path);
    os::file_info info;
    if (os::identify_path(path, info) == 0 && info.kind != os::file_kind::directory) return path;
  }
  return {};
}

}  // namespace

namespace {

recovery recover_now(bulletin_set& set, os::file_handle& journal);

}  // namespace

recovery recover_from_journal(bulletin_set& set) {
  os::file_handle journal = os::no_file;
  try {
    return recover_now(set, journal);
  } catch (...) {
    // Out of memory: nothing is left open, and the journal stays for the next run.
    close_bulletins_taken(set);
    (void)close_file(journal);
    throw;
  }
}

namespace {

recovery recover_now(bulletin_set& set, os::file_handle& journal) {
  recovery r{.journal_path = journal_there(set)};
  if (r.journal_path.empty()) return r;
  if (set.check) {
    os::file_info info;
    if (os::identify_path(r.journal_path, info) == 0 && info.size != 0) set.journal_found = r.journal_path;
    return r;  // an empty one means nothing to do
  }
  const std::string& path = r.journal_path;
  os::writing_open how;
  int error = os::open_for_writing(path, false, journal, how);
  if (error == EWOULDBLOCK) return stopped(std::move(r), set, journal, recovery_end::left_alone);
  if (error == ENOENT) return stopped(std::move(r), set, journal, recovery_end::none);  // its run just ended
  if (error != 0) return failed(std::move(r), set, journal, recovery_step::opening, error);
  error = os::lock_exclusive(journal);
  if (error == EWOULDBLOCK) return stopped(std::move(r), set, journal, recovery_end::left_alone);
  if (error != 0) return failed(std::move(r), set, journal, recovery_step::opening, error);
  // The lock was had once its run had ended and taken it away: nothing to do.
  os::file_info held, named;
  if ((error = os::info_of(journal, held)) != 0)
    return failed(std::move(r), set, journal, recovery_step::reading, error);
  if (os::identify_path(path, named) != 0 || named.identity != held.identity)
    return stopped(std::move(r), set, journal, recovery_end::none);
  std::string bytes;
  if ((error = read_start(journal, journal_limit + 1, bytes)) != 0)
    return failed(std::move(r), set, journal, recovery_step::reading, error);
  const journal_content j = decode_journal(bytes);
  if (!j.ours || bytes.size() > journal_limit || held.kind != os::file_kind::regular)
    return refused(std::move(r), set, journal, recovery_refusal::not_a_journal);
  // Empty: a run that could not take its journal away cut it to nothing.
  const bool empty = bytes.empty();
  r.began_at = j.began_at;
  // Only this configuration's bulletins are ever touched.
  for (std::size_t which = 0; which < bulletin_count && j.begun; ++which)
    if (j.bulletins[which].enabled && j.bulletins[which].path != set.files[which].path)
      return refused(std::move(r), set, journal, recovery_refusal::other_configuration, which);
  // Only the bulletins the journal speaks for are taken: those the cut run replaced, or, when it
  // was cut short before that, those it may have made.
  // A bulletin the cut run made: missing when it began, or recorded as made since.
  std::array<bool, bulletin_count> made{};
  for (std::size_t which = 0; which < bulletin_count && j.begun; ++which)
    made[which] = j.bulletins[which].enabled && !j.bulletins[which].existed;
  for (const auto& [which, identity] : j.created) made[which] = true;
  std::array<bool, bulletin_count> needed{};
  for (std::size_t which = 0; which < bulletin_count && j.begun; ++which)
    needed[which] = !j.whole && made[which] && j.bulletins[which].enabled;
  for (const journal_replacing& rec : j.replacing) needed[rec.which] = true;
  for (std::size_t which = 0; which < bulletin_count; ++which) {
    if (!needed[which]) continue;
    std::optional<set_failure> failure = take_existing(set, which);
    // The same file as an earlier bulletin, which is taken already.
    if (failure && failure->refusal == set_refusal::guarded && is_bulletin(failure->other_role)) continue;
    if (failure) {
      r.failure = failure;
      return stopped(std::move(r), set, journal, recovery_end::failed);
    }
  }
  if (!j.whole) {
    // Cut short before any bulletin was overwritten: those it made are still empty.
    for (std::size_t which = 0; which < bulletin_count && j.begun; ++which) {
      bulletin_file& b = set.files[which];
      if (!needed[which] || !b.held() || !b.opened.regular || b.opened.size != 0) continue;
      // One recorded as made only since the run began must still be that file.
      const bool recorded = std::any_of(j.created.begin(), j.created.end(), [&](const auto& c) {
        return c.first == which && c.second.file == b.opened.identity.file;
      });
      if (j.bulletins[which].existed && !recorded) continue;
      if ((error = os::remove_created(b.opened.fd, b.path, true)) != 0 || (error = os::sync_folder(b.path)) != 0)
        return failed(std::move(r), set, journal, recovery_step::removing, error, which);
    }
  } else {
    // Everything is looked at before anything is written: a journal that does not fit one
    // bulletin changes none. A file is known by its number within its volume only, as a volume
    // may be numbered otherwise after the machine starts again.
    std::array<std::string, bulletin_count> now;
    for (const journal_replacing& rec : j.replacing) {
      const bulletin_file& b = set.files[rec.which];
      if (!j.bulletins[rec.which].enabled)
        return refused(std::move(r), set, journal, recovery_refusal::other_configuration, rec.which);
      // One the cut run made, and the cut took away again, is as it was before that run.
      if (!b.held() && (rec.created || made[rec.which])) continue;
      if (!b.held() || !b.opened.regular || b.opened.identity.file != rec.identity.file)
        return refused(std::move(r), set, journal, recovery_refusal::bulletin_gone, rec.which);
      old_content content = read_content(b.opened.fd);
      if (!content.known)
        return failed(std::move(r), set, journal, recovery_step::reading, content.read_error, rec.which);
      if (!fits(content.bytes, rec.created ? std::string_view() : rec.old_text, rec.new_text))
        return refused(std::move(r), set, journal, recovery_refusal::bulletin_changed, rec.which);
    }
    for (const journal_replacing& rec : j.replacing) {
      bulletin_file& b = set.files[rec.which];
      if (!b.held()) continue;
      if (rec.created) {
        if ((error = os::remove_created(b.opened.fd, b.path, false)) != 0 || (error = os::sync_folder(b.path)) != 0)
          return failed(std::move(r), set, journal, recovery_step::removing, error, rec.which);
      } else if ((error = put_back_text(b, rec.old_text)) != 0) {
        return failed(std::move(r), set, journal, recovery_step::writing, error, rec.which);
      }
    }
  }
  close_bulletins_taken(set);
  run_journal taken{.path = path, .fd = journal, .identity = held.identity};
  if ((error = end_journal(taken)) != 0) return failed(std::move(r), set, taken.fd, recovery_step::removing, error);
  r.end = j.whole ? recovery_end::put_back : empty ? recovery_end::none : recovery_end::discarded;
  return r;
}

}  // namespace

}  // namespace qorval
