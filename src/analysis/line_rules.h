// line_rules.h - what a line of the callers log says: its marker texts and the rules on them.
//
// A marker counts anywhere in a line. The log's first line is its header; a line holding
// "CALLER #" starts a caller block, whose next line gives the caller's name and the date; every
// later line of a counted block is put to the seven message tests.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "analysis/poster_table.h"

namespace qorval {

inline constexpr std::size_t date_limit = 8;            // each date is at most 8 characters
inline constexpr std::size_t caller_number_limit = 50;  // the progress line shows at most this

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

/// The markers a line holds, one bit each.
enum marker_bit : unsigned {
  caller_bit = 1,
  netmail_bit = 2,
  non_public_bit = 4,
  private_conference_bit = 8,
  public_msg_bit = 16,
  public_conference_bit = 32,
};

/// The seven message tests, in their order, on the markers a line holds.
inline void count_markers(unsigned found, poster_record& p) {
  const bool netmail = found & netmail_bit;
  if (found & non_public_bit) count_private(p);
  if (found & private_conference_bit) count_private(p);
  // A net-mail message counts once in the total, whichever kind of message line records it.
  if (netmail && (found & (non_public_bit | private_conference_bit))) correct_total(p);
  if (found & public_msg_bit) count_public(p);
  if (found & public_conference_bit) count_public(p);
  if (netmail && (found & (public_msg_bit | public_conference_bit))) correct_total(p);
  if (netmail) count_netmail(p);
}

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

}  // namespace qorval
