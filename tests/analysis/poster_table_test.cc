// The poster table's lookup against a plain linear search, over names that differ from each other
// only by a prefix, a suffix, letter case, a trailing space or the 30-character cut.
#include "analysis/poster_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vector>

namespace qorval {
namespace {

// The slot a linear search in slot order gives, or -1.
std::ptrdiff_t linear_find(const std::vector<std::string>& names, std::string_view name) {
  auto at = std::find(names.begin(), names.end(), name);
  return at == names.end() ? -1 : at - names.begin();
}

std::string cut(std::string name) { return name.substr(0, poster_name_limit); }

// A caller's name and the names an imprecise lookup would take for it. Every name is one the
// scanner could store: at most 30 bytes, already cut.
std::vector<std::string> relatives_of(const std::string& stem) {
  std::string lower = stem, upper = stem;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string long_name = stem + std::string(poster_name_limit, 'y');
  return {stem,
          stem.substr(0, stem.size() - 1),  // a prefix
          stem.substr(1),                   // a suffix
          stem + "s",                       // the stem is a prefix of it
          "J" + stem,                       // the stem is a suffix of it
          lower,
          upper,
          stem + " ",  // a trailing space
          stem + "  ",
          std::string(stem) + '\0',  // a NUL byte a C string would end at
          cut(long_name),            // 30 bytes; the 29-byte prefix differs only by the last
          cut(long_name).substr(0, poster_name_limit - 1),
          cut(long_name.substr(0, poster_name_limit - 1) + "z")};
}

// Puts `stream` through the table as the scanner does (look up, add when missing) and checks,
// after every step, each name of `probes` against the linear search over the names added so far.
// At the table sizes where the index grows every probe is checked, elsewhere only `related`
// ones: the names related to the one just met.
void check_stream(const std::vector<std::string>& stream, const std::vector<std::string>& probes,
                  const std::vector<std::vector<std::string>>& related_of_each) {
  poster_table table;
  std::vector<std::string> model;
  for (std::size_t step = 0; step < stream.size(); ++step) {
    const std::string& name = stream[step];
    std::ptrdiff_t slot = find_poster(table, name);
    ASSERT_EQ(linear_find(model, name), slot) << "looking up \"" << name << "\" among " << model.size();
    if (slot < 0) {
      ASSERT_EQ(model.size(), add_poster(table, name));
      model.push_back(name);
    }
    const std::size_t size = model.size();
    const bool index_grows_near = size <= 2 || (size & (size - 1)) == 0 || ((size - 1) & (size - 2)) == 0;
    for (const std::string& probe : index_grows_near ? probes : related_of_each[step])
      ASSERT_EQ(linear_find(model, probe), find_poster(table, probe))
          << "\"" << probe << "\" after adding \"" << name << "\", " << size << " posters";
  }
  ASSERT_EQ(model.size(), poster_count(table));
  for (std::size_t slot = 0; slot < model.size(); ++slot) EXPECT_EQ(model[slot], name_of(table.slots[slot]));
}

// A key holds the whole name: a slot added from a key alone holds the name's every byte, for
// every length a name can have, and is found by the name and by the key.
TEST(add_poster, makes_the_name_again_from_its_key_at_every_length) {
  const std::string bytes = "abcdefghijklmnopqrstuvwxyz0123456789";
  poster_table table;
  for (std::size_t length = 0; length <= poster_name_limit; ++length) {
    const std::string name = bytes.substr(length % 5, length);
    const poster_key key = key_of(name);
    ASSERT_EQ(length, add_poster(table, key));
    EXPECT_EQ(name, name_of(table.slots[length]));
    EXPECT_EQ(static_cast<std::ptrdiff_t>(length), find_poster(table, name));
    EXPECT_EQ(static_cast<std::ptrdiff_t>(length), find_poster(table, key));
  }
}

// Slots put in place by hand and then indexed are each found where they stand, and the table
// takes new names as before.
TEST(index_posters, finds_each_name_where_it_stands) {
  for (std::size_t count : {0u, 1u, 31u, 32u, 33u, 1000u}) {
    poster_table made, table;
    for (std::size_t k = 0; k < count; ++k) add_poster(made, "Caller " + std::to_string(k));
    table.slots.assign(made.slots.rbegin(), made.slots.rend());
    index_posters(table);
    for (std::size_t k = 0; k < count; ++k)
      ASSERT_EQ(static_cast<std::ptrdiff_t>(k), find_poster(table, "Caller " + std::to_string(count - 1 - k)));
    EXPECT_EQ(count, add_poster(table, "Late"));
    EXPECT_EQ(static_cast<std::ptrdiff_t>(count), find_poster(table, "Late"));
    EXPECT_EQ(-1, find_poster(table, "Caller " + std::to_string(count)));
  }
}

TEST(find_poster, tells_related_names_apart_in_every_order) {
  std::vector<std::string> names = {
      "Ann Lee", "Ann Le", "nn Lee", "Ann Lees", "ann lee", "Ann Lee ", std::string("Ann Lee\0", 8)};
  const std::vector<std::vector<std::string>> related(names.size(), names);
  std::sort(names.begin(), names.end());
  do {
    check_stream(names, names, related);
    if (::testing::Test::HasFatalFailure()) return;
  } while (std::next_permutation(names.begin(), names.end()));
}

TEST(find_poster, tells_related_names_apart_as_the_index_grows) {
  // 48 stems of 13 relatives each, some shared between stems: well past every index size from 64
  // to 1024 slots. Stems of 8 to 11 bytes put the relatives either side of the hash's 8-byte words.
  std::vector<std::string> probes;
  std::vector<std::vector<std::string>> families;
  for (int i = 0; i < 48; ++i) {
    families.push_back(relatives_of("Caller " + std::to_string(i * 37)));
    probes.insert(probes.end(), families.back().begin(), families.back().end());
  }
  std::sort(probes.begin(), probes.end());
  probes.erase(std::unique(probes.begin(), probes.end()), probes.end());
  ASSERT_GT(probes.size(), 513u);

  std::mt19937 random(20261223);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Every name once, then a third of them again: the same caller in a later block.
    std::vector<std::size_t> family_of;
    std::vector<std::string> stream;
    for (std::size_t f = 0; f < families.size(); ++f)
      for (const std::string& name : families[f])
        if (std::find(stream.begin(), stream.end(), name) == stream.end()) {
          stream.push_back(name);
          family_of.push_back(f);
        }
    for (std::size_t i = 0, distinct = stream.size(); i < distinct; i += 3) {
      stream.push_back(stream[i]);
      family_of.push_back(family_of[i]);
    }
    std::vector<std::size_t> order(stream.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), random);
    std::vector<std::string> shuffled;
    std::vector<std::vector<std::string>> related;
    for (std::size_t i : order) {
      shuffled.push_back(stream[i]);
      related.push_back(families[family_of[i]]);
    }
    check_stream(shuffled, probes, related);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace qorval
