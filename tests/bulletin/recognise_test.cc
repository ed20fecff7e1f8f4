// The bulletin check: every bulletin the writers can write is known for one, whatever its header,
// footer, dates and colours, and no other file is, a callers log least of all.
#include "bulletin/recognise.h"

#include <gtest/gtest.h>

#include "bulletin/ansi_bulletin.h"
#include "bulletin/ascii_bulletin.h"
#include "bulletin/rip_bulletin.h"
#include "helpers.h"

namespace qorval {
namespace {

using testing::crlf;
using testing::read_file;

std::string golden(const std::string& name) { return read_file(std::string(QORVAL_TEST_DATA) + "/" + name); }

// A form's title literal filled as its writer fills it, every number `number`, written CR LF.
std::string title_line(std::string_view literal, std::int64_t number, std::string_view start, std::string_view end) {
  // Gathers one value for each percent sign of the literal, in the order they stand. A doubled
  // percent sign would count as two, so the walk is for literals without one.
  std::vector<format_value> values;
  for (std::size_t at = literal.find('%'); at != std::string_view::npos; at = literal.find('%', at + 1)) {
    // A text conversion chooses by how many values came before it: an even count takes `start`, an
    // odd one `end`. With two text conversions in a row the first sees 0 values and the second 1.
    // Numbers count as well, so a new literal must keep its two dates at places of different
    // parity, the start date at the even one.
    if (conversion_at(literal, at).letter == 's')
      values.emplace_back(values.size() % 2 == 0 ? start : end);
    else
      values.emplace_back(number);
  }
  std::string out;
  append_format(out, literal, values);
  return crlf(out);
}

// Only .ans and .asc, wholly in lower or upper case, are told apart; any other ending counts as
// RIP. A name added to the list below with a new ending would therefore be expected to be a RIP
// bulletin.
std::optional<bulletin_form> form_of_extension(const std::string& name) {
  if (name.ends_with(".ans") || name.ends_with(".ANS")) return bulletin_form::ansi;
  if (name.ends_with(".asc") || name.ends_with(".ASC")) return bulletin_form::ascii;
  return bulletin_form::rip;
}

TEST(recognise_bulletin, knows_every_golden_bulletin_by_its_form) {
  for (const char* name : {"example-TOPTEN.ANS", "example-TOPTEN.ASC", "example-TOPTEN.RIP", "three.ans", "three.asc",
                           "three.rip", "ten.ans", "ten.asc", "ten.rip", "none.ans", "none.asc", "none.rip"}) {
    EXPECT_EQ(form_of_extension(name), recognise_bulletin(golden(name))) << name;
  }
}

TEST(recognise_bulletin, knows_a_title_line_of_any_dates_and_colours) {
  struct row {
    const char* what;
    // Goes into every number conversion of the literal. The RIP form gets its low 16 bits instead
    // of the signed value, so -32768 becomes 32768, written 8000 in hexadecimal.
    std::int64_t number;
    std::string start, end;
  };
  const std::string sixteen_escaped(16, '|');  // eight "|" as the RIP form writes them: "\|" each
  // Dates may be empty and may run to 16 bytes; the next test has one of 17 bytes that must be
  // refused. The two colour rows stand at the ends of a signed 16-bit number.
  const row rows[] = {
      {"the usual dates", 7, "12-01-26", "12-21-26"},
      {"no dates at all", 0, "", ""},
      {"dates that hold the separator", 1, " to ", "to to"},
      {"dates of digits and signs", 37, "-1", "99999999"},
      {"a date the RIP form escaped", 15, sixteen_escaped, "\\!\\|"},
      {"the least colour", -32768, "1-2-26", ""},
      {"the greatest colour", 32767, "\xb3\xb3", "\xff"},
  };
  for (const row& r : rows) {
    for (auto [literal, form] : {std::pair{std::string_view(ansi_title_line), bulletin_form::ansi},
                                 {std::string_view(ascii_title_line), bulletin_form::ascii}}) {
      // The line above puts the title second in the content, while the RIP check below has it
      // first, so both places are covered.
      EXPECT_EQ(form, recognise_bulletin("header\r\n" + title_line(literal, r.number, r.start, r.end))) << r.what;
    }
    // The RIP form writes its colours as 16-bit hexadecimal: -1 is FFFF.
    EXPECT_EQ(bulletin_form::rip,
              recognise_bulletin(title_line(rip_title_line, static_cast<std::uint16_t>(r.number), r.start, r.end)))
        << r.what;
  }
}

TEST(recognise_bulletin, knows_nothing_else_for_a_bulletin) {
  const std::string ascii = title_line(ascii_title_line, 0, "12-01-26", "12-21-26");
  // The number 1 makes the colour setting read "[0;1;", the text the four ANSI colour rows search
  // for.
  const std::string ansi = title_line(ansi_title_line, 1, "12-01-26", "12-21-26");
  // Ten is written 0A, which gives the lower-case row a letter to change. In the last RIP row the
  // digits 10000 are 65536, one more than 16 bits hold.
  const std::string rip_10 = title_line(rip_title_line, 10, "12-01-26", "12-21-26");
  // Changes the first match only, which is why the UTF-8 row calls it twice, once for each side of
  // the frame. If `what` is not found, std::string::replace throws std::out_of_range, so a row
  // cannot go on with an unchanged title. `text` is a copy, and the result is returned by value.
  auto replaced = [](std::string text, std::string_view what, std::string_view by) {
    return text.replace(text.find(what), what.size(), by);
  };
  // The title's text appears twice without being a whole line: first at the start of a line but
  // with the call details after it, then as the addressee of a message, with other text before it.
  const std::string tricky_caller =
      "CALLER # 1\r\n  Top Ten Message Posters From called at 18:07:00 on 12-01-26 using Node 2 at 28800 baud\r\n"
      "     Public msg entered at 18:07 in Conference 1\r\n"
      "CALLER # 2\r\n" +
      replaced(ascii, "\r\n", "") +
      " called at 18:09:00 on 12-01-26 using Node 1 at 28800 baud\r\n"
      "     Non-Public msg entered at 18:09 to " +
      replaced(ascii, "  ", "") + "\r\n";
  struct row {
    const char* what;
    std::string content;
  };
  // Most rows make one small change to a title that is otherwise known, so a failure points to the
  // rule that was loosened. The last row puts the title's first byte at offset
  // bulletin_check_length, just outside the part looked at.
  const row rows[] = {
      {"the example board's callers log", testing::example_file("CALLERS.LOG")},
      {"the example board's configuration", testing::example_file("QORVAL.CFG")},
      {"the example board's colour scheme", testing::example_file("QORVAL.CLR")},
      {"a log of callers named as the title and its line", tricky_caller},
      {"an empty file", ""},
      {"the title line with line feeds alone", replaced(ascii, "\r\n", "\n")},
      {"the title line cut off before its line end", replaced(ascii, "\r\n", "")},
      {"the title line after other text on its line", "> " + ascii},
      {"the title line with a space fewer", replaced(ascii, "           Top", "          Top")},
      {"the title in other letters", replaced(ascii, "Top Ten", "top ten")},
      {"the title line in UTF-8, as an editor saves it",
       replaced(replaced(ascii, "\xb3 \xb3", "\u2502 \u2502"), "\xb3 \xb3", "\u2502 \u2502")},
      {"a date longer than a log gives", replaced(ascii, "12-01-26", "12-01-2026-12-31-")},
      {"a date holding a carriage return", replaced(ascii, "12-01-26", "12-\r01-26")},
      {"a colour with a plus sign", replaced(ansi, "[0;1;", "[0;+1;")},
      {"a colour with a leading zero", replaced(ansi, "[0;1;", "[0;01;")},
      {"a colour past 16 bits", replaced(ansi, "[0;1;", "[0;32768;")},
      {"a colour of minus nought", replaced(ansi, "[0;1;", "[0;-0;")},
      {"a RIP colour in lower case", replaced(rip_10, "74030A", "74030a")},
      {"a RIP colour with a zero too many", replaced(rip_10, "74030A", "740300A")},
      {"a RIP colour past 16 bits", replaced(rip_10, "74030A", "740310000")},
      {"the title line only past the part looked at", std::string(bulletin_check_length, '\n') + ascii},
  };
  for (const row& r : rows) EXPECT_EQ(std::nullopt, recognise_bulletin(r.content)) << r.what;
}

// A long header line above the title is passed over, however long, and the title line counts
// while its line end is within the part looked at.
TEST(recognise_bulletin, finds_a_title_below_a_long_header_and_up_to_the_end_of_the_part_looked_at) {
  const std::string title = title_line(ascii_title_line, 0, "12-01-26", "12-21-26");
  // A header line of `length` bytes with its CR LF, then the title line.
  auto under_header = [&](std::size_t length) { return std::string(length - 2, 'x') + "\r\n" + title; };
  struct row {
    const char* what;
    std::string content;
    std::optional<bulletin_form> form;
  };
  // The title starts at offset `length`, so the content is `length` + title.size() bytes. A header
  // of bulletin_check_length - title.size() bytes makes the line feed the last byte looked at, and
  // one byte more pushes it out, so the title no longer counts. `length` must be at least 2, for
  // the CR LF.
  const row rows[] = {
      {"a header line of 1 KiB less one", under_header(1023), bulletin_form::ascii},
      {"a header line of 1 KiB", under_header(1024), bulletin_form::ascii},
      {"a header line of 1 KiB and one", under_header(1025), bulletin_form::ascii},
      {"the title line ending one byte inside", under_header(bulletin_check_length - 1 - title.size()),
       bulletin_form::ascii},
      {"the title line ending at the last byte looked at", under_header(bulletin_check_length - title.size()),
       bulletin_form::ascii},
      {"the title line ending one byte past", under_header(bulletin_check_length + 1 - title.size()), std::nullopt},
  };
  for (const row& r : rows) EXPECT_EQ(r.form, recognise_bulletin(r.content)) << r.what;
}

}  // namespace
}  // namespace qorval
