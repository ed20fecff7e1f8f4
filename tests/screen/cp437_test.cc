// Code page 437 in UTF-8: ASCII as it is, every high byte its own character.
#include "screen/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace qorval {
namespace {

TEST(cp437_to_utf8, keeps_ascii_and_gives_each_high_byte_its_own_character) {
  struct row {
    unsigned char byte;
    std::string utf8;
  };
  // clang-format off
  const row rows[] = {
      {0x00, std::string(1, '\0')},
      {0x41, "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC3\x87"},      // Ç
      {0x82, "\xC3\xA9"},      // é
      {0x9E, "\xE2\x82\xA7"},  // ₧
      {0xB3, "\xE2\x94\x82"},  // │
      {0xC4, "\xE2\x94\x80"},  // ─
      {0xDB, "\xE2\x96\x88"},  // █
      {0xE1, "\xC3\x9F"},      // ß
      {0xFE, "\xE2\x96\xA0"},  // ■
      {0xFF, "\xC2\xA0"},      // no-break space
  };
  // clang-format on

  for (const row& r : rows) EXPECT_EQ(r.utf8, cp437_to_utf8(r.byte)) << static_cast<int>(r.byte);
  std::set<std::string> seen;
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    const std::string utf8 = cp437_to_utf8(static_cast<unsigned char>(byte));
    EXPECT_TRUE(utf8.size() == 2 || utf8.size() == 3) << byte;
    EXPECT_TRUE(seen.insert(utf8).second) << byte;
  }
}

}  // namespace
}  // namespace qorval
