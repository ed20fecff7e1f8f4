// callers_log.cc - one pass over the board's callers log.
//
// The log is read in large blocks and searched block-wide for a few anchor byte pairs that every
// marker holds ("R #" of "CALLER #", "-M" of " - Net-Mail - ", "n....d" of "entered") and for
// carriage returns that do not end a line. Only the lines holding a hit are cut out and put to
// the full line rules; a line without one can hold no marker, so passing it over gives the same
// table as testing every line. The header line and each block's second line are always read.
#include "analysis/callers_log.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QORVAL_X86 1
#endif

namespace qorval {

namespace {

// The first place of `marker` in `line`. Most markers begin with a space, and a search keyed on
// their first byte would stop at every space of the line, so it is keyed on the first byte that
// is not a space, and the marker checked around each place that byte stands.
std::size_t find_marker(std::string_view line, std::string_view marker) {
  const std::size_t key = marker.find_first_not_of(' ');
  if (line.size() < marker.size()) return std::string_view::npos;
  const char* first = line.data() + key;
  const char* last = line.data() + (line.size() - marker.size()) + key;  // the key's last place
  while (first <= last) {
    const void* at = std::memchr(first, marker[key], static_cast<std::size_t>(last - first) + 1);
    if (at == nullptr) break;
    const char* start = static_cast<const char*>(at) - key;
    if (std::memcmp(start, marker.data(), marker.size()) == 0) return static_cast<std::size_t>(start - line.data());
    first = static_cast<const char*>(at) + 1;
  }
  return std::string_view::npos;
}

bool contains(std::string_view line, std::string_view marker) {
  return find_marker(line, marker) != std::string_view::npos;
}

// ---- The anchor filter ----------------------------------------------------------------------

// An anchor hit: 'R' with '#' two bytes on ("CALLER #"), '-' with 'M' next ("Net-Mail"), 'n' and
// 't' with 'd' five bytes on ("entered"), or a carriage return not followed by a line feed.
constexpr std::size_t lookahead = 5;  // the furthest byte an anchor looks at

inline bool anchor_at(const char* p, const char* end) {
  switch (*p) {
    case 'R': return p + 2 < end && p[2] == '#';
    case '-': return p + 1 < end && p[1] == 'M';
    case 'n': return p + lookahead < end && p[1] == 't' && p[5] == 'd';
    case '\r': return p + 1 < end && p[1] != '\n';
    default: return false;
  }
}

// The hits among the 32 bytes from p, as a mask (bit k for byte p + k), none at or past end.
// The vector forms may load up to read_padding bytes past end.
using chunk_finder = unsigned (*)(const char* p, const char* end);
constexpr std::size_t chunk_width = 32;

unsigned chunk_hits_scalar(const char* p, const char* end) {
  unsigned mask = 0;
  for (std::size_t k = 0; k < chunk_width && p + k < end; ++k)
    if (anchor_at(p + k, end)) mask |= 1u << k;
  return mask;
}

inline unsigned below(unsigned mask, const char* p, const char* end) {
  return static_cast<std::size_t>(end - p) < chunk_width ? mask & ((1u << (end - p)) - 1) : mask;
}

#ifdef QORVAL_X86
static_assert(chunk_width + lookahead <= read_padding);

unsigned chunk_hits_sse2(const char* p, const char* end) {
  auto half = [](const char* q) {
    const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 1));
    const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 2));
    const __m128i v5 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 5));
    __m128i hit = _mm_and_si128(_mm_cmpeq_epi8(v0, _mm_set1_epi8('R')), _mm_cmpeq_epi8(v2, _mm_set1_epi8('#')));
    hit = _mm_or_si128(hit, _mm_and_si128(_mm_cmpeq_epi8(v0, _mm_set1_epi8('-')), _mm_cmpeq_epi8(v1, _mm_set1_epi8('M'))));
    hit = _mm_or_si128(hit, _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(v0, _mm_set1_epi8('n')), _mm_cmpeq_epi8(v1, _mm_set1_epi8('t'))),
                                          _mm_cmpeq_epi8(v5, _mm_set1_epi8('d'))));
    hit = _mm_or_si128(hit, _mm_andnot_si128(_mm_cmpeq_epi8(v1, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(v0, _mm_set1_epi8('\r'))));
    return static_cast<unsigned>(_mm_movemask_epi8(hit));
  };
  return below(half(p) | half(p + 16) << 16, p, end);
}

// Each byte the hits look for, 32 times over, so a comparison takes it straight from memory.
struct alignas(32) byte_vector {
  char bytes[32];
};
constexpr byte_vector repeated(char c) {
  byte_vector v{};
  for (char& b : v.bytes) b = c;
  return v;
}
constexpr byte_vector vec_R = repeated('R'), vec_hash = repeated('#'), vec_dash = repeated('-'),
                      vec_M = repeated('M'), vec_n = repeated('n'), vec_t = repeated('t'),
                      vec_d = repeated('d'), vec_cr = repeated('\r'), vec_lf = repeated('\n');

__attribute__((target("avx2"))) inline __m256i eq(__m256i v, const byte_vector& b) {
  return _mm256_cmpeq_epi8(v, _mm256_load_si256(reinterpret_cast<const __m256i*>(b.bytes)));
}

__attribute__((target("avx2"))) unsigned chunk_hits_avx2(const char* p, const char* end) {
  const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
  const __m256i v2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2));
  const __m256i v5 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 5));
  __m256i hit = _mm256_and_si256(eq(v0, vec_R), eq(v2, vec_hash));
  hit = _mm256_or_si256(hit, _mm256_and_si256(eq(v0, vec_dash), eq(v1, vec_M)));
  hit = _mm256_or_si256(hit, _mm256_and_si256(_mm256_and_si256(eq(v0, vec_n), eq(v1, vec_t)), eq(v5, vec_d)));
  hit = _mm256_or_si256(hit, _mm256_andnot_si256(eq(v1, vec_lf), eq(v0, vec_cr)));
  return below(static_cast<unsigned>(_mm256_movemask_epi8(hit)), p, end);
}
#endif

chunk_finder choose_chunk_finder() {
#ifdef QORVAL_X86
  return __builtin_cpu_supports("avx2") ? chunk_hits_avx2 : chunk_hits_sse2;
#else
  return chunk_hits_scalar;
#endif
}

// Walks the hits of [p, end) in order, a chunk at a time.
struct hit_cursor {
  chunk_finder hits;
  const char* end;
  const char* chunk = nullptr;
  unsigned mask = 0;  // the hits of the chunk not yet taken
};

inline void seek(hit_cursor& c, const char* p) {
  c.chunk = p;
  c.mask = p < c.end ? c.hits(p, c.end) : 0;
}

// The next hit, or end; it stays the next until pop.
inline const char* peek(hit_cursor& c) {
  while (c.mask == 0) {
    c.chunk += chunk_width;
    if (c.chunk >= c.end) {
      c.chunk = c.end;
      return c.end;
    }
    c.mask = c.hits(c.chunk, c.end);
  }
  return c.chunk + __builtin_ctz(c.mask);
}

inline void pop(hit_cursor& c) { c.mask &= c.mask - 1; }

// Which markers a line holds, told from its anchor hits alone: each marker holds its anchor at a
// fixed place, so a hit is checked against the markers that can stand around it there.
enum marker_bit : unsigned {
  caller_bit = 1,
  netmail_bit = 2,
  non_public_bit = 4,
  private_conference_bit = 8,
  public_msg_bit = 16,
  public_conference_bit = 32,
};

// Whether `text` stands in [line, line_end) with its `anchor` at `hit`. The marker's length is
// known when this is compiled, so the comparison is a few word compares, not a call.
template <const std::string_view& text, const std::string_view& anchor>
inline bool stands_at(const char* hit, const char* line, const char* line_end) {
  constexpr std::size_t offset = text.find(anchor);
  static_assert(offset != std::string_view::npos);
  return static_cast<std::size_t>(hit - line) >= offset && static_cast<std::size_t>(line_end - (hit - offset)) >= text.size() &&
         std::memcmp(hit - offset, text.data(), text.size()) == 0;
}

inline constexpr std::string_view caller_anchor = "R #";
inline constexpr std::string_view netmail_anchor = "-M";
inline constexpr std::string_view entered_anchor = "ntered";

constexpr unsigned stray_carriage_return = 1u << 31;

// Adds to `found` the marker around one hit of the line [line, line_end).
inline void classify_hit(const char* hit, const char* line, const char* line_end, unsigned& found) {
  switch (*hit) {
    case 'R':
      if (stands_at<marker::caller, caller_anchor>(hit, line, line_end)) found |= caller_bit;
      break;
    case '-':
      if (stands_at<marker::netmail, netmail_anchor>(hit, line, line_end)) found |= netmail_bit;
      break;
    case 'n':
      if (stands_at<marker::non_public_msg, entered_anchor>(hit, line, line_end)) found |= non_public_bit;
      if (stands_at<marker::private_conference, entered_anchor>(hit, line, line_end)) found |= private_conference_bit;
      if (stands_at<marker::public_msg, entered_anchor>(hit, line, line_end)) found |= public_msg_bit;
      if (stands_at<marker::public_conference, entered_anchor>(hit, line, line_end)) found |= public_conference_bit;
      break;
    default:  // a carriage return inside the line: the marker texts are told after it is dropped
      found |= stray_carriage_return;
      break;
  }
}

// The markers of the line [line, line_end): the cursor's hits up to the line's end are taken.
inline unsigned markers_of_line(hit_cursor& c, const char* line, const char* line_end) {
  unsigned found = 0;
  for (const char* hit = peek(c); hit < line_end; pop(c), hit = peek(c)) classify_hit(hit, line, line_end, found);
  return found;
}

unsigned markers_in(std::string_view line, chunk_finder hits) {
  const char* end = line.data() + line.size();
  hit_cursor c{hits, end};
  seek(c, line.data());
  return markers_of_line(c, line.data(), end);
}

// ---- The line rules -------------------------------------------------------------------------

// The seven message tests, in their order, on the markers a line holds.
void count_markers(unsigned found, poster_record& p) {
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

struct scan_state {
  const exclude_list_type& exclude_list;
  poster_table& table;
  log_dates& dates;
  bool header_done = false;
  bool awaiting_second_line = false;
  bool counting = false;  // the block's caller has a slot and is not excluded
  std::size_t current_slot = 0;
  std::array<char, caller_number_limit> number_bytes{};
  std::string_view caller_number{};  // into number_bytes; the latest shown on row 13
  bool caller_number_changed = false;
  std::string cooked{};  // a line with its carriage returns dropped
};

void read_second_line(scan_state& s, std::string_view line, unsigned found) {
  s.dates.end_date.assign(block_date(line));
  if (!s.dates.start_date_known) {
    s.dates.start_date = s.dates.end_date;
    s.dates.start_date_known = true;
  }
  std::string_view name = caller_name(line);
  if (is_excluded(name, s.exclude_list)) return;
  std::ptrdiff_t slot = find_poster(s.table, name);
  s.current_slot = slot >= 0 ? static_cast<std::size_t>(slot) : add_poster(s.table, name);
  s.counting = true;
  count_markers(found, s.table.slots[s.current_slot]);
}

// Applies the line rules to one line; `raw` is the line in the buffer without its line feed.
void process_line(scan_state& s, std::string_view raw, chunk_finder hits) {
  std::string_view line = raw;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.find('\r') != std::string_view::npos) {
    s.cooked.clear();
    for (char c : line)
      if (c != '\r') s.cooked += c;
    line = s.cooked;
    hits = chunk_hits_scalar;  // the copy has no padding after it
  }
  if (!s.header_done) {
    s.header_done = true;
    s.dates.start_date_known = header_start_date(line, s.dates.start_date);
    return;
  }
  const unsigned found = markers_in(line, hits);
  if (s.awaiting_second_line) {
    s.awaiting_second_line = false;
    read_second_line(s, line, found);
  } else if (found & caller_bit) {
    s.counting = false;
    s.dates.end_date.clear();
    s.caller_number = caller_number_of(line, s.number_bytes);
    s.caller_number_changed = true;
    s.awaiting_second_line = true;
  } else if (s.counting) {
    count_markers(found, s.table.slots[s.current_slot]);
  }
}

// Works through the complete lines of [p, end); `end` follows a line feed, or is the end of the
// log, and read_padding bytes follow it. The lines that must be read whatever they hold (the
// header, a block's second line) are taken one by one; elsewhere only lines with a hit are.
//
// This loop sets the scan's speed: measure with bench/run_bench.sh before and after any change.
void process_region(scan_state& s, const char* p, const char* end, chunk_finder hits) {
  hit_cursor c{hits, end};
  seek(c, p);
  while (p < end) {
    if (!s.header_done || s.awaiting_second_line) {
      const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      const char* line_end = lf ? lf : end;
      process_line(s, {p, static_cast<std::size_t>(line_end - p)}, hits);
      p = lf ? lf + 1 : end;
      seek(c, p);
      continue;
    }
    const char* hit = peek(c);
    if (hit == end) return;
    const void* lf_before = memrchr(p, '\n', static_cast<std::size_t>(hit - p));
    const char* line = lf_before ? static_cast<const char*>(lf_before) + 1 : p;
    const char* lf = static_cast<const char*>(std::memchr(hit, '\n', static_cast<std::size_t>(end - hit)));
    const char* line_end = lf ? lf : end;
    const unsigned found = markers_of_line(c, line, line_end);
    if (found & (caller_bit | stray_carriage_return))
      process_line(s, {line, static_cast<std::size_t>(line_end - line)}, hits);
    else if (s.counting)
      count_markers(found, s.table.slots[s.current_slot]);
    p = lf ? lf + 1 : end;
  }
}

void show_caller_number(scan_state& s, operator_console& oc) {
  if (!s.caller_number_changed) return;
  s.caller_number_changed = false;
  // Only the latest number stays on screen, so the model is brought up to date once a block.
  move_cursor(oc.screen, caller_number_column, progress_row);
  print(oc.screen, "#");
  print(oc.screen, s.caller_number);
  clear_to_end_of_line(oc.screen);
}

}  // namespace

// ---- The pieces of the line rules -----------------------------------------------------------

bool header_start_date(std::string_view line, std::string& start_date) {
  std::size_t on = find_marker(line, marker::on);
  if (on == std::string_view::npos || !contains(line, marker::log_started)) return false;
  start_date.assign(line.substr(on + marker::on.size(), date_limit));
  return true;
}

std::string_view caller_number_of(std::string_view line, std::array<char, caller_number_limit>& out) {
  std::size_t at = find_marker(line, marker::caller);
  std::size_t length = 0;
  for (char c : line.substr(at + marker::caller.size())) {
    if (c == ' ') continue;
    if (length == out.size()) break;
    out[length++] = c;
  }
  return {out.data(), length};
}

std::string_view block_date(std::string_view second_line) {
  // The date lies 12 characters after the end of " called at ".
  constexpr std::size_t date_offset = 23;
  std::size_t called = find_marker(second_line, marker::called_at);
  if (called == std::string_view::npos || !contains(second_line, marker::using_node)) return {};
  if (called + date_offset >= second_line.size()) return {};
  return second_line.substr(called + date_offset, date_limit);
}

std::string_view caller_name(std::string_view second_line) {
  std::size_t called = find_marker(second_line, marker::called_at);
  if (called == std::string_view::npos) return {};
  std::size_t first = second_line.find_first_not_of(' ');
  if (first >= called) return {};
  return second_line.substr(first, std::min(called - first, poster_name_limit));
}

bool is_excluded(std::string_view name, const exclude_list_type& exclude_list) {
  // Slots 0 to 8 are compared; the slots no line filled hold the empty name, so a caller whose
  // name comes out empty is always left out.
  return std::any_of(exclude_list.begin(), exclude_list.end() - 1,
                     [name](const std::string& slot) { return slot == name; });
}

void count_messages(std::string_view line, poster_record& p) {
  unsigned found = 0;
  if (contains(line, marker::netmail)) found |= netmail_bit;
  if (contains(line, marker::non_public_msg)) found |= non_public_bit;
  if (contains(line, marker::private_conference)) found |= private_conference_bit;
  if (contains(line, marker::public_msg)) found |= public_msg_bit;
  if (contains(line, marker::public_conference)) found |= public_conference_bit;
  count_markers(found, p);
}

scan_result scan_callers_log(text_reader& log, const exclude_list_type& exclude_list,
                             poster_table& table, log_dates& dates, operator_console& oc) {
  reset_poster_table(table);
  scan_state s{.exclude_list = exclude_list, .table = table, .dates = dates};
  const chunk_finder hits = choose_chunk_finder();
  move_cursor(oc.screen, 1, progress_row);
  clear_to_end_of_line(oc.screen);
  print(oc.screen, progress_label);
  refresh(oc);
  // The unread bytes left after a region hold no line feed; a fill searches only what it added,
  // so a very long line arriving in small reads is searched once.
  std::size_t searched = 0;
  for (;;) {
    char* base = log.buffer.data();
    std::size_t unread = log.end - log.begin;
    if (const void* lf = memrchr(base + log.begin + searched, '\n', unread - searched)) {
      const char* region_end = static_cast<const char*>(lf) + 1;
      process_region(s, base + log.begin, region_end, hits);
      log.begin = static_cast<std::size_t>(region_end - base);
    }
    searched = log.end - log.begin;
    show_caller_number(s, oc);
    refresh(oc);
    if (!fill_buffer(log)) break;
  }
  if (log.os_error != 0) {
    show_caller_number(s, oc);
    return {read_status::failed, log.os_error};
  }
  // A last line without a line feed. A block it leaves waiting for its second line counts nothing.
  if (log.end > log.begin) {
    process_region(s, log.buffer.data() + log.begin, log.buffer.data() + log.end, hits);
    log.begin = log.end;
  }
  show_caller_number(s, oc);
  return {read_status::end_of_file, 0};
}

}  // namespace qorval
