// palette.h - turns the scheme's ANSI colour numbers into IBM PC palette numbers for RIP.
#pragma once

#include <cstddef>

#include "config/colour_scheme.h"

namespace qorval {

/// Walks slots 0 to slot_count - 1 deciding each slot's role by its value: a 0 or 1 is an
/// intensity and the next slot its foreground (30-37 become 0-7 or 8-15; both slots are passed);
/// otherwise 40-47 is a background and becomes 0-7. Every other value stays. An intensity in the
/// last slot walked has no foreground and is left as it is. Not idempotent: run it once.
void map_colours_to_palette(colour_table_type& colour_table, std::size_t slot_count);

}  // namespace qorval
