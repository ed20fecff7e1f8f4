// poster_table.cc - every counted caller's name and message counts.
#include "analysis/poster_table.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace qorval {

namespace {

// Four words that hold every byte of a name of at most 32 bytes, read only from inside it
// (overlapping when it is short): two names of the same length are equal exactly when their
// words are. A name is hashed and compared this way, with no call and no copy; this runs once a
// caller block.
struct name_words {
  std::array<std::uint64_t, 4> words{};
  std::size_t length = 0;
  bool operator==(const name_words&) const = default;
};

std::uint64_t load(const char* p, std::size_t size) {
  if (size == 8) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
  }
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Inlined where it is called, so a lookup runs with no call.
[[gnu::always_inline]] inline name_words words_of(std::string_view name) {
  const char* p = name.data();
  const std::size_t n = std::min(name.size(), poster_name_limit);
  if (n >= 16) return {{load(p, 8), load(p + 8, 8), load(p + n - 16, 8), load(p + n - 8, 8)}, n};
  if (n >= 8) return {{load(p, 8), load(p + n - 8, 8), 0, 0}, n};
  if (n >= 4) return {{load(p, 4), load(p + n - 4, 4), 0, 0}, n};
  if (n > 0)
    return {{static_cast<unsigned char>(p[0]), static_cast<unsigned char>(p[n / 2]),
             static_cast<unsigned char>(p[n - 1]), 0},
            n};
  return {};
}
static_assert(poster_name_limit <= 32);

// The words are multiplied side by side, not one after another, so the lookup that waits for
// the hash waits a few cycles, not a chain of multiplications.
std::uint64_t hash_name(const name_words& name) {
  std::uint64_t h = (name.words[0] * 0x9E3779B97F4A7C15ull) ^ (name.words[1] * 0xFF51AFD7ED558CCDull) ^
                    (name.words[2] * 0xC4CEB9FE1A85EC53ull) ^ (name.words[3] * 0xD6E8FEB86659FD93ull) ^ name.length;
  h ^= h >> 32;
  h *= 0x94D049BB133111EBull;
  return h ^ (h >> 29);
}

// Where a name's probe starts in an index of mask + 1 places. The masked hash is below the index's
// size, an in-memory size, so it fits a std::size_t on a 32-bit system too.
std::size_t probe_of(std::uint64_t hash, std::size_t mask) { return static_cast<std::size_t>(hash & mask); }

std::size_t first_probe(const name_words& name, std::size_t mask) { return probe_of(hash_name(name), mask); }

void insert_into_index(std::vector<std::uint32_t>& index, const poster_table& t, std::size_t slot) {
  std::size_t mask = index.size() - 1;
  std::size_t at = first_probe(words_of(name_of(t.slots[slot])), mask);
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

std::uint64_t poster_hash(std::string_view name) { return hash_name(words_of(name)); }

namespace {

// The probe from a name's words and its hash; inlined into both lookups, so each makes the words
// once, for the hash and the comparisons alike.
[[gnu::always_inline]] inline std::ptrdiff_t probe_for(const poster_table& t, const name_words& key,
                                                       std::uint64_t hash) {
  const std::size_t mask = t.index.size() - 1;
  for (std::size_t at = probe_of(hash, mask); t.index[at] != 0; at = (at + 1) & mask) {
    std::size_t slot = t.index[at] - 1;
    if (t.slots[slot].name_length == key.length && words_of(name_of(t.slots[slot])) == key)
      return static_cast<std::ptrdiff_t>(slot);
  }
  return -1;
}

}  // namespace

std::ptrdiff_t find_poster(const poster_table& t, std::string_view name) {
  if (t.index.empty() || name.size() > poster_name_limit) return -1;
  const name_words key = words_of(name);
  return probe_for(t, key, hash_name(key));
}

std::ptrdiff_t find_poster(const poster_table& t, std::string_view name, std::uint64_t hash) {
  if (t.index.empty() || name.size() > poster_name_limit) return -1;
  return probe_for(t, words_of(name), hash);
}

void prefetch_index(const poster_table& t, std::uint64_t hash) {
  if (!t.index.empty()) __builtin_prefetch(&t.index[probe_of(hash, t.index.size() - 1)]);
}

void prefetch_record(const poster_table& t, std::uint64_t hash) {
  if (t.index.empty()) return;
  if (const std::uint32_t entry = t.index[probe_of(hash, t.index.size() - 1)]; entry != 0) {
    const char* record = reinterpret_cast<const char*>(&t.slots[entry - 1]);
    __builtin_prefetch(record, 1);
    __builtin_prefetch(record + sizeof(poster_record) - 1, 1);  // a record may straddle two lines
  }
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
