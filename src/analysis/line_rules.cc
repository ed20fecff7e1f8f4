// line_rules.cc - what a line of the callers log says.
#include "analysis/line_rules.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qorval {

namespace {

// The first `c` among the `size` bytes from `first`, or null. Lines are short, and a call to
// memchr costs more than its search on them: the bytes are compared 16 at a time in place,
// reading none past the last one.
inline const char* find_byte(const char* first, char c, std::size_t size) {
#if defined(__SSE2__)
  const __m128i key = _mm_set1_epi8(c);
  for (; size >= 16; first += 16, size -= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first));
    if (const int bits = _mm_movemask_epi8(_mm_cmpeq_epi8(v, key)); bits != 0)
      return first + std::countr_zero(static_cast<unsigned>(bits));
  }
#endif
  return static_cast<const char*>(std::memchr(first, c, size));
}

// The first place of `marker` in `line`. Most markers begin with a space, and a search keyed on
// their first byte would stop at every space of the line, so it is keyed on the first byte that
// is not a space, and the marker checked around each place that byte stands. The marker is known
// when this is compiled, so the check is a few word compares.
template <const std::string_view& marker>
std::size_t find_marker(std::string_view line) {
  constexpr std::size_t key = marker.find_first_not_of(' ');
  if (line.size() < marker.size()) return std::string_view::npos;
  const char* first = line.data() + key;
  const char* last = line.data() + (line.size() - marker.size()) + key;  // the key's last place
  while (first <= last) {
    const char* at = find_byte(first, marker[key], static_cast<std::size_t>(last - first) + 1);
    if (at == nullptr) break;
    const char* start = at - key;
    if (std::memcmp(start, marker.data(), marker.size()) == 0) return static_cast<std::size_t>(start - line.data());
    first = at + 1;
  }
  return std::string_view::npos;
}

template <const std::string_view& marker>
bool contains(std::string_view line) {
  return find_marker<marker>(line) != std::string_view::npos;
}

// Whether `marker` stands in `line` at `at`.
template <const std::string_view& marker>
bool stands_at(std::string_view line, std::size_t at) {
  return at <= line.size() && line.size() - at >= marker.size() &&
         std::memcmp(line.data() + at, marker.data(), marker.size()) == 0;
}

}  // namespace

bool header_start_date(std::string_view line, std::string& start_date) {
  std::size_t on = find_marker<marker::on>(line);
  if (on == std::string_view::npos || !contains<marker::log_started>(line)) return false;
  start_date.assign(line.substr(on + marker::on.size(), date_limit));
  return true;
}

std::string_view caller_number_of(std::string_view line, std::array<char, caller_number_limit>& out) {
  std::size_t at = find_marker<marker::caller>(line);
  std::size_t length = 0;
  if (at == std::string_view::npos) return {out.data(), 0};
  for (char c : line.substr(at + marker::caller.size())) {
    if (c == ' ') continue;
    if (length == out.size()) break;
    out[length++] = c;
  }
  return {out.data(), length};
}

second_line_fields read_second_line_fields(std::string_view second_line) {
  // The date lies 12 characters after the end of " called at ".
  constexpr std::size_t date_offset = 23;
  second_line_fields fields;
  std::size_t called = find_marker<marker::called_at>(second_line);
  if (called == std::string_view::npos) return fields;
  std::size_t first = second_line.find_first_not_of(' ');
  if (first < called) fields.name = second_line.substr(first, std::min(called - first, poster_name_limit));
  // " using Node " anywhere in the line gives the date; it stands right after the date on a
  // board's own lines, so that place is looked at before the whole line is searched.
  constexpr std::size_t node_offset = date_offset + date_limit;
  if (called + date_offset < second_line.size() &&
      (stands_at<marker::using_node>(second_line, called + node_offset) || contains<marker::using_node>(second_line)))
    fields.date = second_line.substr(called + date_offset, date_limit);
  return fields;
}

}  // namespace qorval
