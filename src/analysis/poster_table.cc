// poster_table.cc - every counted caller's name and message counts.
#include "analysis/poster_table.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace qorval {

namespace {

void store(char* p, std::uint64_t v, std::size_t size) {
  if (size == 8) {
    std::memcpy(p, &v, 8);
    return;
  }
  const auto low = static_cast<std::uint32_t>(v);
  std::memcpy(p, &low, 4);
}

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

// A name's words and length, with no hash yet. A name is hashed and compared this way, with no
// call and no copy: this runs once a caller block. Inlined where it is called.
[[gnu::always_inline]] inline poster_key words_of(std::string_view name) {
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

// The name's bytes back from its words: each word is stored where words_of loaded it from.
void name_from_words(const poster_key& key, char* out) {
  const std::size_t n = key.length;
  const auto& w = key.words;
  if (n >= 16) {
    store(out, w[0], 8);
    store(out + 8, w[1], 8);
    store(out + n - 16, w[2], 8);
    store(out + n - 8, w[3], 8);
  } else if (n >= 8) {
    store(out, w[0], 8);
    store(out + n - 8, w[1], 8);
  } else if (n >= 4) {
    store(out, w[0], 4);
    store(out + n - 4, w[1], 4);
  } else if (n > 0) {
    out[0] = static_cast<char>(w[0]);
    out[n / 2] = static_cast<char>(w[1]);
    out[n - 1] = static_cast<char>(w[2]);
  }
}

bool same_name(const poster_key& a, const poster_key& b) { return a.length == b.length && a.words == b.words; }

// The words are multiplied side by side, not one after another, so the lookup that waits for
// the hash waits a few cycles, not a chain of multiplications.
std::uint64_t hash_name(const poster_key& name) {
  std::uint64_t h = (name.words[0] * 0x9E3779B97F4A7C15ull) ^ (name.words[1] * 0xFF51AFD7ED558CCDull) ^
                    (name.words[2] * 0xC4CEB9FE1A85EC53ull) ^ (name.words[3] * 0xD6E8FEB86659FD93ull) ^ name.length;
  h ^= h >> 32;
  h *= 0x94D049BB133111EBull;
  return h ^ (h >> 29);
}

[[gnu::always_inline]] inline poster_key make_key(std::string_view name) {
  poster_key key = words_of(name);
  key.hash = hash_name(key);
  return key;
}

// Where a name's probe starts in an index of mask + 1 places. The masked hash is below the index's
// size, an in-memory size, so it fits a std::size_t on a 32-bit system too.
std::size_t probe_of(std::uint64_t hash, std::size_t mask) { return static_cast<std::size_t>(hash & mask); }

void insert_into_index(large_vector<std::uint32_t>& index, std::uint64_t hash, std::size_t slot) {
  std::size_t mask = index.size() - 1;
  std::size_t at = probe_of(hash, mask);
  while (index[at] != 0) at = (at + 1) & mask;
  index[at] = static_cast<std::uint32_t>(slot + 1);
}

// An index of `places` places (a power of two) for the slots as they stand.
void make_index(poster_table& t, std::size_t places) {
  large_vector<std::uint32_t> index(places, 0);
  for (std::size_t slot = 0; slot < t.slots.size(); ++slot)
    insert_into_index(index, hash_name(words_of(name_of(t.slots[slot]))), slot);
  t.index = std::move(index);
}

void grow_index(poster_table& t) { make_index(t, std::max<std::size_t>(64, t.index.size() * 2)); }

// The probe from a name's key; inlined into both lookups.
[[gnu::always_inline]] inline std::ptrdiff_t probe_for(const poster_table& t, const poster_key& key) {
  if (t.index.empty()) return -1;
  const std::size_t mask = t.index.size() - 1;
  for (std::size_t at = probe_of(key.hash, mask); t.index[at] != 0; at = (at + 1) & mask) {
    std::size_t slot = t.index[at] - 1;
    if (t.slots[slot].name_length == key.length && same_name(words_of(name_of(t.slots[slot])), key))
      return static_cast<std::ptrdiff_t>(slot);
  }
  return -1;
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

poster_key key_of(std::string_view name) { return make_key(name); }

std::ptrdiff_t find_poster(const poster_table& t, std::string_view name) {
  if (name.size() > poster_name_limit) return -1;
  return probe_for(t, make_key(name));
}

std::ptrdiff_t find_poster(const poster_table& t, const poster_key& key) { return probe_for(t, key); }

void prefetch_index(const poster_table& t, const poster_key& key) {
  if (!t.index.empty()) __builtin_prefetch(&t.index[probe_of(key.hash, t.index.size() - 1)]);
}

void prefetch_record(const poster_table& t, const poster_key& key) {
  if (t.index.empty()) return;
  if (const std::uint32_t entry = t.index[probe_of(key.hash, t.index.size() - 1)]; entry != 0) {
    const char* record = reinterpret_cast<const char*>(&t.slots[entry - 1]);
    __builtin_prefetch(record, 1);
    __builtin_prefetch(record + sizeof(poster_record) - 1, 1);  // a record may straddle two lines
  }
}

void index_posters(poster_table& t) {
  std::size_t places = 64;  // at most half full, as the table keeps it
  while (places < 2 * t.slots.size()) places *= 2;
  make_index(t, t.slots.empty() ? 0 : places);
}

std::size_t add_poster(poster_table& t, std::string_view name) {
  assert(name.size() <= poster_name_limit);
  return add_poster(t, make_key(name));
}

std::size_t add_poster(poster_table& t, const poster_key& key) {
  assert(key.length <= poster_name_limit);
  poster_record p;
  name_from_words(key, p.name_bytes.data());
  p.name_length = static_cast<std::uint8_t>(key.length);
  t.slots.push_back(p);
  // Kept at most half full, so a probe ends soon.
  if ((t.slots.size()) * 2 > t.index.size())
    grow_index(t);
  else
    insert_into_index(t.index, key.hash, t.slots.size() - 1);
  return t.slots.size() - 1;
}

}  // namespace qorval
