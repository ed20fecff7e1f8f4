// palette.cc - turns the scheme's ANSI colour numbers into IBM PC palette numbers for RIP.
#include "bulletin/palette.h"

#include <algorithm>

namespace qorval {

namespace {

// ANSI colour order (red before blue) to the PC palette order (blue before red).
constexpr std::int16_t ansi_to_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

void map_colours_to_palette(colour_table_type& colour_table, std::size_t slot_count) {
  slot_count = std::min(slot_count, colour_table.size());
  std::size_t i = 0;
  while (i < slot_count) {
    std::int16_t v = colour_table[i];
    if (v == 0 || v == 1) {
      if (i + 1 == slot_count) break;
      std::int16_t& foreground = colour_table[i + 1];
      if (foreground >= 30 && foreground <= 37)
        foreground = static_cast<std::int16_t>(ansi_to_pc[foreground - 30] + 8 * v);
      i += 2;
    } else {
      if (v >= 40 && v <= 47) colour_table[i] = ansi_to_pc[v - 40];
      ++i;
    }
  }
}

}  // namespace qorval
