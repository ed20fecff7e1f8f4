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
#include "platform/large_block.h"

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
  large_vector<poster_record> slots;  // slots.size() is poster_count
  large_vector<std::uint32_t> index;  // open addressing; 0 is empty, else slot + 1
};

inline std::size_t poster_count(const poster_table& t) { return t.slots.size(); }

/// Empties the table.
void reset_poster_table(poster_table& t);
/// A name made ready for lookups, once: its bytes held in four words (read only from inside the
/// name, overlapping when it is short, so two names of the same length are equal exactly when
/// their words are), its length and its hash. A key holds the whole name: the name needs to be
/// kept nowhere else until it is looked up or added.
struct poster_key {
  std::array<std::uint64_t, 4> words{};
  std::size_t length = 0;
  std::uint64_t hash = 0;
};
/// The key of `name`, at most poster_name_limit bytes.
poster_key key_of(std::string_view name);

/// The used slot holding exactly `name`, or -1. Free slots are never matched, so a caller
/// named "NONE" is an ordinary poster.
std::ptrdiff_t find_poster(const poster_table& t, std::string_view name);
std::ptrdiff_t find_poster(const poster_table& t, const poster_key& key);
/// Asks the processor to bring into its cache the index line that a lookup by `key` reads first
/// (prefetch_index), or the record named by that line's entry for it (prefetch_record, once the
/// line is there). Only how soon a lookup ends changes.
void prefetch_index(const poster_table& t, const poster_key& key);
void prefetch_record(const poster_table& t, const poster_key& key);
/// Puts `name` (at most poster_name_limit bytes) into slot poster_count and returns it.
std::size_t add_poster(poster_table& t, std::string_view name);
std::size_t add_poster(poster_table& t, const poster_key& key);

/// Makes the index anew for the slots as they stand (each name in one slot only).
void index_posters(poster_table& t);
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

/// Adds the counts of `from` to those of `into`, each wrapping as a count step does.
inline void add_counts(poster_record& into, const poster_record& from) {
  into.private_count = static_cast<std::uint16_t>(into.private_count + from.private_count);
  into.public_count = static_cast<std::uint16_t>(into.public_count + from.public_count);
  into.netmail_count = static_cast<std::uint16_t>(into.netmail_count + from.netmail_count);
  into.total_count = static_cast<std::uint32_t>(into.total_count + from.total_count);
}

}  // namespace qorval
