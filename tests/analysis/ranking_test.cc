#include "analysis/ranking.h"

#include <gtest/gtest.h>

namespace qorval {
namespace {

// Letters name posters in slot order before the ranking; the totals are theirs.
std::string shown_rows(const std::vector<std::uint32_t>& totals, std::string* slots_after = nullptr) {
  poster_table t;
  for (std::size_t i = 0; i < totals.size(); ++i) {
    std::size_t slot = add_poster(t, std::string(1, static_cast<char>('A' + i)));
    t.slots[slot].total_count = totals[i];
  }
  // The whole sort, which the ranking's ten highest slots must match.
  poster_table sorted = t;
  while (sorted.slots.size() < top_ten_size) sorted.slots.push_back(free_slot());
  sort_posters(sorted, 0, static_cast<std::ptrdiff_t>(sorted.slots.size()) - 1);
  if (slots_after != nullptr)
    for (const poster_record& p : sorted.slots) *slots_after += name_of(p) == "NONE" ? "-" : std::string(name_of(p));
  rank_posters(t);
  for (std::size_t k = t.slots.size() - top_ten_size; k < t.slots.size(); ++k)
    EXPECT_EQ(name_of(sorted.slots[k]), name_of(t.slots[k])) << "slot " << k;
  std::string rows;
  top_ten top = select_top_ten(t);
  for (std::size_t r = 0; r < top.count; ++r) rows += name_of(*top.rows[r].poster);
  return rows;
}

TEST(rank_posters, orders_equal_totals_as_the_sort_leaves_them) {
  struct row {
    std::vector<std::uint32_t> totals;
    std::string slots_after, rows;  // "-" a free slot
  };
  const row rows[] = {
      {{5, 3, 5, 1, 5, 0, 2, 5, 0, 3}, "IFDGJBHACE", "ECAHBJGD"},
      {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, "IHGLKJCBAFED", "DEFABCJKLG"},
      {{4, 7, 4, 4}, "------ACDB", "BDCA"},
      {{2, 2, 2}, "-------ABC", "CBA"},
      {{}, "----------", ""},
      {{70000, 65535, 32768, 40000}, "------CDBA", "ABDC"},  // whole 32-bit totals compared
  };
  for (const row& r : rows) {
    std::string totals = "totals";
    for (std::uint32_t total : r.totals) totals += " " + std::to_string(total);
    SCOPED_TRACE(totals);
    std::string after;
    EXPECT_EQ(r.rows, shown_rows(r.totals, &after));
    EXPECT_EQ(r.slots_after, after);
  }
}

TEST(rank_posters, stays_shallow_and_sorted_for_many_posters) {
  poster_table t;
  for (std::uint32_t i = 0; i < 200000; ++i) {
    std::size_t slot = add_poster(t, std::to_string(i));
    t.slots[slot].total_count = i % 3 == 0 ? 7 : (i * 2654435761u) % 1000;  // many equal totals
  }
  poster_table ranked = t;
  sort_posters(t, 0, static_cast<std::ptrdiff_t>(t.slots.size()) - 1);
  ASSERT_EQ(200000u, poster_count(t));
  for (std::size_t i = 1; i < t.slots.size(); ++i) ASSERT_LE(t.slots[i - 1].total_count, t.slots[i].total_count);
  rank_posters(ranked);
  for (std::size_t k = t.slots.size() - top_ten_size; k < t.slots.size(); ++k)
    EXPECT_EQ(name_of(t.slots[k]), name_of(ranked.slots[k])) << "slot " << k;
}

// The ranking leaves the sort out below the ten highest slots; those ten hold what the whole sort
// puts there, whatever the ties, for tables just over ten slots and far over.
TEST(rank_posters, ten_highest_slots_are_the_whole_sorts) {
  std::uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
  for (std::size_t size : {10u, 11u, 19u, 20u, 21u, 64u, 333u, 5000u}) {
    for (std::uint32_t spread : {1u, 2u, 3u, 12u, 1000u}) {
      poster_table t;
      for (std::size_t i = 0; i < size; ++i) t.slots[add_poster(t, std::to_string(i))].total_count = next() % spread;
      poster_table sorted = t;
      sort_posters(sorted, 0, static_cast<std::ptrdiff_t>(size) - 1);
      rank_posters(t);
      for (std::size_t k = size - top_ten_size; k < size; ++k)
        ASSERT_EQ(name_of(sorted.slots[k]), name_of(t.slots[k])) << size << " slots, totals below " << spread;
    }
  }
}

}  // namespace
}  // namespace qorval
