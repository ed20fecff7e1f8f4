// callers_log.h - one pass over the board's callers log.
//
// Reads the log in large blocks and finds caller blocks and message lines by their marker texts,
// anywhere in a line, filling a poster_table. Each line is analysed whole, however long. Never
// prints an error: a read failure comes back to the run sequence.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "analysis/poster_table.h"
#include "platform/terminal.h"
#include "platform/text_stream.h"
#include "run/configuration.h"

namespace qorval {

inline constexpr std::size_t date_limit = 8;            // each date is at most 8 characters
inline constexpr std::size_t caller_number_limit = 50;  // the progress line shows at most this
inline constexpr int progress_row = 13;
inline constexpr int caller_number_column = 23;
inline constexpr std::string_view progress_label = "    Processing Caller ";

namespace marker {
inline constexpr std::string_view log_started = ">>> This callers log was started at ";
inline constexpr std::string_view on = " on ";
inline constexpr std::string_view caller = "CALLER #";
inline constexpr std::string_view called_at = " called at ";
inline constexpr std::string_view using_node = " using Node ";
inline constexpr std::string_view non_public_msg = "Non-Public msg entered at";
inline constexpr std::string_view private_conference = "Private Message entered in Conference ";
inline constexpr std::string_view public_msg = " Public msg entered at ";
inline constexpr std::string_view public_conference = "Public Message entered in Conference ";
inline constexpr std::string_view netmail = " - Net-Mail - ";
}  // namespace marker

struct log_dates {
  std::string start_date;
  std::string end_date;
  bool start_date_known = false;
};

struct scan_result {
  read_status status = read_status::end_of_file;  // failed on a read error
  int os_error = 0;
};

using exclude_list_type = std::array<std::string, exclude_slots>;

/// How the log is searched: the fastest form this processor has (AVX2), the SSE2 one every x86-64
/// processor has, or the plain one every processor has. The tests check that all give the same
/// table.
enum class search_form { fastest, sse2, plain };

/// Reads the whole log from `log`, fills `table` (reset first) and `dates`, and keeps row 13 of
/// the console showing the caller number being read.
scan_result scan_callers_log(text_reader& log, const exclude_list_type& exclude_list,
                             poster_table& table, log_dates& dates, operator_console& oc,
                             search_form form = search_form::fastest);

/// Writes "#" and `number` at column 23 of row 13, then clears the rest of the row.
void show_caller_number(console& screen, std::string_view number);

// ---- One range of a log split among several workers ------------------------------------------

struct read_result {
  std::size_t bytes = 0;  // 0 with error 0 is the end of the file
  int error = 0;
};
/// Reads up to `size` bytes at `offset` (pread), retrying EINTR.
using read_at_function = std::function<read_result(int fd, char* into, std::size_t size, std::uint64_t offset)>;

inline constexpr std::uint64_t no_offset = ~std::uint64_t{0};

struct range_job {
  int fd = -1;
  std::uint64_t begin = 0;        // the range's first byte; the first range (0) holds the header
  std::uint64_t end = no_offset;  // the next range's first byte
  std::size_t capacity = default_read_capacity;
  read_at_function read_at;
  search_form form = search_form::fastest;
};

/// What the workers of one scan share.
struct range_shared {
  std::atomic<bool> interrupted{false};
  /// No byte at or past this counts: the earliest Ctrl-Z or failed read found so far.
  std::atomic<std::uint64_t> log_end{no_offset};
};

/// The caller number a worker passed last, for the progress line.
struct latest_caller_number {
  std::mutex guard;
  std::string number;
  bool known = false;
};

struct range_outcome {
  poster_table table;
  log_dates dates;          // start: the header's or the range's first block's; end: its last block's
  bool counted = false;     // the range holds a starting line (the first range always does)
  std::uint64_t span_start = 0;  // where its counting began
  bool any_block = false;   // a caller block started in it
  std::string caller_number;  // the last block's
  bool interrupted = false;
  std::uint64_t ctrl_z = no_offset;     // the first Ctrl-Z it read
  std::uint64_t failed_at = no_offset;  // where a read failed, with its errno
  int os_error = 0;
};

/// Scans one range of a regular file. A range after the first begins at its first caller line
/// whose previous line holds no "CALLER #" and lies in the range; that line starts a block
/// whatever came before it, so counting from there gives what the whole scan gives from there.
/// The worker reads on past the range's end up to the next range's starting line (found by the
/// same rule), or to the end of the log. A range without a starting line counts nothing
/// (`counted` false): the range before reads on through it.
void scan_range(const range_job& job, const exclude_list_type& exclude_list, range_shared& shared,
                range_outcome& out, latest_caller_number& latest);

// The pieces of the line rules, shared with the tests' line-by-line model.

/// The date that follows the header's first " on ", when the line is the log's header.
bool header_start_date(std::string_view line, std::string& start_date);
/// The text after the first "CALLER #", spaces left out, at most 50 characters.
std::string_view caller_number_of(std::string_view line, std::array<char, caller_number_limit>& out);
/// What a block's second line gives: the caller's name (at most 30 characters) and the date,
/// each empty when the line does not give it.
struct second_line_fields {
  std::string_view name;
  std::string_view date;
};
second_line_fields read_second_line_fields(std::string_view second_line);
bool is_excluded(std::string_view name, const exclude_list_type& exclude_list);
/// Applies the seven message tests of one line to `p`.
void count_messages(std::string_view line, poster_record& p);

}  // namespace qorval
