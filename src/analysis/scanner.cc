// scanner.cc - the callers-log scan: the block search, and the one driver that reads the log in
// one pass or one range of it (scan_range.h) for the split scan.
//
// The log is read in large blocks and searched block-wide, 64 bytes at a time, for a few anchor
// bytes that every marker holds ("R #" of "CALLER #", "-M" of " - Net-Mail - ", "ent...d" of
// "entered", which the "Entered" of other activity lines does not hold) and for carriage returns
// that do not end a line. Only the lines holding a hit are put to the line rules; a line without
// one can hold no marker, so passing it over gives the same table as testing every line. The
// header line and each block's second line are always read.
// The search has AVX2, SSE2 and plain forms; scanner_region.inc holds the loop they share.
#include "analysis/scanner.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QORVAL_X86 1
#endif

#include "analysis/scan_range.h"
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

// An anchor hit: 'R' with '#' two bytes on ("CALLER #"), '-' with 'M' next ("Net-Mail"), 'e', 'n'
// and 't' with 'd' six bytes on ("entered"), or a carriage return not followed by a line feed.
constexpr std::size_t lookahead = 6;  // the furthest byte an anchor looks at
constexpr std::size_t chunk_width = 64;
static_assert(chunk_width + lookahead <= read_padding + 32);  // the last 32-byte load starts 32 in

inline bool anchor_at(const char* p, const char* end) {
  switch (*p) {
    case 'R':
      return p + 2 < end && p[2] == '#';
    case '-':
      return p + 1 < end && p[1] == 'M';
    case 'e':
      return p + lookahead < end && p[1] == 'n' && p[2] == 't' && p[6] == 'd';
    case '\r':
      return p + 1 < end && p[1] != '\n';
    default:
      return false;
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
  return static_cast<std::size_t>(hit - line) >= offset &&
         static_cast<std::size_t>(end - (hit - offset)) >= text.size() &&
         std::memcmp(hit - offset, text.data(), text.size()) == 0;
}

inline constexpr std::string_view caller_anchor = "R #";
inline constexpr std::string_view netmail_anchor = "-M";
inline constexpr std::string_view entered_anchor = "entered";

// Adds to `found` the marker around one hit. Nothing before `line` (where the hit's line, or the
// region that holds it, starts) or from `end` on is read: a marker holds no line feed, so one that
// matches lies in the hit's line.
inline void classify_hit(const char* hit, const char* line, const char* end, unsigned& found) {
  switch (*hit) {
    case 'R':
      if (stands_at<marker::caller, caller_anchor>(hit, line, end)) found |= caller_bit;
      break;
    case '-':
      if (stands_at<marker::netmail, netmail_anchor>(hit, line, end)) found |= netmail_bit;
      break;
    case 'e':
      // One byte tells which of the four can stand here: "msg" or "Message" before "entered",
      // then "Non-" or " " before "Public msg", "Private" or "Public" before " Message".
      if (hit >= line + 12 && hit[-2] == 'g') {  // "msg entered"
        if (hit[-12] == '-') {
          if (stands_at<marker::non_public_msg, entered_anchor>(hit, line, end)) found |= non_public_bit;
        } else if (stands_at<marker::public_msg, entered_anchor>(hit, line, end)) {
          found |= public_msg_bit;
        }
      } else if (hit >= line + 15) {  // "Message entered"
        if (hit[-15] == 'r') {
          if (stands_at<marker::private_conference, entered_anchor>(hit, line, end)) found |= private_conference_bit;
        } else if (stands_at<marker::public_conference, entered_anchor>(hit, line, end)) {
          found |= public_conference_bit;
        }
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

// What the seven tests add for each set of message markers a line can hold, so a counted line
// costs four additions and no branch. The counts wrap, so adding a test's net effect is the same
// as applying its steps one by one.
constexpr unsigned message_bits =
    netmail_bit | non_public_bit | private_conference_bit | public_msg_bit | public_conference_bit;
const std::array<poster_record, message_bits + 1> message_effects = [] {
  std::array<poster_record, message_bits + 1> effects{};
  for (unsigned found = 0; found <= message_bits; ++found) count_markers(found & message_bits, effects[found]);
  return effects;
}();

inline void add_messages(unsigned found, poster_record& p) { add_counts(p, message_effects[found & message_bits]); }

// A caller block counted ahead of the table (see read_second_line): its caller and what its
// lines have counted so far.
struct counted_block {
  poster_key caller{};
  poster_record counts{};  // only its counts are used
};

// From this many posters on, the table no longer stays in the processor's nearest caches
// while the log streams through them, and a block's lookup is asked for ahead (measured with
// bench/run_bench.sh: below it, looking up at once is faster).
constexpr std::size_t lookups_ahead_from = 4096;
// How many ended blocks wait for their lookups: the index line of a block is asked for when its
// caller is known, its record half this many blocks after it ends, and its lookup made this many
// blocks after it ends, so that each has had time to come from memory.
constexpr std::size_t lookups_in_flight = 8;

// Where one range of a split scan counts (see starts_range): it begins at its starting line,
// before which the worker is `seeking`, and ends before the next range's starting line.
struct range_bounds {
  bool seeking = false;
  std::uint64_t first_line = 0;                 // where the range's first line starts
  std::uint64_t next_first_line = no_offset;    // where the next range's first line starts, once known
  std::uint64_t after_caller_line = no_offset;  // where the line after the latest "CALLER #" line starts
  std::uint64_t span_start = 0;                 // where the range's counting began
};

// The rule that makes the split correct: a "CALLER #" line whose previous line, itself in the
// range, holds no "CALLER #" (after carriage returns are dropped) starts a caller block whatever
// came before it, so from there a worker is in exactly the state the one-pass scan is in. The
// previous line lies in the range when the line starts past the range's first line.
bool starts_range(std::uint64_t line_start, std::uint64_t range_first_line, bool previous_line_holds_caller) {
  return line_start > range_first_line && !previous_line_holds_caller;
}

// What a range makes of a caller line: it counts (from the range's starting line on), it is
// passed over (before that line), or the range's scan ends there (at the next range's starting
// line, or at the first starting line when it is the next range's: this range holds none).
enum class range_verdict { counts, passed_over, ends };

range_verdict judge_caller_line(range_bounds& r, std::uint64_t start, bool after_caller_line) {
  if (r.seeking) {
    if (!starts_range(start, r.first_line, after_caller_line)) return range_verdict::passed_over;
    if (start > r.next_first_line) return range_verdict::ends;
    r.seeking = false;
    r.span_start = start;
    return range_verdict::counts;
  }
  return starts_range(start, r.next_first_line, after_caller_line) ? range_verdict::ends : range_verdict::counts;
}

struct scan_state {
  const exclude_list_type& exclude_list;
  poster_table& table;
  log_dates& dates;
  bool header_done = false;
  bool awaiting_second_line = false;
  // Where the block's lines count, or none before the first block and in a block whose caller is
  // excluded.
  poster_record* counts = nullptr;
  counted_block block{};  // the block, when it is counted ahead of the table
  // The blocks counted ahead that have ended and wait to go into the table, oldest first from
  // waiting_first, in a ring of lookups_in_flight places.
  std::array<counted_block, lookups_in_flight> waiting{};
  std::size_t waiting_first = 0, waiting_count = 0;
  // The latest "CALLER #" line, kept as it stands in the buffer (or its number, for a line
  // that had to be copied): the progress line shows only the latest number, so it is worked out
  // only when the scan reports where it stands, before the buffer is refilled.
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
  // Where the buffer stands in the file, so a line's place can be told as a file offset.
  const char* base = nullptr;
  std::uint64_t base_offset = 0;
  range_bounds* range = nullptr;                  // for one range of a split scan; else none
  bool ended = false;                             // the scan ends at the line just worked through
  std::vector<chunk_masks> masks{};               // a region's search, chunk by chunk
  std::vector<std::uint64_t> chunks_with_hits{};  // one bit a chunk
};

std::uint64_t offset_of(const scan_state& s, const char* p) {
  return s.base_offset + static_cast<std::uint64_t>(p - s.base);
}

// Puts a counted block's counts into its caller's slot, making the slot when the caller has none.
void put_in_table(poster_table& table, const counted_block& b) {
  const std::ptrdiff_t slot = find_poster(table, b.caller);
  add_counts(table.slots[slot >= 0 ? static_cast<std::size_t>(slot) : add_poster(table, b.caller)], b.counts);
}

// A block counted ahead of the table has ended: it waits in the ring, and the oldest block there
// goes into the table when the ring is full.
void end_block_counted_ahead(scan_state& s) {
  constexpr std::size_t places = lookups_in_flight;
  if (s.waiting_count == places) {
    put_in_table(s.table, s.waiting[s.waiting_first]);
    s.waiting_first = (s.waiting_first + 1) % places;
    --s.waiting_count;
  }
  s.waiting[(s.waiting_first + s.waiting_count++) % places] = s.block;
  // The record of the block that ended half the ring ago, whose index line has had time to come.
  if (s.waiting_count > places / 2)
    prefetch_record(s.table, s.waiting[(s.waiting_first + s.waiting_count - 1 - places / 2) % places].caller);
}

void end_block(scan_state& s) {
  if (s.counts == &s.block.counts) end_block_counted_ahead(s);
  s.counts = nullptr;
}

// Every block counted ahead into the table, as the scan ends.
void put_blocks_in_table(scan_state& s) {
  end_block(s);
  for (; s.waiting_count > 0; --s.waiting_count, s.waiting_first = (s.waiting_first + 1) % lookups_in_flight)
    put_in_table(s.table, s.waiting[s.waiting_first]);
}

// A block's lines count straight into its caller's slot while the table is small. Once it has
// grown past what the nearest caches hold, they count into the block, whose counts go into the
// table only after the scan has passed it and a few more (lookups_in_flight), so that the lines
// its lookup reads are asked for ahead and have come by then. Lookups and new slots are made in block order either way,
// so the table is the same, and the counts wrap alike. The table never shrinks during a scan, so once its blocks are
// counted ahead, every later one is.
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
  if (poster_count(s.table) < lookups_ahead_from) {
    const std::ptrdiff_t slot = find_poster(s.table, name);
    s.counts = &s.table.slots[slot >= 0 ? static_cast<std::size_t>(slot) : add_poster(s.table, name)];
  } else {
    s.block.caller = key_of(name);
    s.block.counts = {};
    prefetch_index(s.table, s.block.caller);
    s.counts = &s.block.counts;
  }
  add_messages(found, *s.counts);
}

unsigned plain_line_markers(const char* line, const char* line_end);

// Applies the line rules to one line: `raw` is the line in the buffer without its line feed, and
// `found` the markers its hits showed. Sets `ended` when the scan of a range ends at this line.
void process_line(scan_state& s, std::string_view raw, unsigned found) {
  std::string_view line = raw;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (found & stray_carriage_return) {
    line = drop_carriage_returns(line, s.cooked);
    found = plain_line_markers(line.data(), line.data() + line.size());  // the copy has no padding
  }
  // For a range: where the line starts, and whether the line before it holds "CALLER #".
  std::uint64_t start = 0;
  bool after_caller_line = false;
  if (s.range != nullptr) {
    start = offset_of(s, raw.data());
    after_caller_line = s.range->after_caller_line == start;
    if (found & caller_bit) s.range->after_caller_line = start + raw.size() + 1;
  }
  if (!s.header_done) {
    s.header_done = true;
    s.dates.start_date_known = header_start_date(line, s.dates.start_date);
    return;
  }
  if (s.awaiting_second_line) {
    s.awaiting_second_line = false;
    read_second_line(s, line, found);
  } else if (found & caller_bit) {
    if (s.range != nullptr) {
      if (const range_verdict v = judge_caller_line(*s.range, start, after_caller_line); v != range_verdict::counts) {
        s.ended = v == range_verdict::ends;
        return;
      }
    }
    ++s.caller_blocks;
    end_block(s);
    s.end_length = 0;
    if (line.data() == raw.data()) {
      s.caller_line = line;
    } else {  // a copy, which the next copied line overwrites
      s.caller_line = {};
      s.caller_number = caller_number_of(line, s.number_bytes);
    }
    s.caller_number_changed = true;
    s.awaiting_second_line = true;
  } else if (s.counts != nullptr) {
    add_messages(found, *s.counts);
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

// The plain form reads nothing past the end, so a whole chunk is searched as any other.
inline chunk_masks whole_chunk_masks_at(const char* p, const char* end) { return masks_at(p, end); }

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
  const __m128i v6 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 6));
  __m128i hit = _mm_and_si128(is(v0, 'R'), is(v2, '#'));
  hit = _mm_or_si128(hit, _mm_and_si128(is(v0, '-'), is(v1, 'M')));
  hit = _mm_or_si128(hit,
                     _mm_and_si128(_mm_and_si128(is(v0, 'e'), is(v1, 'n')), _mm_and_si128(is(v2, 't'), is(v6, 'd'))));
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

// A chunk whose 64 bytes all lie before the end: nothing to cut off.
inline chunk_masks whole_chunk_masks_at(const char* p, const char*) {
  chunk_masks m;
  for (unsigned quarter = 0; quarter < 4; ++quarter)
    masks_of_quarter(p + 16 * quarter, m.hits, m.line_feeds, 16 * quarter);
  return m;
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
  const __m256i v6 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 6));
  __m256i hit = _mm256_and_si256(is(v0, 'R'), is(v2, '#'));
  hit = _mm256_or_si256(hit, _mm256_and_si256(is(v0, '-'), is(v1, 'M')));
  hit = _mm256_or_si256(
      hit, _mm256_and_si256(_mm256_and_si256(is(v0, 'e'), is(v1, 'n')), _mm256_and_si256(is(v2, 't'), is(v6, 'd'))));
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

// A chunk whose 64 bytes all lie before the end: both halves, nothing to cut off.
inline chunk_masks whole_chunk_masks_at(const char* p, const char*) {
  unsigned hits_low, feeds_low, hits_high, feeds_high;
  masks_of_half(p, hits_low, feeds_low);
  masks_of_half(p + 32, hits_high, feeds_high);
  return {chunk_bits{hits_low} | chunk_bits{hits_high} << 32, chunk_bits{feeds_low} | chunk_bits{feeds_high} << 32};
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

// Off x86 every form is the plain one, so `form` is not looked at there.
region_processor choose_region_processor([[maybe_unused]] search_form form) {
#ifdef QORVAL_X86
  if (form == search_form::fastest && os::processor_has_avx2()) return avx2_search::process_region;
  if (form != search_form::plain) return sse2_search::process_region;
#endif
  return plain_search::process_region;
}

// Works out the latest block's caller number, before the buffer it stands in is refilled; false
// when no block has started since the last time.
bool settle_caller_number(scan_state& s) {
  if (!s.caller_number_changed) return false;
  s.caller_number_changed = false;
  if (!s.caller_line.empty()) s.caller_number = caller_number_of(s.caller_line, s.number_bytes);
  s.caller_line = {};
  return true;
}

// Only the latest number is shown, so the position is brought up to date once a block.
void update_position(scan_state& s, scan_position& at) {
  at.header_read = at.header_read || s.header_done;
  if (!settle_caller_number(s)) return;
  at.block_seen = true;
  at.caller_number.assign(s.caller_number);
}

void publish_caller_number(scan_state& s, range_outcome& out, latest_caller_number& latest) {
  if (!settle_caller_number(s)) return;
  out.any_block = true;
  out.caller_number.assign(s.caller_number);
  std::lock_guard hold(latest.guard);
  latest.number.assign(s.caller_number);
  latest.known = true;
}

void lower_to(std::atomic<std::uint64_t>& value, std::uint64_t offset) {
  std::uint64_t now = value.load();
  while (offset < now && !value.compare_exchange_weak(now, offset)) {
  }
}

// The last line feed in [first, first + size), or null.
const char* last_line_feed(const char* first, std::size_t size) {
  const std::size_t at = std::string_view(first, size).rfind('\n');
  return at == std::string_view::npos ? nullptr : first + at;
}

// What ends a pass of the driver, or says whether it goes on.
enum class next_step { read_on, finish, stop };

// The one driver of both scans: before each read the policy says whether to read on, finish or
// stop; each block read is searched and its whole lines worked through, and once the input ends
// (or the policy finishes) a last line without a line feed is worked through too. A range after
// the first (`aligned` false: not yet at a line start) starts at its first whole line: the bytes
// before its first line feed are passed over. Returns finish, or stop when the policy stopped the
// scan or a read failed (the reader's os_error is set); the block's date is put in the dates
// whichever way the scan ends.
//
// The policy, where a scan starts, stops and reports, each told the state and the reader:
//   next_step before_read(scan_state&, const text_reader&)       read_on, finish or stop
//   void read_failed(scan_state&, const text_reader&)
//   void after_fill(scan_state&, const text_reader&, bool more, std::size_t fresh_from)
//       after each fill that did not fail, before its bytes are worked through
//   next_step after_region(scan_state&, const text_reader&)      read_on or finish
template <typename Policy>
next_step drive_scan(scan_state& s, text_reader& in, region_processor process_region, bool aligned, Policy& policy) {
  const auto end_with = [&s](next_step step) {
    put_blocks_in_table(s);
    s.dates.end_date.assign(s.end_bytes.data(), s.end_length);
    return step;
  };
  // The unread bytes left after a region hold no line feed; a fill searches only what it added,
  // so a very long line arriving in small reads is searched once.
  std::size_t searched = 0;
  for (;;) {
    const next_step before = policy.before_read(s, in);
    if (before == next_step::stop) return end_with(next_step::stop);
    if (before == next_step::finish) break;
    const std::size_t kept_from = in.begin;
    const std::size_t fresh_from = in.end - kept_from;  // where the new bytes land, once the rest moved up
    const bool more = fill_buffer(in);
    if (in.begin == 0) s.base_offset += kept_from;  // the unread bytes moved to the front
    if (in.os_error != 0) {
      policy.read_failed(s, in);
      return end_with(next_step::stop);
    }
    policy.after_fill(s, in, more, fresh_from);
    if (!more) break;
    char* const base = in.buffer.data();
    if (!aligned) {  // not yet at a line start: the first line begins after the first line feed
      const void* lf = std::memchr(base + in.begin, '\n', in.end - in.begin);
      in.begin = lf == nullptr ? in.end : static_cast<std::size_t>(static_cast<const char*>(lf) - base) + 1;
      aligned = lf != nullptr;
      s.range->first_line = s.base_offset + in.begin;
      searched = 0;
    }
    s.base = base;
    if (const char* lf = last_line_feed(base + in.begin + searched, in.end - in.begin - searched)) {
      const char* region_end = lf + 1;
      process_region(s, base + in.begin, region_end);
      in.begin = static_cast<std::size_t>(region_end - base);
    }
    searched = in.end - in.begin;
    if (policy.after_region(s, in) == next_step::finish) break;
  }
  // A last line without a line feed. A block it leaves waiting for its second line counts nothing.
  if (!s.ended && aligned && in.end > in.begin) {
    s.base = in.buffer.data();
    process_region(s, in.buffer.data() + in.begin, in.buffer.data() + in.end);
    in.begin = in.end;
  }
  return end_with(next_step::finish);
}

}  // namespace

void scan_range(const range_job& job, const exclude_list_type& exclude_list, range_shared& shared, range_outcome& out,
                latest_caller_number& latest, poster_table& table) {
  const bool first_range = job.begin == 0;
  // The range is read at positions of its own, through the same buffered reader as the one-pass
  // scan. A range after the first is read from the byte before it, so a line feed there shows
  // that the range's first byte starts a line.
  text_reader in;
  in.fd = job.fd;
  if (job.buffer != nullptr) in.buffer = std::move(*job.buffer);
  if (in.buffer.empty()) in = make_text_reader(job.fd, job.capacity);
  const struct giving_back {
    const range_job& job;
    text_reader& in;
    ~giving_back() {
      if (job.buffer != nullptr) *job.buffer = std::move(in.buffer);
    }
  } give_back{job, in};
  in.position = first_range ? 0 : job.begin - 1;
  range_bounds bounds{.seeking = !first_range};
  struct range_policy {
    const range_job& job;
    range_shared& shared;
    range_outcome& out;
    latest_caller_number& latest;
    range_bounds& bounds;
    std::uint64_t read_from = 0;
    next_step before_read(scan_state&, const text_reader& in) {
      if (shared.interrupted.load(std::memory_order_relaxed)) {
        out.interrupted = true;
        return next_step::stop;
      }
      // Nothing at or past the earliest Ctrl-Z or failed read can count; a Ctrl-Z there was read
      // by this worker, or lies exactly here.
      if (in.position >= shared.log_end.load(std::memory_order_relaxed)) return next_step::finish;
      read_from = in.position;
      return next_step::read_on;
    }
    void read_failed(scan_state&, const text_reader& in) {
      out.os_error = in.os_error;
      out.failed_at = read_from;
      lower_to(shared.log_end, read_from);
    }
    void after_fill(scan_state& s, const text_reader& in, bool more, std::size_t fresh_from) {
      if (in.ctrl_z_read) {
        out.ctrl_z = s.base_offset + in.end;
        lower_to(shared.log_end, out.ctrl_z);
      }
      if (!more) return;
      // The first line of the next range: the one after the first line feed at or past its first
      // byte's predecessor.
      if (bounds.next_first_line == no_offset && job.end != no_offset && s.base_offset + in.end >= job.end) {
        const std::uint64_t fresh_offset = s.base_offset + fresh_from;
        const std::size_t from =
            fresh_from + (job.end - 1 > fresh_offset ? static_cast<std::size_t>(job.end - 1 - fresh_offset) : 0);
        if (const void* lf = std::memchr(in.buffer.data() + from, '\n', in.end - from))
          bounds.next_first_line =
              s.base_offset + static_cast<std::uint64_t>(static_cast<const char*>(lf) - in.buffer.data()) + 1;
      }
    }
    next_step after_region(scan_state& s, const text_reader& in) {
      publish_caller_number(s, out, latest);
      if (s.ended) return next_step::finish;
      // Every line still to come starts past the next range's first line: this range holds no
      // starting line, and the range before it reads on through it.
      if (bounds.seeking && s.base_offset + in.begin > bounds.next_first_line) return next_step::finish;
      return in.input_ended ? next_step::finish : next_step::read_on;
    }
  } policy{job, shared, out, latest, bounds};
  out.dates = {};
  scan_state s{.exclude_list = exclude_list, .table = table, .dates = out.dates, .range = &bounds};
  s.header_done = !first_range;
  s.base_offset = in.position;
  if (drive_scan(s, in, choose_region_processor(job.form), first_range, policy) != next_step::finish) return;
  publish_caller_number(s, out, latest);
  out.holds_starting_line = !bounds.seeking;
  out.span_start = first_range ? 0 : bounds.span_start;
  out.caller_blocks = s.caller_blocks;
  out.matched_exclusions = matched_slots(s.exclusions, s.matched_exclusions, exclude_list);
}

scan_result scan_callers_log(text_reader& log, const exclude_list_type& exclude_list, poster_table& table,
                             log_dates& dates, const scan_progress& progress, search_form form) {
  // The progress line begins once the header line has been read (or the log found empty), so a
  // log whose first read fails leaves it as it was.
  struct one_pass_policy {
    const scan_progress& progress;
    scan_position at{};
    next_step before_read(scan_state& s, const text_reader&) {
      update_position(s, at);
      return !progress.after_block || progress.after_block(at) ? next_step::read_on : next_step::stop;
    }
    void read_failed(scan_state& s, const text_reader&) { update_position(s, at); }
    void after_fill(scan_state&, const text_reader&, bool, std::size_t) {}
    next_step after_region(scan_state&, const text_reader&) { return next_step::read_on; }
  } policy{progress};
  reset_poster_table(table);
  dates = {};
  scan_state s{.exclude_list = exclude_list, .table = table, .dates = dates};
  const next_step end = drive_scan(s, log, choose_region_processor(form), true, policy);
  const read_status status = log.os_error != 0        ? read_status::failed
                             : end == next_step::stop ? read_status::stopped
                                                      : read_status::end_of_file;
  if (status == read_status::end_of_file) {
    policy.at.header_read = true;
    update_position(s, policy.at);
  }
  return {status, log.os_error, s.caller_blocks, matched_slots(s.exclusions, s.matched_exclusions, exclude_list),
          policy.at};
}

}  // namespace qorval
