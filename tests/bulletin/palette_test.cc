// The colour mapping for RIP: which slot is an intensity, a foreground or a background.
#include "bulletin/palette.h"

#include <gtest/gtest.h>

#include <vector>

namespace qorval {
namespace {

TEST(map_colours_to_palette, decides_each_slot_by_the_walk) {
  struct row {
    std::vector<std::int16_t> before, after;
  };
  const row rows[] = {
      {{1, 44, 35}, {1, 44, 35}},  // the slot after an intensity is its foreground, whatever it holds
      {{0, 30, 1, 30}, {0, 0, 1, 8}},
      {{35, 45}, {35, 5}},  // a lone foreground stays; a lone background maps
      {{99, -1, 38, 48, 5}, {99, -1, 38, 48, 5}},
      {{0, 47, 33, 0, 31}, {0, 47, 33, 0, 4}},  // a 0 in slot 0 shifts the pairing
      {{47, 1, 37, 0}, {7, 1, 15, 0}},          // an intensity in the last slot has no foreground
      {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
  };
  for (const row& r : rows) {
    colour_table_type table{};
    std::copy(r.before.begin(), r.before.end(), table.begin());
    std::fill(table.begin() + static_cast<std::ptrdiff_t>(r.before.size()), table.end(), 77);  // outside the walk
    map_colours_to_palette(table, r.before.size());
    EXPECT_EQ(r.after,
              std::vector<std::int16_t>(table.begin(), table.begin() + static_cast<std::ptrdiff_t>(r.after.size())));
    EXPECT_EQ(77, table[r.before.size()]);
  }
  colour_table_type built_in = built_in_colour_scheme().colour_table;
  map_colours_to_palette(built_in, colour_slots);
  EXPECT_EQ(7, built_in[0]);
  for (std::size_t slot = 1; slot < colour_slots; slot += 2) {
    SCOPED_TRACE(slot);
    EXPECT_EQ(built_in_colour_scheme().colour_table[slot], built_in[slot]);  // intensities kept
    std::int16_t expected = slot + 1 == 50 || slot + 1 == 52 ? 14 : slot + 1 == 54 ? 4 : built_in[slot] == 1 ? 15 : 0;
    EXPECT_EQ(expected, built_in[slot + 1]);
  }
}

}  // namespace
}  // namespace qorval
