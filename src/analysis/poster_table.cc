// poster_table.cc - every counted caller's name and message counts.
#include "analysis/poster_table.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace qorval {

namespace {

// A name as its slot holds it: its bytes, then zeros up to 32, so it is hashed and compared a
// fixed eight bytes at a time with no call; this runs once a caller block.
struct padded_name {
  std::array<std::uint64_t, 4> words{};
  std::size_t length = 0;
};

padded_name pad(std::string_view name) {
  padded_name n;
  n.length = std::min(name.size(), poster_name_limit);
  std::memcpy(n.words.data(), name.data(), n.length);
  return n;
}

std::uint64_t hash_name(const padded_name& name) {
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ name.length;
  for (std::uint64_t word : name.words) {
    h = (h ^ word) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
  return h;
}

bool holds(const poster_record& p, const padded_name& name) {
  static_assert(sizeof p.name_bytes <= sizeof name.words);
  return p.name_length == name.length && std::memcmp(p.name_bytes.data(), name.words.data(), sizeof p.name_bytes) == 0;
}

void insert_into_index(std::vector<std::uint32_t>& index, const poster_table& t, std::size_t slot) {
  std::size_t mask = index.size() - 1;
  std::size_t at = hash_name(pad(name_of(t.slots[slot]))) & mask;
  while (index[at] != 0) at = (at + 1) & mask;
  index[at] = static_cast<std::uint32_t>(slot + 1);
}

void grow_index(poster_table& t) {
  std::vector<std::uint32_t> bigger(std::max<std::size_t>(64, t.index.size() * 2), 0);
  for (std::size_t slot = 0; slot < t.slots.size(); ++slot) insert_into_index(bigger, t, slot);
  t.index = std::move(bigger);
}

}  // namespace

std::string_view name_of(const poster_record& p) { return {p.name_bytes.data(), p.name_length}; }

poster_record free_slot() {
  poster_record p;
  std::copy(free_slot_name.begin(), free_slot_name.end(), p.name_bytes.begin());
  p.name_length = static_cast<std::uint8_t>(free_slot_name.size());
  return p;
}

void reset_poster_table(poster_table& t) {
  t.slots.clear();
  t.index.clear();
}

std::ptrdiff_t find_poster(const poster_table& t, std::string_view name) {
  if (t.index.empty()) return -1;
  if (name.size() > poster_name_limit) return -1;
  const padded_name key = pad(name);
  std::size_t mask = t.index.size() - 1;
  for (std::size_t at = hash_name(key) & mask; t.index[at] != 0; at = (at + 1) & mask) {
    std::size_t slot = t.index[at] - 1;
    if (holds(t.slots[slot], key)) return static_cast<std::ptrdiff_t>(slot);
  }
  return -1;
}

std::size_t add_poster(poster_table& t, std::string_view name) {
  assert(name.size() <= poster_name_limit);
  poster_record p;
  std::copy(name.begin(), name.end(), p.name_bytes.begin());
  p.name_length = static_cast<std::uint8_t>(name.size());
  t.slots.push_back(p);
  // Kept at most half full, so a probe ends soon.
  if ((t.slots.size()) * 2 > t.index.size())
    grow_index(t);
  else
    insert_into_index(t.index, t, t.slots.size() - 1);
  return t.slots.size() - 1;
}

}  // namespace qorval
