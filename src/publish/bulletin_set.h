// bulletin_set.h - the run's bulletins: one record for each, and everything done to their files.
//
// A bulletin path only ever replaces that form's bulletin of this program. The set keeps the
// files the run must never write (the configuration, the callers log, the colour scheme and each
// bulletin, by identity, a bulletin as soon as it is made), takes each bulletin's lock, waiting a
// while for another program to give it back, tells what an existing file holds, reads the old
// texts, replaces them in place with the old text given back when that fails, and closes each
// file or takes away again one the run made and did not fill. A check does the same looking,
// holds each lock only for an instant and writes nothing. The set says why it refuses a file in
// its own terms; the run turns them into messages.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bulletin/recognise.h"
#include "config/configuration.h"
#include "config/file_role.h"
#include "platform/files.h"
#include "platform/os.h"
#include "publish/bulletin_file.h"
#include "publish/journal.h"

namespace qorval {

inline constexpr std::size_t bulletin_count = 3;  // ANSI, ASCII, RIP, in that order
static_assert(bulletin_count == journal_bulletins);

/// A file the run must never write, and which of the run's files it is.
struct guarded_file {
  file_identity identity;
  file_role role = file_role::configuration;
  std::size_t config_line = 0;  // the configuration line that names it; 0 for the configuration
};

/// Why the set refuses a file, when it is not the system's error alone.
enum class set_refusal {
  none,                 // os_error says
  not_a_bulletin,       // it holds something other than a bulletin of this program
  unreadable_bulletin,  // it may be written but not read, so what it holds cannot be told
  callers_log,          // it holds a caller block
  other_form,           // it holds another form's bulletin: `other` is that form's bulletin
  guarded,              // it is one of the guarded files: `other` says which
  cannot_lock,          // the lock call failed, for another reason than another program's lock
};

/// A bulletin the set could not take: which, and why; or the journal.
struct set_failure {
  std::size_t which = 0;    // in the order ANSI, ASCII, RIP
  bool of_journal = false;  // the journal failed (os_error says why), not the bulletin
  int os_error = 0;
  set_refusal refusal = set_refusal::none;
  file_role other_role = file_role::configuration;  // other_form and guarded
  std::size_t other_line = 0;                       // that file's configuration line
};

/// One bulletin of the run.
struct bulletin_file {
  file_role role = file_role::ansi_bulletin;
  bulletin_form form = bulletin_form::ansi;
  std::string path{};  // as configured; NONE: not written
  std::size_t config_line = 0;
  open_result opened{};          // held, and locked, while opened.fd is open
  old_content old{};             // an ordinary file's bytes before the run
  int write_error = 0;           // the error of replacing it, or 0
  int restore_error = 0;         // why one whose replacing failed was not given back its old text
  int remove_error = 0;          // why one this run made could not be taken away again
  bool made_on_a_try = false;    // an earlier try made it, then another program held it a moment
  bool write_attempted = false;  // the replacing step began on it
  bool replaced = false;         // the replacing step wrote it whole
  // A check: what a run would do with it.
  bool would_create = false;  // missing, with a folder that takes it
  bool would_replace = false;
  os::creation_place place{};  // where a missing one would be made

  bool enabled() const { return path != none_marker; }
  bool held() const { return opened.fd != os::no_file; }
};

/// How long a bulletin another program holds locked is waited for, and how often it is tried.
struct lock_wait {
  std::int64_t limit_ms = 30000;
  std::int64_t step_ms = 100;
};

/// A wait for a lock that took over a second, for a warning.
struct long_wait {
  std::size_t which = 0;
  bool journal = false;  // the wait was for the journal another run held
  std::int64_t waited_ms = 0;
};

struct bulletin_set {
  std::array<bulletin_file, bulletin_count> files{};
  std::vector<guarded_file> guarded{};
  bool check = false;  // look and write nothing
  lock_wait wait{};
  std::vector<long_wait> long_waits{};
  run_journal journal{};
  // No journal could be made beside the bulletins (the folder takes no new file): why. A check
  // notes it for a run, and notes a journal it finds there.
  int journal_unavailable = 0;
  std::string journal_found{};
};

/// The set for a configuration; a check writes nothing.
bulletin_set make_bulletin_set(const configuration& config, bool check);

/// A file the run must never write.
void guard(bulletin_set& set, const file_identity& identity, file_role role, std::size_t config_line);

/// Guards the colour scheme at `path` when there is a file there. Returns 0, or the error of a
/// status that could not be read for a failing machine (a missing scheme, a path through a file
/// and one that may not be looked at give the built-in colours, and nothing to guard).
[[nodiscard]] int guard_colour_scheme(bulletin_set& set, const std::string& path, std::size_t config_line);

/// What looking at the start of the callers log found.
struct log_start {
  bool is_bulletin = false;    // it holds a bulletin's title line and no caller block
  int os_error = 0;            // the log could not be looked at
  bool while_opening = false;  // the error came from opening it for the look
};
/// Whether an open callers log is in truth one of this program's bulletins: an ordinary file
/// whose first MiB holds a bulletin's title line and no caller block. A log that is not an
/// ordinary file is never read ahead.
[[nodiscard]] log_start look_at_log(const open_result& log);

/// Begins the run's journal, before any bulletin is made or written: beside the first enabled
/// bulletin that is an ordinary file or missing, named after it, locked, and holding when the run
/// began (`began_at`) and each bulletin's path, on the disk with its name. A journal another run
/// holds is waited for as a bulletin is. A folder that takes no new file leaves the run without
/// one (journal_unavailable says why); so do bulletins that are all FIFOs or devices; a journal
/// that cannot be made or written for another reason is noted (journal.failed) and the run goes on
/// without it. A check only looks whether one could be made, and whether one is there.
[[nodiscard]] std::optional<set_failure> begin_journal(bulletin_set& set, std::string_view began_at);

/// Takes the bulletin `which` for putting it back from a journal: opened only when it is there,
/// locked with the wait, never one of the guarded files; nothing held (and no failure) when it is
/// missing.
[[nodiscard]] std::optional<set_failure> take_existing(bulletin_set& set, std::size_t which);

/// Writes each held ordinary bulletin's old and new text to the journal, on the disk before the
/// first byte of any bulletin is overwritten (journal.failed keeps a failure).
void journal_new_texts(bulletin_set& set, const std::array<std::string, bulletin_count>& texts);

/// Takes the journal away once the bulletins are closed. Returns 0 or the error.
[[nodiscard]] int end_run_journal(bulletin_set& set);

/// Takes each enabled bulletin, in the order ANSI, ASCII, RIP: opened (made when missing),
/// locked, told apart from the guarded files and checked to hold nothing but its own form's
/// bulletin. A check opens only the ordinary files that are there, and gives each lock back at
/// once; a missing one is judged by whether its folder takes it and whether an earlier bulletin
/// would be made there; a FIFO or a device is only looked at. The first failure ends the taking.
[[nodiscard]] std::optional<set_failure> take_bulletins(bulletin_set& set);

/// Whether the colour scheme's path names a bulletin this run made (or, for a check, one a run
/// would make): the scheme would be read from the run's own new file.
[[nodiscard]] std::optional<set_failure> scheme_is_a_new_bulletin(const bulletin_set& set, const std::string& path,
                                                                  std::size_t config_line);

/// Reads the old text of each ordinary bulletin held, so that one whose writing fails can be put
/// back.
void read_old_texts(bulletin_set& set);

/// Replaces each held bulletin's content by its new text, the others still replaced when one
/// fails. Allocates nothing.
void replace_bulletins(bulletin_set& set, const std::array<std::string, bulletin_count>& texts);

/// The first bulletin that could not be replaced or closed, or which = bulletin_count.
struct unwritten_bulletin {
  std::size_t which = bulletin_count;
  bool closing = false;  // its whole new text was written, and closing it failed
  int error = 0;
};

/// Closes each held bulletin in the order ANSI, ASCII, RIP; one the run made and did not fill
/// is taken away again, so a run that ends early leaves no file behind. A write to a FIFO or a
/// device that an interrupt cut short is no fault of the file.
unwritten_bulletin close_bulletins(bulletin_set& set);

}  // namespace qorval
