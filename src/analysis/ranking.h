// ranking.h - orders the posters by total and picks the ten rows the bulletins show.
//
// The sort is an in-place quicksort that is not stable: its exact steps fix which of several
// equal totals reach the bulletin, and in which order, so they are kept as they are.
#pragma once

#include <array>
#include <cstddef>

#include "analysis/poster_table.h"

namespace qorval {

inline constexpr std::size_t top_ten_size = 10;

/// Raises the table to at least ten slots with free slots, then puts in its ten highest slots
/// the records that sorting the whole table ascending by total (sort_posters) puts there, in the
/// same order. Only those ten are read after this, so the parts of the sort that lie wholly below
/// them are left out: the slots below hold the other records in no settled order. The lookup
/// index is dropped.
void rank_posters(poster_table& t);

/// Sorts slots lo to hi (both included) ascending by total, in place.
void sort_posters(poster_table& t, std::ptrdiff_t lo, std::ptrdiff_t hi);

struct ranked_row {
  const poster_record* poster = nullptr;
  std::size_t position = 0;  // 0 to 9: where the slot stands in the walk of ten
};

/// The rows every bulletin shows: the slots from poster_count - 1 down to poster_count - 10,
/// highest first, leaving out those whose total is 0.
struct top_ten {
  std::array<ranked_row, top_ten_size> rows{};
  std::size_t count = 0;
};

/// Needs a ranked table (at least ten slots).
top_ten select_top_ten(const poster_table& t);

}  // namespace qorval
