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

// The whole upper half of the code page, from the published chart: each byte's Unicode character,
// sixteen bytes a line from 0x80.
TEST(cp437_to_utf8, gives_every_high_byte_its_character_in_the_chart) {
  // clang-format off
  constexpr char32_t chart[128] = {
      0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
      0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
      0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
      0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
      0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
      0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
      0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
      0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
  };
  // clang-format on
  // Every character of the chart is below U+FFFF: two bytes below U+0800, three from there.
  auto utf8 = [](char32_t c) {
    std::string out;
    if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    }
    out += static_cast<char>(0x80 | (c & 0x3F));
    return out;
  };
  for (int byte = 0x80; byte <= 0xFF; ++byte)
    EXPECT_EQ(utf8(chart[byte - 0x80]), cp437_to_utf8(static_cast<unsigned char>(byte))) << std::hex << byte;
}

}  // namespace
}  // namespace qorval
