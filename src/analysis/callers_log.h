// callers_log.h - one pass over the board's callers log.
//
// Reads the log in large blocks and finds caller blocks and message lines by their marker texts,
// anywhere in a line, filling a poster_table. Each line is analysed whole, however long. Never
// prints an error: a read failure comes back to the run sequence.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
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
  // What the operator's warnings need, gathered on the way: a scan of part of the log adds its
  // blocks and ORs its matches into the whole's.
  std::uint64_t caller_blocks = 0;       // lines holding "CALLER #"
  std::uint16_t matched_exclusions = 0;  // bit n: exclusion slot n left out a caller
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
