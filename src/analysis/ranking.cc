// ranking.cc - orders the posters by total and picks the ten rows the bulletins show.
#include "analysis/ranking.h"

#include <cassert>
#include <utility>

namespace qorval {

namespace {

// Sorts lo to hi as sort_posters does, but leaves as they are the parts that lie wholly below
// slot `from`. A partition moves records only inside its own range, and the two ranges it leaves
// are disjoint, so the slots from `from` up end exactly as the whole sort leaves them. The
// smaller range is sorted first by recursion and the larger one by looping, which keeps the
// recursion no deeper than log2 of the slots and gives the same table as sorting lo..j then i..hi.
void sort_posters_from(poster_table& t, std::ptrdiff_t lo, std::ptrdiff_t hi, std::ptrdiff_t from) {
  auto total = [&t](std::ptrdiff_t slot) { return t.slots[static_cast<std::size_t>(slot)].total_count; };
  while (lo < hi && hi >= from) {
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
      if (lo < j) sort_posters_from(t, lo, j, from);
      lo = i;
    } else {
      if (i < hi) sort_posters_from(t, i, hi, from);
      hi = j;
    }
  }
}

}  // namespace

void sort_posters(poster_table& t, std::ptrdiff_t lo, std::ptrdiff_t hi) { sort_posters_from(t, lo, hi, lo); }

void rank_posters(poster_table& t) {
  t.index.clear();
  while (t.slots.size() < top_ten_size) t.slots.push_back(free_slot());
  const auto count = static_cast<std::ptrdiff_t>(t.slots.size());
  sort_posters_from(t, 0, count - 1, count - static_cast<std::ptrdiff_t>(top_ten_size));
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
