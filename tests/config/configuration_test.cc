/*
 * Checks how the lines of a configuration file become items, and how names and paths are judged
 * afterwards. The reader's tests go through read_from, which puts the bytes in a file, reads it to
 * its end and returns the configuration. Items go by line: the board name, five paths, then up to
 * four excluded names, with later lines ignored. Names are cut to a fixed length, paths are not,
 * and the notes on an item are checked beside its text. The other tests call the name and marker
 * functions directly, without a file.
 */
#include "config/configuration.h"

#include <gtest/gtest.h>

#include "helpers.h"
#include "platform/os.h"

namespace qorval {
namespace {

configuration read_from(const std::string& bytes) {
  testing::temp_dir dir;
  testing::write_file(dir / "QORVAL.CFG", bytes);
  os::file_handle fd = os::no_file;
  // The EXPECT_ macros are used because the ASSERT_ ones return without a value and do not compile
  // in a function that returns a configuration. After a failed check the helper therefore carries
  // on.
  EXPECT_EQ(0, os::open_for_reading(dir / "QORVAL.CFG", fd));
  text_reader in = make_text_reader(fd, 16);
  configuration c;
  // Every input used here must end this way, also an empty file, one with more than ten lines and
  // UTF-16 text; the last is told by the utf16_text flag and not by the status.
  EXPECT_EQ(read_status::end_of_file, read_configuration(in, c));
  EXPECT_EQ(0, os::close(fd));
  return c;
}

// The items a file is expected to give, by name.
struct named_items {
  std::string bbs_name, log_path, ansi_path, ascii_path, rip_path, colour_path;
  exclude_list_type exclude_list;
};

TEST(read_configuration, takes_each_line_as_its_item) {
  // The longest board name that is kept, in bytes; name31 is the same for an excluded name. One
  // character more must be cut off.
  const std::string name69(69, 'N');
  const std::string name31(31, 'x');
  const std::string long_path = "/srv/" + std::string(400, 'p');
  struct row {
    std::string what;
    std::vector<std::string> lines;
    std::string tail;  // bytes after the last CR LF
    named_items expected;
  };
  const row rows[] = {
      {"five lines", {"Board", "LOG", "ANS", "ASC", "RIP"}, "", {"Board", "LOG", "ANS", "ASC", "RIP", "", {}}},
      {"nine lines fill three exclusions",
       {"B", "L", "A", "S", "R", "C", "Sam", "Al", "Bo"},
       "",
       {"B", "L", "A", "S", "R", "C", {"Sam", "Al", "Bo"}}},
      {"69 and 70 characters of board name, 31 and 32 of excluded names",
       {name69 + "Z", "L", "A", "S", "R", "C", name31, name31 + "y"},
       "",
       {name69, "L", "A", "S", "R", "C", {name31, name31}}},
      {"NONE with a space or in lower case is a path",
       {"B", "NONE ", "none", "NONE", "R", "C"},
       "",
       {"B", "NONE ", "none", "NONE", "R", "C", {}}},
      {"an empty line 7", {"B", "L", "A", "S", "R", "C", "", "Al"}, "", {"B", "L", "A", "S", "R", "C", {"", "Al"}}},
      {"a long line no longer shifts the next items",
       {std::string(300, 'B'), "L", "A", "S", "R", long_path, "Sam"},
       "",
       {std::string(69, 'B'), "L", "A", "S", "R", long_path, {"Sam"}}},
      {"a last line without a line feed keeps every character",
       {"B", "L", "A", "S", "R", "C", "A", "B", "C"},
       "Dee",
       {"B", "L", "A", "S", "R", "C", {"A", "B", "C", "Dee"}}},
      {"carriage returns are dropped inside a line, before the cut and in a line of their own",
       {"Bo\rard", "L\r\rOG", "\r", "ASC\r\r", "R", "C", name31.substr(1) + "\rxy", "\r\r"},
       "",
       {"Board", "LOG", "", "ASC", "R", "C", {name31.substr(1) + "x", ""}}},
      {"a carriage return before the cut of the board name",
       {std::string(68, 'B') + "\rYZ", "L", "A", "S", "R", "C"},
       "",
       {std::string(68, 'B') + "Y", "L", "A", "S", "R", "C", {}}},
      {"a carriage return ending a last line without a line feed",
       {"B", "L", "A", "S", "R", "C", "A", "B", "C"},
       "Dee\r",
       {"B", "L", "A", "S", "R", "C", {"A", "B", "C", "Dee"}}},
      {"a carriage return before a Ctrl-Z",
       {"B", "L", "A", "S", "R", "C"},
       "Al\r\x1A\r\nBo\r\n",
       {"B", "L", "A", "S", "R", "C", {"Al"}}},
      {"a UTF-8 byte-order mark is no part of the board name",
       {"\xEF\xBB\xBF" + std::string(69, 'B') + "Z", "L", "A", "S", "R", "C", "\xEF\xBB\xBFSam"},
       "",
       {std::string(69, 'B'), "L", "A", "S", "R", "C", {"\xEF\xBB\xBFSam"}}},
      {"lines after the tenth have no effect",
       {"B", "L", "A", "S", "R", "C", "1", "2", "3", "4", "5", "6"},
       "",
       {"B", "L", "A", "S", "R", "C", {"1", "2", "3", "4"}}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    configuration c = read_from(testing::dos_lines(r.lines) + r.tail);
    EXPECT_EQ(r.expected.bbs_name, c.text(bbs_name_item));
    EXPECT_EQ(r.expected.log_path, c.text(log_path_item));
    EXPECT_EQ(r.expected.ansi_path, c.text(ansi_path_item));
    EXPECT_EQ(r.expected.ascii_path, c.text(ascii_path_item));
    EXPECT_EQ(r.expected.rip_path, c.text(rip_path_item));
    EXPECT_EQ(r.expected.colour_path, c.text(colour_path_item));
    // Compares all slots at once, so a slot that a row leaves out must be empty.
    EXPECT_EQ(r.expected.exclude_list, exclude_list(c));
  }
}

// What the run looks at to tell a file that is no configuration: the lines as read, not the items
// as cut, and only as many as the items take.
TEST(read_configuration, keeps_the_lines_it_read_whole) {
  const std::string long_name(300, 'B');
  // Each line read is joined with a line feed. The byte-order mark and the carriage return in
  // "1\r0" are gone, but all 300 "B" remain although the item keeps 69, and "11", the eleventh
  // line, is missing.
  configuration c = read_from(testing::dos_lines(
      {"\xEF\xBB\xBF" + long_name + "CALLER #", " called at", "", "4", "5", "6", "7", "8", "9", "1\r0", "11"}));
  EXPECT_EQ(long_name + "CALLER #\n called at\n\n4\n5\n6\n7\n8\n9\n10\n", c.lines_read);
  EXPECT_EQ("", read_from("").lines_read);
}

TEST(read_configuration, takes_no_item_from_utf16_text) {
  using namespace std::string_literals;
  // The second text has no byte-order mark and must be known by its NUL bytes, which the s suffix
  // keeps in the string.
  for (const std::string& bytes : {"\xFF\xFE"
                                   "B\0o\0a\0r\0d\0\r\0\n\0L\0\r\0\n\0"s,
                                   "B\0o\0\r\0\n\0"s}) {
    configuration c = read_from(bytes);
    EXPECT_TRUE(c.utf16_text);
    EXPECT_EQ("", c.text(bbs_name_item));
    EXPECT_EQ(0u, c.line(bbs_name_item));
  }
  // The two bytes of the UTF-16 mark also occur apart in ordinary text; only side by side at the
  // start do they make a mark.
  EXPECT_FALSE(read_from(testing::dos_lines({"\xFF Board \xFE", "L"})).utf16_text);  // code page 437 bytes
}

TEST(excluded_names, are_the_configured_names_and_the_empty_name) {
  struct row {
    std::string what;
    std::vector<std::string> configured;  // slots 0 to 3
    std::string name;
    bool excluded;
  };
  // With all four slots filled, the empty name can only come from excluded_names itself, not from
  // a blank slot. The repeated "A" must not hide the "B" in the last slot.
  const row rows[] = {
      {"a configured name", {"Sysop Sam"}, "Sysop Sam", true},
      {"the last configured slot", {"A", "B", "C", "Dee"}, "Dee", true},
      {"names match by exact bytes", {"Sysop Sam"}, "sysop sam", false},
      {"no trimming", {"Sysop Sam"}, "Sysop Sam ", false},
      {"an unlisted name", {"Sysop Sam"}, "Ann", false},
      {"the empty name with nothing configured", {}, "", true},
      {"the empty name with every slot configured", {"A", "B", "C", "D"}, "", true},
      {"a name repeated in the slots", {"A", "A", "A", "B"}, "B", true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    // The braces leave every slot empty before the copy, which has no bounds check: a row may name
    // four at most.
    exclude_list_type list{};
    std::copy(r.configured.begin(), r.configured.end(), list.begin());
    EXPECT_EQ(r.excluded, excludes(excluded_names(list), r.name));
  }
}

// The padded name comes first in one check and second in another, so the order of the arguments
// must not matter. A leading space is a real difference.
TEST(same_name_but_case_or_trailing_spaces, tells_names_that_differ_only_by_case_or_trailing_spaces) {
  EXPECT_TRUE(same_name_but_case_or_trailing_spaces("sysop sam  ", "Sysop Sam"));
  EXPECT_TRUE(same_name_but_case_or_trailing_spaces("Sysop Sam", "SYSOP SAM "));
  EXPECT_FALSE(same_name_but_case_or_trailing_spaces(" Sysop Sam", "Sysop Sam"));
  EXPECT_FALSE(same_name_but_case_or_trailing_spaces("Sysop Sa", "Sysop Sam"));
}

TEST(read_configuration, notes_each_item_s_line_and_the_paths_that_look_like_none) {
  // The board name and exclusions are never taken for the marker; the paths of lines 2 to 6 are.
  configuration c = read_from(testing::dos_lines({"none", "LOG", "NONE ", "ASC", "RIP", "None", "none"}));
  const std::array<std::size_t, configuration_items> lines{1, 2, 3, 4, 5, 6, 7, 0, 0, 0};
  const std::array<bool, configuration_items> like_none{false, false, true,  false, false,
                                                        true,  false, false, false, false};
  for (std::size_t item = 0; item < configuration_items; ++item) {
    SCOPED_TRACE(item);
    EXPECT_EQ(lines[item], c.items[item].line);
    EXPECT_EQ(like_none[item], c.items[item].looks_like_none);
  }
}

// UTF-8 in the board name or an excluded name is told of on the whole line, also when the cut to
// the item's length falls inside a character; code page 437 bytes and the paths are not.
TEST(read_configuration, notes_the_texts_that_are_utf8_before_they_are_cut) {
  // Kept in a string of its own because in "\xA9e" the "e" would be taken into the hex escape.
  const std::string e_acute = "\xC3\xA9";
  // The first line is 68 + 2 = 70 bytes and the seventh 30 + 2 = 32, each one over its limit, so
  // the cut splits the character. Were the check made after the cut, the lone \xC3 would not pass
  // as UTF-8 and both notes would be lost.
  configuration c =
      read_from(testing::dos_lines({std::string(68, 'N') + e_acute, "LOG" + e_acute, "ANS", "ASC", "RIP", "CLR",
                                    std::string(30, 'x') + e_acute, "Caf\x82", "Ren" + e_acute + "e"}));
  const std::array<bool, configuration_items> utf8{true, false, false, false, false, false, true, false, true, false};
  for (std::size_t item = 0; item < configuration_items; ++item) EXPECT_EQ(utf8[item], c.items[item].utf8_text) << item;
  EXPECT_EQ(std::string(68, 'N') + "\xC3", c.items[bbs_name_item].text);  // cut inside the character
}

TEST(looks_like_none, takes_case_and_space_variants_of_the_marker_only) {
  struct row {
    std::string text;
    bool like_none;
  };
  // "NONE" itself gives false, as it is the marker and not a variant of it. Spaces and tabs are
  // ignored at both ends but not inside, and a carriage return is not ignored, so "nOnE\r" gives
  // false.
  const row rows[] = {{"NONE", false}, {"NONE ", true},  {" none", true},     {"\tNone\t ", true},
                      {"NoNe", true},  {"N ONE", false}, {"NONE.ANS", false}, {"NONEE", false},
                      {"", false},     {"   ", false},   {"nOnE\r", false}};
  for (const row& r : rows) {
    // The brackets make white space at the edges of the text visible in a failure message.
    SCOPED_TRACE("[" + r.text + "]");
    EXPECT_EQ(r.like_none, looks_like_none(r.text));
  }
}

}  // namespace
}  // namespace qorval
