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

inline constexpr std::size_t bbs_name_limit = 69;       // leaves a space in the 70-column field
inline constexpr std::size_t excluded_name_limit = 31;  // an excluded name's slot holds 31
inline constexpr std::size_t exclude_slots = 10;         // lines 7 to 10 fill slots 0 to 3
inline constexpr std::size_t configured_exclusions = 4;

/// The marker that, as a whole upper-case text, marks an item as absent; a free poster slot bears
/// it as its name.
inline constexpr std::string_view none_marker = "NONE";

using exclude_list_type = std::array<std::string, exclude_slots>;

struct configuration {
  std::string bbs_name;
  std::string log_path;
  std::string ansi_path;
  std::string ascii_path;
  std::string rip_path;
  std::string colour_path;
  exclude_list_type exclude_list{};  // unused slots hold the empty name
};

/// The names that leave a caller out of the table: the configured names, plus the empty name (the
/// name of a caller whose second line gives none), each once.
struct exclusion_set {
  std::array<std::string_view, configured_exclusions + 1> names{};  // into the exclude list
  std::size_t count = 0;
};
exclusion_set excluded_names(const exclude_list_type& exclude_list);
/// Whether a caller named `name` is left out.
inline bool excludes(const exclusion_set& set, std::string_view name) {
  for (std::size_t i = 0; i < set.count; ++i)
    if (set.names[i] == name) return true;
  return false;
}

/// Fills `config` from the stream's first ten lines; items whose lines are missing stay empty.
/// Returns read_status::failed (with the errno in `in.os_error`) when a read fails.
[[nodiscard]] read_status read_configuration(text_reader& in, configuration& config);

}  // namespace qorval
