// What the readers look for in the operator's text: the byte-order marks, UTF-16 and UTF-8 text,
// and paths with white space or control bytes at their edges.
#include "config/text_checks.h"

#include <gtest/gtest.h>

#include <string>

namespace qorval {
namespace {

using namespace std::string_literals;

TEST(text_checks, a_utf8_byte_order_mark_is_dropped_only_from_the_very_start) {
  EXPECT_EQ("Board", without_utf8_bom("\xEF\xBB\xBF"
                                      "Board"));
  EXPECT_EQ("", without_utf8_bom("\xEF\xBB\xBF"));
  EXPECT_EQ(
      " \xEF\xBB\xBF"
      "Board",
      without_utf8_bom(" \xEF\xBB\xBF"
                       "Board"));
  EXPECT_EQ(
      "\xEF\xBB"
      "Board",
      without_utf8_bom("\xEF\xBB"
                       "Board"));
}

TEST(text_checks, utf16_text_is_known_by_its_mark_or_the_nul_bytes_of_its_first_line) {
  struct row {
    std::string line;
    bool utf16;
  };
  const row rows[] = {
      {"\xFF\xFE"
       "T\0h\0e\0"s,
       true},  // little-endian, as Notepad saves "Unicode"
      {"\xFE\xFF"
       "\0T\0h\0e"s,
       true},                // big-endian
      {"T\0h\0e\0"s, true},  // without a mark
      {"\xFF\xFE"s, true},
      {"The Quennel's Retreat BBS", false},
      {"\xFF"
       "Board \xFE",
       false},  // code page 437: a no-break space and a square
      {"\xEF\xBB\xBF"
       "Board",
       false},
      {"", false},
  };
  for (const row& r : rows) EXPECT_EQ(r.utf16, is_utf16_text(r.line)) << testing::PrintToString(r.line);
}

TEST(text_checks, utf8_text_is_well_formed_utf8_beyond_ascii) {
  struct row {
    const char* text;
    bool utf8;
  };
  const row rows[] = {
      {"Caf\xC3\xA9", true},                      // é
      {"\xE2\x94\x82 Board \xE2\x94\x82", true},  // box glyphs as an editor converts them
      {"\xF0\x9F\x98\x80", true},                 // four bytes
      {"Cafe", false},                            // ASCII alone is both
      {"", false},
      {"Caf\x82", false},                          // é in code page 437
      {"\xCD\xCD\xCD Board \xCD\xCD\xCD", false},  // double lines in code page 437
      {"\xC3", false},                             // cut off
      {"\xC3\x28", false},                         // no continuation
      {"\xC0\xAF", false},                         // overlong
      {"\xE0\x80\xAF", false},                     // overlong
      {"\xED\xA0\x80", false},                     // a surrogate
      {"\xF4\x90\x80\x80", false},                 // past U+10FFFF
      {"\xA9 1996", false},                        // a continuation byte alone
  };
  for (const row& r : rows) EXPECT_EQ(r.utf8, holds_utf8_text(r.text)) << testing::PrintToString(std::string(r.text));
}

TEST(text_checks, a_path_with_white_space_at_an_edge_or_a_control_byte_is_odd) {
  struct row {
    std::string path;
    path_oddity oddity;
  };
  const row rows[] = {
      {"TOPTEN.ANS", path_oddity::none},
      {"My Board/TOPTEN.ANS", path_oddity::none},
      {"", path_oddity::none},
      {"C:\\BBS\\TOPTEN.ANS", path_oddity::none},
      {"TOPTEN.ANS\t", path_oddity::trailing_white_space},
      {"TOPTEN.ANS ", path_oddity::trailing_white_space},
      {" TOPTEN.ANS", path_oddity::leading_white_space},
      {"\tTOPTEN.ANS ", path_oddity::leading_white_space},
      {"TOP\x1bTEN.ANS", path_oddity::control_byte},
      {"TOPTEN.ANS\x7f", path_oddity::control_byte},
      {"TOPTEN.ANS\x0b", path_oddity::control_byte},
  };
  for (const row& r : rows) EXPECT_EQ(r.oddity, oddity_of(r.path)) << testing::PrintToString(r.path);
}

}  // namespace
}  // namespace qorval
