// configuration.h - the ten-line configuration file.
//
// Line n is always item n: no keys, comments or blank-line skipping. Each line is read whole and
// loses only its line feed; the board name is cut to 69 characters and each excluded name to 31.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/text_stream.h"

namespace qorval {

inline constexpr std::size_t bbs_name_limit = 69;        // leaves a space in the 70-column field
inline constexpr std::size_t excluded_name_limit = 31;   // an excluded name's slot holds 31
inline constexpr std::size_t configured_exclusions = 4;  // lines 7 to 10
// The exclude list has ten slots, of which the file fills the first four; the other six always
// stay empty, so a name compared with the whole list, as the tests' model of the scan does, meets
// the empty name. The scanner reads only the four and adds the empty name itself (excluded_names).
inline constexpr std::size_t exclude_slots = 10;
static_assert(configured_exclusions <= exclude_slots);

/// The items in the file's order: item n is line n + 1.
enum configuration_item : std::size_t {
  bbs_name_item,
  log_path_item,
  ansi_path_item,
  ascii_path_item,
  rip_path_item,
  colour_path_item,
  first_exclusion_item,  // lines 7 to 10: exclusion slots 0 to 3
  configuration_items = first_exclusion_item + configured_exclusions,
};

/// The marker that, as a whole upper-case text, marks an item as absent; a free poster slot bears
/// it as its name.
inline constexpr std::string_view none_marker = "NONE";

using exclude_list_type = std::array<std::string, exclude_slots>;

/// One item as read, with where it came from for the operator's messages.
struct configuration_entry {
  std::string text;  // the line without its line feed, cut to the item's limit
  // The file line it was read from, 0 when the file ended before it. Every line is read whole,
  // so item n is line n + 1.
  std::size_t line = 0;
  bool looks_like_none = false;  // a path (log to colour scheme) that differs from NONE only by letter case or spaces
  bool utf8_text = false;        // a text (the board name, an excluded name) whose whole line is UTF-8 text
};

struct configuration {
  std::array<configuration_entry, configuration_items> items{};  // indexed by configuration_item
  bool utf16_text = false;  // the file is UTF-16 text, so no item was taken from it
  // The lines read, each with a line feed after it and whole, so the run can tell a file that is
  // something else given in the configuration's place.
  std::string lines_read{};

  const std::string& text(configuration_item item) const { return items[item].text; }
  std::size_t line(configuration_item item) const { return items[item].line; }
};

/// The exclude list the scanner compares callers with: the configured names in slots 0 to 3,
/// every other slot empty.
exclude_list_type exclude_list(const configuration& config);

/// Whether `text` differs from "NONE" only by letter case or spaces (and tabs), and is not
/// "NONE" itself: a path the operator most likely meant as the marker.
bool looks_like_none(std::string_view text);

/// The names that leave a caller out of the table: the configured names, plus the empty name (the
/// name of a caller whose second line gives none), each once.
struct exclusion_set {
  std::array<std::string_view, configured_exclusions + 1> names{};  // into the exclude list
  std::size_t count = 0;
};
exclusion_set excluded_names(const exclude_list_type& exclude_list);
/// Which of the set's names `name` is, or set.count when it is none of them.
inline std::size_t exclusion_index(const exclusion_set& set, std::string_view name) {
  for (std::size_t i = 0; i < set.count; ++i)
    if (set.names[i] == name) return i;
  return set.count;
}
/// Whether a caller named `name` is left out.
inline bool excludes(const exclusion_set& set, std::string_view name) {
  return exclusion_index(set, name) != set.count;
}

/// Whether two names are the same but for letter case and trailing spaces: an excluded name that
/// matched no caller but is such a twin of one is most likely that caller, misspelt.
bool same_name_but_case_or_trailing_spaces(std::string_view a, std::string_view b);

/// Fills `config` from the stream's first ten lines; items whose lines are missing stay empty. A
/// UTF-8 byte-order mark at the start is no part of the first line; a file of UTF-16 text sets
/// `utf16_text` and gives no item. Returns read_status::failed (with the errno in `in.os_error`)
/// when a read fails.
[[nodiscard]] read_status read_configuration(text_reader& in, configuration& config);

}  // namespace qorval
