// poster_table.cc - every counted caller's name and message counts.
#include "analysis/poster_table.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace qorval {

namespace {

// Eight bytes at a time: a name is at most 30 bytes, and this runs once a caller block.
std::uint64_t hash_name(std::string_view name) {
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ name.size();
  for (std::size_t at = 0; at < name.size(); at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, name.data() + at, std::min<std::size_t>(8, name.size() - at));
    h = (h ^ word) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
  return h;
}

void insert_into_index(std::vector<std::uint32_t>& index, const poster_table& t, std::size_t slot) {
  std::size_t mask = index.size() - 1;
  std::size_t at = hash_name(name_of(t.slots[slot])) & mask;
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
  std::size_t mask = t.index.size() - 1;
  for (std::size_t at = hash_name(name) & mask; t.index[at] != 0; at = (at + 1) & mask) {
    std::size_t slot = t.index[at] - 1;
    if (name_of(t.slots[slot]) == name) return static_cast<std::ptrdiff_t>(slot);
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
