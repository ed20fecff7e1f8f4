// The writers' shared text rules.
#include "bulletin/text.h"

#include <gtest/gtest.h>

namespace qorval {
namespace {

TEST(centre, centres_names_and_the_board_name_with_the_odd_space_on_the_left) {
  struct row {
    std::size_t length, width, left, right;
  };
  // The odd space goes to the left: a 5-character name in 30 columns leaves 25, split 13 and 12. A
  // text wider than the field gets no padding.
  const row rows[] = {{30, 30, 0, 0}, {0, 30, 15, 15}, {5, 30, 13, 12},
                      {69, 70, 1, 0}, {0, 70, 35, 35}, {31, 30, 0, 0}};
  for (const row& r : rows) {
    centred_pads pads = centre(r.length, r.width);
    EXPECT_EQ(r.left, pads.left.size());
    EXPECT_EQ(r.right, pads.right.size());
  }
}

}  // namespace
}  // namespace qorval
