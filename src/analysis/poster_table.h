// poster_table.h - every counted caller's name and message counts.
//
// Used slots are always slots 0 to poster_count - 1, in the order of each caller's first counted
// block. A name is matched by exact bytes. The three counts are unsigned 16-bit and the total
// unsigned 32-bit, each wrapping; the total is a counter of its own, not the sum of the others.
// No caller is dropped: the table grows, and a hash index beside the slots keeps lookup fast
// while giving the same slot a linear search in slot order would.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "config/configuration.h"

namespace qorval {

inline constexpr std::size_t poster_name_limit = 30;  // longer caller names are cut to this
inline constexpr std::string_view free_slot_name = none_marker;

struct poster_record {
  std::array<char, poster_name_limit> name_bytes{};
  std::uint8_t name_length = 0;
  std::uint16_t private_count = 0;
  std::uint16_t public_count = 0;
  std::uint16_t netmail_count = 0;
  std::uint32_t total_count = 0;
};

std::string_view name_of(const poster_record& p);

struct poster_table {
  std::vector<poster_record> slots;  // slots.size() is poster_count
  std::vector<std::uint32_t> index;  // open addressing; 0 is empty, else slot + 1
};

inline std::size_t poster_count(const poster_table& t) { return t.slots.size(); }

/// Empties the table.
void reset_poster_table(poster_table& t);
/// The used slot holding exactly `name`, or -1. Free slots are never matched, so a caller
/// named "NONE" is an ordinary poster.
std::ptrdiff_t find_poster(const poster_table& t, std::string_view name);
/// The same, given poster_hash(name), worked out ahead.
std::ptrdiff_t find_poster(const poster_table& t, std::string_view name, std::uint64_t hash);
/// The hash find_poster looks `name` up by.
std::uint64_t poster_hash(std::string_view name);
/// Asks the processor to bring into its cache the index line that a lookup by `hash` reads first
/// (prefetch_index), or the record named by that line's entry for it (prefetch_record, once the
/// line is there). Only how soon a lookup ends changes.
void prefetch_index(const poster_table& t, std::uint64_t hash);
void prefetch_record(const poster_table& t, std::uint64_t hash);
/// Puts `name` (at most poster_name_limit bytes) into slot poster_count and returns it.
std::size_t add_poster(poster_table& t, std::string_view name);

/// A record for a free slot: the name "NONE" and zero counts.
poster_record free_slot();

// The count steps.
inline void count_private(poster_record& p) {
  ++p.private_count;
  ++p.total_count;
}
inline void count_public(poster_record& p) {
  ++p.public_count;
  ++p.total_count;
}
inline void count_netmail(poster_record& p) {
  ++p.netmail_count;
  ++p.total_count;
}
/// Used only on a line that has already added one to the same total.
inline void correct_total(poster_record& p) { --p.total_count; }

}  // namespace qorval
