// configuration.cc - the ten-line configuration file.
#include "config/configuration.h"

#include <algorithm>

#include "config/text_checks.h"

namespace qorval {

// Reads the configuration's items by line position and turns its exclusion lines into a set of
// distinct names. The items are copied into the exclude list, but the set only views that list, so
// the list must outlive it. The tests for near misses change no item.
bool looks_like_none(std::string_view text) {
  if (text == none_marker) return false;
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return false;
  const std::size_t last = text.find_last_not_of(" \t");
  const std::string_view word = text.substr(first, last - first + 1);
  if (word.size() != none_marker.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if ((word[i] | 0x20) != (none_marker[i] | 0x20)) return false;
  return true;
}

read_status read_configuration(text_reader& in, configuration& config) {
  for (std::size_t item = 0; item < configuration_items; ++item) {
    read_line_result r = read_line(in);
    // Items read before the failure stay in config, so the status must be checked first.
    if (r.status == read_status::failed) return r.status;
    if (r.status == read_status::end_of_file) break;
    if (item == bbs_name_item) {
      if (is_utf16_text(r.line)) {
        config.utf16_text = true;
        break;
      }
      r.line = without_utf8_bom(r.line);
    }
    config.lines_read.append(r.line).push_back('\n');
    configuration_entry& entry = config.items[item];
    entry.line = item + 1;
    if (item == bbs_name_item || item >= first_exclusion_item) {
      // Told of on the whole line: a cut can fall inside a character.
      entry.utf8_text = holds_utf8_text(r.line);
      entry.text.assign(r.line.substr(0, item == bbs_name_item ? bbs_name_limit : excluded_name_limit));
    } else {
      entry.text.assign(r.line);
      entry.looks_like_none = looks_like_none(r.line);
    }
  }
  // Ten lines, fewer lines and UTF-16 text all end here with the same status; utf16_text and each
  // entry's line tell them apart.
  return read_status::end_of_file;
}

exclude_list_type exclude_list(const configuration& config) {
  exclude_list_type list{};
  for (std::size_t slot = 0; slot < configured_exclusions; ++slot)
    list[slot] = config.items[first_exclusion_item + slot].text;
  return list;
}

exclusion_set excluded_names(const exclude_list_type& exclude_list) {
  exclusion_set set;
  auto add = [&set](std::string_view name) {
    const auto known = set.names.begin() + static_cast<std::ptrdiff_t>(set.count);
    // Searches only the names already added: unused entries are empty too, so a search of the
    // whole array would find the empty name there and never add it.
    if (std::find(set.names.begin(), known, name) == known) set.names[set.count++] = name;
  };
  for (std::size_t slot = 0; slot < configured_exclusions; ++slot) add(exclude_list[slot]);
  // A blank or missing exclusion line has already added the empty name, and this then adds
  // nothing.
  add({});
  return set;
}

namespace {

// Only ASCII letters fold; bytes above 0x7F must match exactly.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

std::string_view without_trailing_spaces(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

// "JOHN DOE  " and "John Doe" match; a leading space or a trailing tab still makes names differ.
bool same_name_but_case_or_trailing_spaces(std::string_view a, std::string_view b) {
  return equal_ignoring_case(without_trailing_spaces(a), without_trailing_spaces(b));
}

}  // namespace qorval
