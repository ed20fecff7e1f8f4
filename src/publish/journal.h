// journal.h - the run's journal: what the next run needs to put the bulletins back after a crash
// or a power cut in the replacing step.
//
// Bulletins are replaced in place, so that their lock, links, owner and mode stay. Before the
// first byte of any of them is overwritten, the journal beside them holds each one's old text and
// new text, and has reached the disk; it goes once every bulletin has its new text on the disk.
// So a journal found at the start of a run means the run before was cut short: its bulletins can
// be put back to their old texts, all three, whatever was on the disk when the power went.
//
// The file: a fixed first line, then sections, each a tag byte, its body's length, the body and a
// checksum of the three. A section cut short, or whose checksum is wrong, and everything after it,
// never reached the disk whole: the journal ends before it.
//   begin      when the run began, and each bulletin's path and whether it was there
//   created    a bulletin the run made: which, and its identity
//   replacing  each ordinary bulletin about to be replaced: which, identity, old text, new text
// The numbers are 64-bit, least significant byte first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os.h"

namespace qorval {

inline constexpr std::size_t journal_bulletins = 3;  // ANSI, ASCII, RIP, in that order

/// The first line of every journal.
inline constexpr std::string_view journal_first_line = "QORVAL bulletin journal 1\r\n";

/// The journal that belongs with a bulletin: beside it, named after it.
std::string journal_path(const std::string& bulletin_path);

/// A bulletin as the journal's begin section has it.
struct journal_bulletin {
  bool enabled = false;  // its path was not NONE
  std::string path{};    // as configured
  bool existed = false;  // a file was there when the run began
};

/// An ordinary bulletin about to be replaced.
struct journal_replacing {
  std::size_t which = 0;
  os::file_identity identity{};
  bool created = false;  // this run made it
  std::string old_text{};
  std::string new_text{};
};

/// What a journal's bytes say.
struct journal_content {
  bool ours = true;    // it is a journal of this program, or the start of one cut short
  bool begun = false;  // the begin section is whole
  std::string began_at{};
  std::array<journal_bulletin, journal_bulletins> bulletins{};
  std::vector<std::pair<std::size_t, os::file_identity>> created{};
  // The replacing section is whole: bulletins may have been overwritten since.
  bool whole = false;
  std::vector<journal_replacing> replacing{};
};

std::string encode_begin(std::string_view began_at, const std::array<journal_bulletin, journal_bulletins>& bulletins);
std::string encode_created(std::size_t which, const os::file_identity& identity);
std::string encode_replacing(const std::vector<journal_replacing>& bulletins);
/// Reads a journal's bytes; never fails (a journal cut short is read as far as it is whole).
journal_content decode_journal(std::string_view bytes);

/// The journal of a run, while it is kept.
struct run_journal {
  std::string path{};  // empty: the run keeps none
  os::file_handle fd = os::no_file;
  os::file_identity identity{};
  std::uint64_t length = 0;  // the bytes written so far, where the next section goes
  bool whole = false;        // the replacing section is on the disk
  // The first failure to make or write it. The run goes on as it would without a journal: a
  // journal cut short never puts a bulletin back, and one whose last sync failed is whole.
  int failed = 0;
};

/// Adds a section at the journal's end and waits for it to reach the disk; after a failure, which
/// `failed` keeps, nothing more is added.
void append_to_journal(run_journal& journal, std::string_view section);

/// Takes the journal away, and waits for its folder to say so on the disk; a journal that cannot
/// be taken away is cut to nothing, which the next run takes as nothing to do. Returns 0, or, for
/// a whole journal, the error of the removal when the cut failed too (one that never held the new
/// texts puts nothing back). Nothing for a run that keeps none.
[[nodiscard]] int end_journal(run_journal& journal);

}  // namespace qorval
