// Row 13 drawn from what the scan reports.
#include "run/progress_line.h"

#include <gtest/gtest.h>

#include "analysis/scan_helpers.h"
#include "helpers.h"

namespace qorval {
namespace {

using testing::dos_lines;
using testing::header;
using testing::scan_bytes;
using testing::second_line;
using testing::trimmed_row;

TEST(progress_line, clears_the_rest_of_a_longer_caller_number) {
  // The one-digit number is drawn over a nine-character one, so without clearing, the old tail
  // would still show after the 9.
  auto s = scan_bytes(dos_lines({header, "CALLER # 1 2 3 4 5", second_line("A"), "CALLER #9", second_line("A")}));
  EXPECT_EQ("    Processing Caller #9", trimmed_row(s.oc.screen, progress_row));
  auto cut = scan_bytes(dos_lines({header, "CALLER #" + std::string(60, '5') + "\x1b"}));
  // The lead-in takes 23 columns and 50 of the 60 digits fill up to column 73; substr leaves
  // whatever stands beyond that unchecked.
  EXPECT_EQ("    Processing Caller #" + std::string(50, '5'), trimmed_row(cut.oc.screen, progress_row).substr(0, 73));
}

}  // namespace
}  // namespace qorval
