// A check's rows as standard output gets them.
#include "run/preview.h"

#include <gtest/gtest.h>

namespace qorval {
namespace {

poster_record poster(std::string_view name, std::uint16_t private_count, std::uint16_t public_count,
                     std::uint16_t netmail_count, std::uint32_t total_count) {
  poster_record p;
  std::copy(name.begin(), name.end(), p.name_bytes.begin());
  p.name_length = static_cast<std::uint8_t>(name.size());
  p.private_count = private_count;
  p.public_count = public_count;
  p.netmail_count = netmail_count;
  p.total_count = total_count;
  return p;
}

TEST(check_rows_text, gives_a_heading_and_a_line_of_tab_separated_fields_for_each_row) {
  EXPECT_EQ("Rank\tUser Name\tPrivate\tPublic\tNet-Mail\tTotal\n", check_rows_text({}));
  // The total is a counter of its own, and may pass 65535; a name is code page 437 with control
  // bytes, a tab among them, that the bulletins write as "?".
  EXPECT_EQ(
      "Rank\tUser Name\tPrivate\tPublic\tNet-Mail\tTotal\n"
      "1\tAnn Lee\t65535\t0\t1\t70000\n"
      "2\tJ\xC3\xBCrgen ?? \xE2\x94\x82\t0\t2\t0\t2\n"
      "3\tSam \t0\t0\t0\t1\n",
      check_rows_text({poster("Ann Lee", 65535, 0, 1, 70000), poster("J\x81rgen \t\x1b \xB3", 0, 2, 0, 2),
                       poster("Sam ", 0, 0, 0, 1)}));
}

}  // namespace
}  // namespace qorval
