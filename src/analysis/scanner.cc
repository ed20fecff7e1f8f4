// scanner.cc - one pass over the board's callers log.
//
// The log is read in large blocks and searched block-wide, 64 bytes at a time, for a few anchor
// bytes that every marker holds ("R #" of "CALLER #", "-M" of " - Net-Mail - ", "nt...d" of
// "entered") and for carriage returns that do not end a line. Only the lines holding a hit are put
// to the line rules; a line without one can hold no marker, so passing it over gives the same
// table as testing every line. The header line and each block's second line are always read.
// The search has AVX2, SSE2 and plain forms; scanner_region.inc holds the loop they share.
#include "analysis/scanner.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QORVAL_X86 1
#endif

#include "platform/os.h"

namespace qorval {

namespace {

std::string_view drop_carriage_returns(std::string_view line, std::string& cooked) {
  if (line.find('\r') == std::string_view::npos) return line;
  cooked.clear();
  for (char c : line)
    if (c != '\r') cooked += c;
  return cooked;
}

// ---- Anchors and markers --------------------------------------------------------------------

// An anchor hit: 'R' with '#' two bytes on ("CALLER #"), '-' with 'M' next ("Net-Mail"), 'n' and
// 't' with 'd' five bytes on ("entered"), or a carriage return not followed by a line feed.
constexpr std::size_t lookahead = 5;  // the furthest byte an anchor looks at
constexpr std::size_t chunk_width = 64;
static_assert(chunk_width + lookahead <= read_padding + 32);  // the last 32-byte load starts 32 in

inline bool anchor_at(const char* p, const char* end) {
  switch (*p) {
    case 'R': return p + 2 < end && p[2] == '#';
    case '-': return p + 1 < end && p[1] == 'M';
    case 'n': return p + lookahead < end && p[1] == 't' && p[5] == 'd';
    case '\r': return p + 1 < end && p[1] != '\n';
    default: return false;
  }
}

// The anchor hits and the line feeds among the 64 bytes from a chunk's start, bit k for byte k,
// none at or past the end of the data.
using chunk_bits = std::uint64_t;
struct chunk_masks {
  chunk_bits hits = 0;
  chunk_bits line_feeds = 0;
};

inline chunk_bits below(chunk_bits mask, const char* p, const char* end) {
  return static_cast<std::size_t>(end - p) < chunk_width ? mask & ((chunk_bits{1} << (end - p)) - 1) : mask;
}

// Which markers a line holds is told from its anchor hits alone: each marker holds its anchor at
// a fixed place, so a hit is checked against the markers that can stand around it there. Beside
// the marker bits, one bit tells of a carriage return inside the line.
constexpr unsigned stray_carriage_return = 1u << 31;

// Whether `text` stands with its `anchor` at `hit`, after `line` and before `end`. A marker holds
// no line feed, so one that matches lies inside the hit's line. Its length is known when this is
// compiled, so the comparison is a few word compares, not a call.
template <const std::string_view& text, const std::string_view& anchor>
inline bool stands_at(const char* hit, const char* line, const char* end) {
  constexpr std::size_t offset = text.find(anchor);
  static_assert(offset != std::string_view::npos);
  return static_cast<std::size_t>(hit - line) >= offset && static_cast<std::size_t>(end - (hit - offset)) >= text.size() &&
         std::memcmp(hit - offset, text.data(), text.size()) == 0;
}

inline constexpr std::string_view caller_anchor = "R #";
inline constexpr std::string_view netmail_anchor = "-M";
inline constexpr std::string_view entered_anchor = "ntered";

// Adds to `found` the marker around one hit of the line that starts at `line`.
inline void classify_hit(const char* hit, const char* line, const char* end, unsigned& found) {
  switch (*hit) {
    case 'R':
      if (stands_at<marker::caller, caller_anchor>(hit, line, end)) found |= caller_bit;
      break;
    case '-':
      if (stands_at<marker::netmail, netmail_anchor>(hit, line, end)) found |= netmail_bit;
      break;
    case 'n':
      if (hit >= line + 3 && hit[-3] == 'g') {  // "msg entered"
        if (stands_at<marker::non_public_msg, entered_anchor>(hit, line, end)) found |= non_public_bit;
        if (stands_at<marker::public_msg, entered_anchor>(hit, line, end)) found |= public_msg_bit;
      } else {  // "Message entered"
        if (stands_at<marker::private_conference, entered_anchor>(hit, line, end)) found |= private_conference_bit;
        if (stands_at<marker::public_conference, entered_anchor>(hit, line, end)) found |= public_conference_bit;
      }
      break;
    default:  // a carriage return inside the line: the markers are told after it is dropped
      found |= stray_carriage_return;
      break;
  }
}

// The configured slots whose names are among the set's names marked in `matched`.
std::uint16_t matched_slots(const exclusion_set& set, unsigned matched, const exclude_list_type& exclude_list) {
  std::uint16_t slots = 0;
  for (std::size_t i = 0; i < set.count; ++i) {
    if ((matched & (1u << i)) == 0) continue;
    for (std::size_t slot = 0; slot < configured_exclusions; ++slot)
      if (exclude_list[slot] == set.names[i]) slots = static_cast<std::uint16_t>(slots | (1u << slot));
  }
  return slots;
}

struct scan_state {
  const exclude_list_type& exclude_list;
  poster_table& table;
  log_dates& dates;
  bool header_done = false;
  bool awaiting_second_line = false;
  bool counting = false;  // the block's caller has a slot and is not excluded
  std::size_t current_slot = 0;
  // The latest "CALLER #" line, kept as it stands in the buffer (or its number, for a line
  // that had to be copied): row 13 shows only the latest number, so it is worked out only when the
  // screen is brought up to date, before the buffer is refilled.
  std::string_view caller_line{};
  std::array<char, caller_number_limit> number_bytes{};
  std::string_view caller_number{};  // into number_bytes
  bool caller_number_changed = false;
  // The block's date, in place of end_date until the scan ends: a block sets it, and only the
  // last one's stays.
  std::array<char, date_limit> end_bytes{};
  std::size_t end_length = 0;
  std::string cooked{};  // a line with its carriage returns dropped
  exclusion_set exclusions = excluded_names(exclude_list);
  std::uint64_t caller_blocks = 0;
  unsigned matched_exclusions = 0;  // bit i: exclusions.names[i] left out a caller
};

void read_second_line(scan_state& s, std::string_view line, unsigned found) {
  const second_line_fields fields = read_second_line_fields(line);
  s.end_length = fields.date.size();
  std::copy(fields.date.begin(), fields.date.end(), s.end_bytes.begin());
  if (!s.dates.start_date_known) {
    s.dates.start_date = fields.date;
    s.dates.start_date_known = true;
  }
  const std::string_view name = fields.name;
  if (const std::size_t excluded = exclusion_index(s.exclusions, name); excluded != s.exclusions.count) {
    s.matched_exclusions |= 1u << excluded;
    return;
  }
  std::ptrdiff_t slot = find_poster(s.table, name);
  s.current_slot = slot >= 0 ? static_cast<std::size_t>(slot) : add_poster(s.table, name);
  s.counting = true;
  count_markers(found, s.table.slots[s.current_slot]);
}

unsigned plain_line_markers(const char* line, const char* line_end);

// Applies the line rules to one line: `raw` is the line in the buffer without its line feed, and
// `found` the markers its hits showed.
void process_line(scan_state& s, std::string_view raw, unsigned found) {
  std::string_view line = raw;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (!s.header_done) {
    s.header_done = true;
    s.dates.start_date_known = header_start_date(drop_carriage_returns(line, s.cooked), s.dates.start_date);
    return;
  }
  if (found & stray_carriage_return) {
    line = drop_carriage_returns(line, s.cooked);
    found = plain_line_markers(line.data(), line.data() + line.size());  // the copy has no padding
  }
  if (s.awaiting_second_line) {
    s.awaiting_second_line = false;
    read_second_line(s, line, found);
  } else if (found & caller_bit) {
    ++s.caller_blocks;
    s.counting = false;
    s.end_length = 0;
    if (line.data() == raw.data()) {
      s.caller_line = line;
    } else {  // a copy, which the next copied line overwrites
      s.caller_line = {};
      s.caller_number = caller_number_of(line, s.number_bytes);
    }
    s.caller_number_changed = true;
    s.awaiting_second_line = true;
  } else if (s.counting) {
    count_markers(found, s.table.slots[s.current_slot]);
  }
}

// ---- The two forms of the search ------------------------------------------------------------

namespace plain_search {

inline chunk_masks masks_at(const char* p, const char* end) {
  chunk_masks m;
  for (std::size_t k = 0; k < chunk_width && p + k < end; ++k) {
    if (anchor_at(p + k, end)) m.hits |= chunk_bits{1} << k;
    if (p[k] == '\n') m.line_feeds |= chunk_bits{1} << k;
  }
  return m;
}

#include "analysis/scanner_region.inc"

}  // namespace plain_search

unsigned plain_line_markers(const char* line, const char* line_end) {
  unsigned found = 0;
  for (const char* chunk = line; chunk < line_end; chunk += chunk_width)
    for (chunk_bits hits = plain_search::masks_at(chunk, line_end).hits; hits != 0; hits &= hits - 1)
      classify_hit(chunk + std::countr_zero(hits), line, line_end, found);
  return found;
}

#ifdef QORVAL_X86
// Every x86-64 processor has SSE2: the search for those without AVX2.
namespace sse2_search {

inline __m128i is(__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); }

// The hits and line feeds of 16 bytes; loads up to lookahead bytes past them.
inline void masks_of_quarter(const char* p, chunk_bits& hits, chunk_bits& line_feeds, unsigned shift) {
  const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
  const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2));
  const __m128i v5 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 5));
  __m128i hit = _mm_and_si128(is(v0, 'R'), is(v2, '#'));
  hit = _mm_or_si128(hit, _mm_and_si128(is(v0, '-'), is(v1, 'M')));
  hit = _mm_or_si128(hit, _mm_and_si128(_mm_and_si128(is(v0, 'n'), is(v1, 't')), is(v5, 'd')));
  hit = _mm_or_si128(hit, _mm_andnot_si128(is(v1, '\n'), is(v0, '\r')));
  hits |= chunk_bits{static_cast<unsigned>(_mm_movemask_epi8(hit))} << shift;
  line_feeds |= chunk_bits{static_cast<unsigned>(_mm_movemask_epi8(is(v0, '\n')))} << shift;
}

// Loads up to lookahead bytes past the chunk, inside the buffer's padding; no quarter is loaded
// that starts at or past the end of the data.
inline chunk_masks masks_at(const char* p, const char* end) {
  chunk_masks m;
  for (unsigned quarter = 0; quarter < 4 && p + 16 * quarter < end; ++quarter)
    masks_of_quarter(p + 16 * quarter, m.hits, m.line_feeds, 16 * quarter);
  return {below(m.hits, p, end), below(m.line_feeds, p, end)};
}

#include "analysis/scanner_region.inc"

}  // namespace sse2_search

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace avx2_search {

inline __m256i is(__m256i v, char c) { return _mm256_cmpeq_epi8(v, _mm256_set1_epi8(c)); }

// The hits and line feeds of 32 bytes; loads up to lookahead bytes past them.
inline void masks_of_half(const char* p, unsigned& hits, unsigned& line_feeds) {
  const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
  const __m256i v2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2));
  const __m256i v5 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 5));
  __m256i hit = _mm256_and_si256(is(v0, 'R'), is(v2, '#'));
  hit = _mm256_or_si256(hit, _mm256_and_si256(is(v0, '-'), is(v1, 'M')));
  hit = _mm256_or_si256(hit, _mm256_and_si256(_mm256_and_si256(is(v0, 'n'), is(v1, 't')), is(v5, 'd')));
  hit = _mm256_or_si256(hit, _mm256_andnot_si256(is(v1, '\n'), is(v0, '\r')));
  hits = static_cast<unsigned>(_mm256_movemask_epi8(hit));
  line_feeds = static_cast<unsigned>(_mm256_movemask_epi8(is(v0, '\n')));
}

// Loads up to lookahead bytes past the chunk, inside the buffer's padding; the second half is
// not loaded when the data ends in the first.
inline chunk_masks masks_at(const char* p, const char* end) {
  unsigned hits_low, feeds_low, hits_high = 0, feeds_high = 0;
  masks_of_half(p, hits_low, feeds_low);
  if (end - p > 32) masks_of_half(p + 32, hits_high, feeds_high);
  return {below(chunk_bits{hits_low} | chunk_bits{hits_high} << 32, p, end),
          below(chunk_bits{feeds_low} | chunk_bits{feeds_high} << 32, p, end)};
}

#include "analysis/scanner_region.inc"

}  // namespace avx2_search

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

using region_processor = void (*)(scan_state&, const char*, const char*);

region_processor choose_region_processor(search_form form) {
#ifdef QORVAL_X86
  if (form == search_form::fastest && os::processor_has_avx2()) return avx2_search::process_region;
  if (form != search_form::plain) return sse2_search::process_region;
#endif
  return plain_search::process_region;
}

void show_caller_number(scan_state& s, console& screen) {
  if (!s.caller_number_changed) return;
  s.caller_number_changed = false;
  if (!s.caller_line.empty()) s.caller_number = caller_number_of(s.caller_line, s.number_bytes);
  s.caller_line = {};
  // Only the latest number stays on screen, so the model is brought up to date once a block.
  move_cursor(screen, caller_number_column, progress_row);
  print(screen, "#");
  print(screen, s.caller_number);
  clear_to_end_of_line(screen);
}

// The last line feed in [first, first + size), or null.
const char* last_line_feed(const char* first, std::size_t size) {
  const std::size_t at = std::string_view(first, size).rfind('\n');
  return at == std::string_view::npos ? nullptr : first + at;
}

}  // namespace

scan_result scan_callers_log(text_reader& log, const exclude_list_type& exclude_list, poster_table& table,
                             log_dates& dates, const scan_progress& progress, search_form form) {
  reset_poster_table(table);
  scan_state s{.exclude_list = exclude_list, .table = table, .dates = dates};
  const region_processor process_region = choose_region_processor(form);
  console& screen = progress.screen;
  // The progress line begins once the header line has been read (or the log found empty), so a
  // log whose first read fails leaves row 13 as it was.
  bool label_shown = false;
  auto show_label = [&] {
    if (label_shown) return;
    label_shown = true;
    move_cursor(screen, 1, progress_row);
    clear_to_end_of_line(screen);
    print(screen, progress_label);
  };
  auto go_on = [&progress] { return !progress.after_block || progress.after_block(); };
  const auto result = [&s, &exclude_list](read_status status, int os_error) {
    return scan_result{status, os_error, s.caller_blocks,
                       matched_slots(s.exclusions, s.matched_exclusions, exclude_list)};
  };
  // The unread bytes left after a region hold no line feed; a fill searches only what it added,
  // so a very long line arriving in small reads is searched once.
  std::size_t searched = 0;
  for (;;) {
    char* base = log.buffer.data();
    std::size_t unread = log.end - log.begin;
    if (const char* lf = last_line_feed(base + log.begin + searched, unread - searched)) {
      const char* region_end = lf + 1;
      process_region(s, base + log.begin, region_end);
      log.begin = static_cast<std::size_t>(region_end - base);
    }
    searched = log.end - log.begin;
    if (s.header_done) show_label();
    show_caller_number(s, screen);
    if (!go_on()) {
      dates.end_date.assign(s.end_bytes.data(), s.end_length);
      return result(read_status::stopped, 0);
    }
    if (!fill_buffer(log)) break;
  }
  if (log.os_error != 0) {
    if (s.header_done) show_label();
    show_caller_number(s, screen);
    dates.end_date.assign(s.end_bytes.data(), s.end_length);
    return result(read_status::failed, log.os_error);
  }
  // A last line without a line feed. A block it leaves waiting for its second line counts nothing.
  if (log.end > log.begin) {
    process_region(s, log.buffer.data() + log.begin, log.buffer.data() + log.end);
    log.begin = log.end;
  }
  show_label();
  show_caller_number(s, screen);
  dates.end_date.assign(s.end_bytes.data(), s.end_length);
  return result(read_status::end_of_file, 0);
}

}  // namespace qorval
