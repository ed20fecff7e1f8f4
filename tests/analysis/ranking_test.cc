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
  rank_posters(t);
  if (slots_after != nullptr)
    for (const poster_record& p : t.slots) *slots_after += name_of(p) == "NONE" ? "-" : std::string(name_of(p));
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
  rank_posters(t);
  ASSERT_EQ(200000u, poster_count(t));
  for (std::size_t i = 1; i < t.slots.size(); ++i) ASSERT_LE(t.slots[i - 1].total_count, t.slots[i].total_count);
}

}  // namespace
}  // namespace qorval
