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

bool contains(std::string_view line, std::string_view marker) {
  return line.find(marker) != std::string_view::npos;
}

// ---- The candidate filter -------------------------------------------------------------------

// Reports whether a marker could start its anchor at p, looking no further than `end`. Near the
// end it answers yes on the first byte alone, which only costs a line its full test.
inline bool anchor_at(const char* p, const char* end) {
  switch (*p) {
    case 'R': return p + 2 >= end || p[2] == '#';
    case '-': return p + 1 >= end || p[1] == 'M';
    case 'n': return p + 5 >= end || p[5] == 'd';
    case '\r': return p + 1 >= end || p[1] != '\n';
    default: return false;
  }
}

const char* find_anchor_scalar(const char* p, const char* end) {
  for (; p < end; ++p)
    if (anchor_at(p, end)) return p;
  return end;
}

#ifdef QORVAL_X86
constexpr std::size_t lookahead = 5;  // the furthest byte an anchor looks at

const char* find_anchor_sse2(const char* p, const char* end) {
  const __m128i R = _mm_set1_epi8('R'), hash = _mm_set1_epi8('#'), dash = _mm_set1_epi8('-'),
                M = _mm_set1_epi8('M'), n = _mm_set1_epi8('n'), d = _mm_set1_epi8('d'),
                cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
  while (end - p >= static_cast<std::ptrdiff_t>(16 + lookahead)) {
    __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2));
    __m128i v5 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 5));
    __m128i hit = _mm_and_si128(_mm_cmpeq_epi8(v0, R), _mm_cmpeq_epi8(v2, hash));
    hit = _mm_or_si128(hit, _mm_and_si128(_mm_cmpeq_epi8(v0, dash), _mm_cmpeq_epi8(v1, M)));
    hit = _mm_or_si128(hit, _mm_and_si128(_mm_cmpeq_epi8(v0, n), _mm_cmpeq_epi8(v5, d)));
    hit = _mm_or_si128(hit, _mm_andnot_si128(_mm_cmpeq_epi8(v1, lf), _mm_cmpeq_epi8(v0, cr)));
    if (int mask = _mm_movemask_epi8(hit)) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
  return find_anchor_scalar(p, end);
}

__attribute__((target("avx2"))) const char* find_anchor_avx2(const char* p, const char* end) {
  const __m256i R = _mm256_set1_epi8('R'), hash = _mm256_set1_epi8('#'),
                dash = _mm256_set1_epi8('-'), M = _mm256_set1_epi8('M'),
                n = _mm256_set1_epi8('n'), d = _mm256_set1_epi8('d'),
                cr = _mm256_set1_epi8('\r'), lf = _mm256_set1_epi8('\n');
  while (end - p >= static_cast<std::ptrdiff_t>(32 + lookahead)) {
    __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    __m256i v2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2));
    __m256i v5 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 5));
    __m256i hit = _mm256_and_si256(_mm256_cmpeq_epi8(v0, R), _mm256_cmpeq_epi8(v2, hash));
    hit = _mm256_or_si256(hit, _mm256_and_si256(_mm256_cmpeq_epi8(v0, dash), _mm256_cmpeq_epi8(v1, M)));
    hit = _mm256_or_si256(hit, _mm256_and_si256(_mm256_cmpeq_epi8(v0, n), _mm256_cmpeq_epi8(v5, d)));
    hit = _mm256_or_si256(hit, _mm256_andnot_si256(_mm256_cmpeq_epi8(v1, lf), _mm256_cmpeq_epi8(v0, cr)));
    if (unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(hit))) return p + __builtin_ctz(mask);
    p += 32;
  }
  return find_anchor_sse2(p, end);
}
#endif

using anchor_finder = const char* (*)(const char*, const char*);

anchor_finder choose_anchor_finder() {
#ifdef QORVAL_X86
  return __builtin_cpu_supports("avx2") ? find_anchor_avx2 : find_anchor_sse2;
#else
  return find_anchor_scalar;
#endif
}

// ---- The line rules -------------------------------------------------------------------------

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

std::string_view drop_carriage_returns(std::string_view raw, std::string& cooked) {
  if (raw.find('\r') == std::string_view::npos) return raw;
  cooked.clear();
  for (char c : raw)
    if (c != '\r') cooked += c;
  return cooked;
}

void read_second_line(scan_state& s, std::string_view line) {
  s.dates.end_date.assign(block_date(line));
  if (!s.dates.start_date_known) {
    s.dates.start_date = s.dates.end_date;
    s.dates.start_date_known = true;
  }
  std::string_view name = caller_name(line);
  if (is_excluded(name, s.exclude_list)) return;
  std::ptrdiff_t found = find_poster(s.table, name);
  s.current_slot = found >= 0 ? static_cast<std::size_t>(found) : add_poster(s.table, name);
  s.counting = true;
  count_messages(line, s.table.slots[s.current_slot]);
}

// Applies the line rules to one line; `raw` is the line without its line feed.
void process_line(scan_state& s, std::string_view raw) {
  std::string_view line = drop_carriage_returns(raw, s.cooked);
  if (!s.header_done) {
    s.header_done = true;
    s.dates.start_date_known = header_start_date(line, s.dates.start_date);
  } else if (s.awaiting_second_line) {
    s.awaiting_second_line = false;
    read_second_line(s, line);
  } else if (contains(line, marker::caller)) {
    s.counting = false;
    s.dates.end_date.clear();
    s.caller_number = caller_number_of(line, s.number_bytes);
    s.caller_number_changed = true;
    s.awaiting_second_line = true;
  } else if (s.counting) {
    count_messages(line, s.table.slots[s.current_slot]);
  }
}

// Works through the complete lines of [p, end); `end` follows a line feed, or is the end of the
// log. The lines that must be read whatever they hold are taken one by one; elsewhere only lines
// with an anchor hit are.
//
// This loop sets the scan's speed: measure with bench/run_bench.sh before and after any change.
void process_region(scan_state& s, const char* p, const char* end, anchor_finder find_anchor) {
  while (p < end) {
    const char* line_start = p;
    if (s.header_done && !s.awaiting_second_line) {
      const char* hit = find_anchor(p, end);
      if (hit == end) return;
      const void* lf_before = memrchr(p, '\n', static_cast<std::size_t>(hit - p));
      line_start = lf_before ? static_cast<const char*>(lf_before) + 1 : p;
    }
    const char* lf = static_cast<const char*>(std::memchr(line_start, '\n', static_cast<std::size_t>(end - line_start)));
    const char* line_end = lf ? lf : end;
    process_line(s, {line_start, static_cast<std::size_t>(line_end - line_start)});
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
  std::size_t on = line.find(marker::on);
  if (on == std::string_view::npos || !contains(line, marker::log_started)) return false;
  start_date.assign(line.substr(on + marker::on.size(), date_limit));
  return true;
}

std::string_view caller_number_of(std::string_view line, std::array<char, caller_number_limit>& out) {
  std::size_t at = line.find(marker::caller);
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
  std::size_t called = second_line.find(marker::called_at);
  if (called == std::string_view::npos || !contains(second_line, marker::using_node)) return {};
  if (called + date_offset >= second_line.size()) return {};
  return second_line.substr(called + date_offset, date_limit);
}

std::string_view caller_name(std::string_view second_line) {
  std::size_t called = second_line.find(marker::called_at);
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
  const bool netmail = contains(line, marker::netmail);
  const bool non_public = contains(line, marker::non_public_msg);
  const bool private_conference = contains(line, marker::private_conference);
  const bool public_msg = contains(line, marker::public_msg);
  const bool public_conference = contains(line, marker::public_conference);
  if (non_public) count_private(p);
  if (private_conference) count_private(p);
  // A net-mail message counts once in the total, whichever kind of message line records it.
  if (netmail && (non_public || private_conference)) correct_total(p);
  if (public_msg) count_public(p);
  if (public_conference) count_public(p);
  if (netmail && (public_msg || public_conference)) correct_total(p);
  if (netmail) count_netmail(p);
}

scan_result scan_callers_log(text_reader& log, const exclude_list_type& exclude_list,
                             poster_table& table, log_dates& dates, operator_console& oc) {
  reset_poster_table(table);
  scan_state s{.exclude_list = exclude_list, .table = table, .dates = dates};
  const anchor_finder find_anchor = choose_anchor_finder();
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
      process_region(s, base + log.begin, region_end, find_anchor);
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
    process_region(s, log.buffer.data() + log.begin, log.buffer.data() + log.end, find_anchor);
    log.begin = log.end;
  }
  show_caller_number(s, oc);
  return {read_status::end_of_file, 0};
}

}  // namespace qorval
