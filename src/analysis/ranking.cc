// ranking.cc - orders the posters by total and picks the ten rows the bulletins show.
#include "analysis/ranking.h"

#include <cassert>
#include <utility>

namespace qorval {

void sort_posters(poster_table& t, std::ptrdiff_t lo, std::ptrdiff_t hi) {
  auto total = [&t](std::ptrdiff_t slot) { return t.slots[static_cast<std::size_t>(slot)].total_count; };
  // The two ranges left by a partition are disjoint, so sorting the smaller one first by
  // recursion and the larger one by looping gives the same table as sorting lo..j then i..hi,
  // with the recursion no deeper than log2 of the slots.
  while (lo < hi) {
    const std::uint32_t pivot = total(lo + (hi - lo) / 2);
    std::ptrdiff_t i = lo;
    std::ptrdiff_t j = hi;
    do {
      while (total(i) < pivot && i < hi) ++i;
      while (total(j) > pivot && j > lo) --j;
      if (i <= j) {
        std::swap(t.slots[static_cast<std::size_t>(i)], t.slots[static_cast<std::size_t>(j)]);
        ++i;
        --j;
      }
    } while (i <= j);
    if (j - lo < hi - i) {
      if (lo < j) sort_posters(t, lo, j);
      lo = i;
    } else {
      if (i < hi) sort_posters(t, i, hi);
      hi = j;
    }
  }
}

void rank_posters(poster_table& t) {
  t.index.clear();
  while (t.slots.size() < top_ten_size) t.slots.push_back(free_slot());
  sort_posters(t, 0, static_cast<std::ptrdiff_t>(t.slots.size()) - 1);
}

top_ten select_top_ten(const poster_table& t) {
  assert(t.slots.size() >= top_ten_size);
  top_ten top;
  for (std::size_t position = 0; position < top_ten_size; ++position) {
    const poster_record& p = t.slots[t.slots.size() - 1 - position];
    if (p.total_count != 0) top.rows[top.count++] = {&p, position};
  }
  return top;
}

}  // namespace qorval
