/*
 * Checks read_colour_scheme on real files: the tests put bytes in a temporary folder, read them
 * with colour_slots, and compare the scheme, the notes or the failure that comes back. Lines count
 * by position: 75 values for slots 0 to 74, then the header and the footer, with lines that begin
 * with ";" passed over. One stray line therefore moves all that follow it. A path without a scheme
 * gives the built-in one, while UTF-16 text and errors such as EIO are failures. The last test
 * provokes errors through a hook that it clears after each read.
 */
#include "config/colour_scheme.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <utility>

#include "helpers.h"
#include "platform/os.h"

namespace qorval {
namespace {

std::vector<std::string> values(std::size_t count, const std::string& value) {
  return std::vector<std::string>(count, value);
}

TEST(read_colour_scheme, reads_values_comments_and_the_two_texts) {
  struct row {
    std::string what;
    std::string file;
    // Only the slots listed here are compared, so a row shows its effect in the first few values
    // and says nothing of the rest.
    std::vector<std::int16_t> first_values;  // slots 0 on
    std::string header, footer;
  };
  // Fills slots 0 to 74 exactly, so the next line that is no comment is the header and the one
  // after it the footer.
  std::vector<std::string> seventy_five = values(75, "1");
  // Takes both lists by value, so seventy_five stays as it is for the rows that use it again.
  auto with = [](std::vector<std::string> lines, std::vector<std::string> more) {
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
  };
  using testing::dos_lines;
  // Values are cut to 16 bits: 65535 becomes -1, 70000 becomes 70000 - 65536 = 4464, and
  // 123456789012 leaves 6676. A line without a leading number, an empty one too, still takes a
  // slot, as 0. So does " ;5", since ";" marks a comment only as the first character. In the
  // byte-order mark row, a mark left in place would make the comment a value of 0 and push 44 into
  // slot 1.
  const row rows[] = {
      {"an empty file", "", {0, 0, 0}, "", ""},
      {"75 values, then NONE and NONE", dos_lines(with(seventy_five, {"NONE", "NONE"})), {1, 1, 1}, "NONE", "NONE"},
      {"comments before, between and after the values and between the texts",
       dos_lines(with(with({";first", "44", "; between"}, values(74, "2")), {";x", "HEAD", "; y", "FOOT", "after"})),
       {44, 2, 2},
       "HEAD",
       "FOOT"},
      {"the value forms",
       dos_lines({"37", " \t37", "+37", "37 and words", "037", "- 37", "x37", "-1", "65535", "65536", "70000", " ;5",
                  "", "123456789012"}),
       {37, 37, 37, 37, 37, 0, 0, -1, -1, 0, 4464, 0, 0, 6676},
       "",
       ""},
      {"text where a number belongs moves every later line on",
       dos_lines(with(values(74, "3"), {"HEAD", "FOOT"})),
       {3, 3, 3},
       "FOOT",
       ""},
      {"a footer without a final line feed keeps every character",
       dos_lines(with(seventy_five, {"HEAD"})) + "NONE",
       {1},
       "HEAD",
       "NONE"},
      {"carriage returns inside values, comment marks and texts are dropped",
       dos_lines(with({"4\r4", "\r;x", "3\r\r7"}, values(73, "2"))) + "H\rEAD\r\nNONE\r",
       {44, 37, 2},
       "HEAD",
       "NONE"},
      {"a carriage return before a Ctrl-Z",
       dos_lines(with(seventy_five, {"HEAD"})) + "FOOT\r\x1A\r\nmore\r\n",
       {1},
       "HEAD",
       "FOOT"},
      {"a UTF-8 byte-order mark is no part of a first comment",
       dos_lines(with(with({"\xEF\xBB\xBF; scheme", "44"}, values(74, "2")), {"HEAD", "FOOT"})),
       {44, 2, 2},
       "HEAD",
       "FOOT"},
      {"a long header is kept whole",
       dos_lines(with(seventy_five, {std::string(600, 'h'), "F"})),
       {1},
       std::string(600, 'h'),
       "F"},
  };
  testing::temp_dir dir;
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    // Each row writes the same path again, so no row may depend on what an earlier one left in the
    // file.
    testing::write_file(dir / "scheme", r.file);
    colour_scheme s = read_colour_scheme(dir / "scheme", colour_slots).scheme;
    for (std::size_t i = 0; i < r.first_values.size(); ++i)
      EXPECT_EQ(r.first_values[i], s.colour_table[i]) << "slot " << i;
    EXPECT_EQ(r.header, s.header_line);
    EXPECT_EQ(r.footer, s.footer_line);
  }
  // Text where a number belongs: the header text became slot 74.
  testing::write_file(dir / "scheme", dos_lines(with(values(74, "3"), {"HEAD", "FOOT"})));
  // "HEAD" holds no number and so reads as 0, like "x37" above; the row in the table compares
  // slots 0 to 2 only and cannot show this.
  EXPECT_EQ(0, read_colour_scheme(dir / "scheme", colour_slots).scheme.colour_table[74]);
}

TEST(read_colour_scheme, fails_on_utf16_text_and_notes_where_its_texts_and_last_value_stand) {
  using namespace std::string_literals;
  testing::temp_dir dir;
  // The s suffix keeps the NUL bytes, where a plain literal would end at the first one. The
  // literals are split because "\xFE4" and "\04" would each be read as one longer escape. The
  // first text has the byte-order mark, the second only the NUL bytes.
  for (const std::string& bytes : {"\xFF\xFE"
                                   "4\0"
                                   "4\0\r\0\n\0"s,
                                   "4\0"
                                   "4\0\r\0\n\0"s}) {
    testing::write_file(dir / "scheme", bytes);
    const colour_scheme_reading reading = read_colour_scheme(dir / "scheme", colour_slots);
    EXPECT_TRUE(reading.failure.failed);
    EXPECT_TRUE(reading.failure.utf16_text);
    // The file opens without trouble and its content is what fails, so the failure must not be put
    // down to the opening.
    EXPECT_FALSE(reading.failure.while_opening);
  }
  // 74 values and a comment, then the header text read as the last value, then the footer text
  // read as the header: the file ends before its footer line.
  std::vector<std::string> lines = values(74, "1");
  lines.insert(lines.begin() + 1, "; a comment");
  lines.insert(lines.end(), {"HEAD", "FOOT"});
  testing::write_file(dir / "scheme", testing::dos_lines(lines));
  const colour_scheme_notes notes = read_colour_scheme(dir / "scheme", colour_slots).notes;
  EXPECT_EQ(76u, notes.last_value_line);
  EXPECT_TRUE(notes.last_value_not_number);
  EXPECT_EQ(1u, notes.texts_read);
  EXPECT_EQ(77u, notes.text_lines[0]);
  // Lines are numbered from 1, which leaves 0 to say that the footer was not found.
  EXPECT_EQ(0u, notes.text_lines[1]);
}

// A header or footer that reads like a value line with its comment: a number, white space, then
// ";". Texts an operator could mean, numbers among them, are not noted.
TEST(read_colour_scheme, notes_a_header_or_footer_that_reads_like_a_value_line) {
  struct row {
    std::string header, footer;
    bool header_noted, footer_noted;
  };
  // The near misses each break one part of the pattern: "36 " has no ";", "36;x" no white space
  // before it, "36 x ;" a word between, and "- 36 ;" a space after the sign. A tab counts as white
  // space, as in "0\t;".
  const row rows[] = {
      {"36      ; 74: row 10: colour cyan", "NONE", true, false},
      {"Top posters!", "0\t;", false, true},
      {"  -1 ; x", " +7  ;", true, true},
      {"Top posters!", "NONE", false, false},
      {"36", "2026", false, false},
      {"36 ", "36;x", false, false},
      {"36 x ;", "x36 ;", false, false},
      {"36 :", "- 36 ;", false, false},
      {"2026 Top Ten; enjoy", "", false, false},
  };
  testing::temp_dir dir;
  for (const row& r : rows) {
    SCOPED_TRACE(r.header + " / " + r.footer);
    std::vector<std::string> lines = values(75, "1");
    lines.insert(lines.end(), {r.header, r.footer});
    testing::write_file(dir / "scheme", testing::dos_lines(lines));
    const colour_scheme_reading reading = read_colour_scheme(dir / "scheme", colour_slots);
    EXPECT_EQ(r.header_noted, reading.notes.text_like_value[0]);
    EXPECT_EQ(r.footer_noted, reading.notes.text_like_value[1]);
    EXPECT_EQ(r.header, reading.scheme.header_line);  // used as read
  }
}

TEST(read_colour_scheme, gives_the_built_in_scheme_without_a_file) {
  testing::temp_dir dir;
  std::filesystem::create_directory(dir / "folder");
  const colour_scheme built_in = built_in_colour_scheme();
  const std::int16_t expected_start[] = {47, 1, 37, 0, 30, 0, 30, 1, 37, 0, 30, 1, 37};
  for (std::size_t i = 0; i < std::size(expected_start); ++i) EXPECT_EQ(expected_start[i], built_in.colour_table[i]);
  // Slots 49 to 58; with the 13 slots above and slot 74 below, this samples the start, the middle
  // and the end of the table.
  EXPECT_EQ((std::vector<std::int16_t>{1, 33, 1, 33, 0, 31, 1, 37, 0, 30}),
            std::vector<std::int16_t>(built_in.colour_table.begin() + 49, built_in.colour_table.begin() + 59));
  EXPECT_EQ(30, built_in.colour_table[74]);
  EXPECT_EQ("\x02", built_in.header_line);
  EXPECT_EQ("\x10", built_in.footer_line);
  // A folder is among the paths because it exists and yet holds no scheme; it must end like a
  // missing file and not as a failure.
  for (const std::string& path : {dir / "missing", dir / "folder", std::string("NONE"), std::string()}) {
    SCOPED_TRACE(path);
    colour_scheme s = read_colour_scheme(path, colour_slots).scheme;
    EXPECT_EQ(built_in.colour_table, s.colour_table);
    EXPECT_EQ(built_in.header_line, s.header_line);
    EXPECT_EQ(built_in.footer_line, s.footer_line);
  }
}

// A scheme that exists but cannot be had because the machine fails stops the run; one the path
// itself rules out gives the built-in scheme.
TEST(read_colour_scheme, tells_a_failing_machine_from_a_path_without_a_scheme) {
  struct row {
    os::call failing;
    int error;
    bool failed, while_opening;
  };
  // An error from info_of still counts as opening, one from read does not. EACCES, EPERM and
  // ENOENT speak of the path, so they end in the built-in scheme.
  const row rows[] = {
      {os::call::open_for_reading, EMFILE, true, true},
      {os::call::open_for_reading, ENFILE, true, true},
      {os::call::open_for_reading, ENOMEM, true, true},
      {os::call::open_for_reading, EIO, true, true},
      {os::call::info_of, EIO, true, true},
      {os::call::read, EIO, true, false},
      {os::call::open_for_reading, EACCES, false, false},
      {os::call::open_for_reading, EPERM, false, false},
      {os::call::open_for_reading, ENOENT, false, false},
  };
  testing::temp_dir dir;
  // Slot 0 is 40 here but 47 in the built-in scheme, so the table comparison below would notice if
  // the file had been read after all.
  testing::write_file(dir / "scheme", "40\n1\n");
  for (const row& r : rows) {
    SCOPED_TRACE(os::error_text(r.error) + " from call " + std::to_string(static_cast<int>(r.failing)));
    struct first_of_kind {
      os::call kind;
      int error;
    } plan{r.failing, r.error};
    // The lambda captures nothing, so that it converts to a plain function pointer; its state
    // comes in through the context pointer, and plan must outlive the hook.
    os::set_fault_hook(
        [](const os::seam_call& c, void* context) {
          auto& p = *static_cast<first_of_kind*>(context);
          if (c.what != p.kind) return os::fault{};
          // Hands out the error once and leaves 0 behind, so only the first call of the kind fails
          // and later ones get a fault with error 0.
          return os::fault{.error = std::exchange(p.error, 0)};
        },
        &plan);
    const auto [s, notes, failure] = read_colour_scheme(dir / "scheme", colour_slots);
    // Cleared before the checks and before plan goes out of scope; otherwise the hook would hold a
    // dangling pointer when the next row begins.
    os::set_fault_hook(nullptr, nullptr);
    EXPECT_EQ(r.failed, failure.failed);
    // The details of a failure are compared only where one is expected; in the other rows
    // while_opening is just a filler.
    if (r.failed) {
      EXPECT_EQ(r.while_opening, failure.while_opening);
      EXPECT_EQ(r.error, failure.os_error);
    } else {
      EXPECT_EQ(built_in_colour_scheme().colour_table, s.colour_table);
    }
  }
}

}  // namespace
}  // namespace qorval
