// recovery.h - putting the bulletins back from the journal of a run that was cut short.
//
// A run that finds its configuration's journal before it opens the callers log puts every
// bulletin the journal names back as it was before that run, so the three are all old. It only
// ever writes a file that fits the journal: one the operator has edited or put back since is
// never overwritten, and a journal that does not fit is left for the operator.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "publish/bulletin_set.h"

namespace qorval {

/// How looking for a journal went.
enum class recovery_end {
  none,        // no journal: nothing to do
  left_alone,  // another run holds it: that run is alive
  put_back,    // a whole journal: its bulletins were put back to their old texts
  discarded,   // a journal cut short before any bulletin was overwritten: removed, with the
               // empty bulletins it had made
  refused,     // it does not fit (see recovery_refusal): left in place
  failed,      // a file could not be opened, read, locked or written: `failure` says which
};

/// Why a journal was left in place.
enum class recovery_refusal {
  none,
  not_a_journal,        // the file at the journal's path is something else
  other_configuration,  // its bulletins are not this configuration's lines 3 to 5
  bulletin_changed,     // a bulletin holds bytes that are neither its old text's nor its new text's
  bulletin_gone,        // a bulletin it overwrote is no longer there, or another file is
};

/// What a failure was doing.
enum class recovery_step { opening, reading, writing, removing };

struct recovery {
  recovery_end end = recovery_end::none;
  std::string journal_path{};
  std::string began_at{};  // when the run that was cut short began, as it wrote it
  recovery_refusal refusal = recovery_refusal::none;
  std::size_t which = 0;                 // the bulletin that does not fit, for bulletin_changed and bulletin_gone
  std::optional<set_failure> failure{};  // for failed: the journal's or a bulletin's
  recovery_step step = recovery_step::opening;
};

/// Looks for the journal beside each enabled bulletin of `set` (made for this configuration, its
/// guarded files guarded), and puts the bulletins back from one a run left when it was cut short.
/// Every file it took is closed again when it returns; the journal is gone unless it was left
/// alone, refused or a failure kept it. A check only looks (see bulletin_set::journal_found).
[[nodiscard]] recovery recover_from_journal(bulletin_set& set);

}  // namespace qorval
