// The three writers against golden files written from the bulletin formats, and the properties
// that tie the forms together.
#include <gtest/gtest.h>

#include <random>

#include "bulletin/ansi_bulletin.h"
#include "bulletin/ascii_bulletin.h"
#include "bulletin/rip_bulletin.h"
#include "helpers.h"

namespace qorval {
namespace {

using testing::crlf;
using testing::read_file;
using testing::same_bytes;

// The total is set by hand and not summed from the three counts: Ann Lee has 3, 5 and 1 beside a
// total of 8.
struct poster_row {
  std::string name;
  std::uint16_t private_count, public_count, netmail_count;
  std::uint32_t total_count;
};

// A board as the writers see it. The records live here; inputs point into them.
struct board {
  std::vector<poster_record> records;
  std::string bbs_name, start_date, end_date;
  colour_scheme scheme;

  board(std::string name, std::string start, std::string end, const std::vector<poster_row>& rows)
      : bbs_name(std::move(name)),
        start_date(std::move(start)),
        end_date(std::move(end)),
        scheme(built_in_colour_scheme()) {
    for (const poster_row& r : rows) {
      poster_record p;
      // The copy checks no length, so a name must fit name_bytes; the longest in this file has 30
      // characters. name_length, set next, tells where the name ends.
      std::copy(r.name.begin(), r.name.end(), p.name_bytes.begin());
      p.name_length = static_cast<std::uint8_t>(r.name.size());
      p.private_count = r.private_count;
      p.public_count = r.public_count;
      p.netmail_count = r.netmail_count;
      p.total_count = r.total_count;
      records.push_back(p);
    }
  }
  // The result holds pointers into records, so the board must outlive it and records must not grow
  // while it is in use. The colour table is not part of it, which is why the colour writers take
  // the table as a second argument.
  bulletin_inputs inputs() const {
    bulletin_inputs in{{}, bbs_name, start_date, end_date, scheme.header_line, scheme.footer_line};
    for (const poster_record& p : records) {
      // Nothing is sorted here: a row's place is its place in the constructor's list, so boards
      // list their posters from the highest total down. The count serves as index before it is
      // raised, and at most ten posters are given.
      in.rows.rows[in.rows.count] = {&p, in.rows.count};
      ++in.rows.count;
    }
    return in;
  }
};

// Three posters, the built-in scheme; a total past 65535 and a count at 65535.
board three_posters() {
  return board("Quennel's Retreat", "12-01-26", "12-21-26",
               {{"Carol Diaz", 65535, 0, 0, 70000}, {"Ann Lee", 3, 5, 1, 8}, {"Bob", 0, 2, 2, 3}});
}

// Ten posters, a 69-character board name, short dates, header and footer NONE, and colours out
// of every range: -1 in slots 9 and 12, 99 in slot 10, a lone 30 in slot 54.
board ten_posters() {
  board b(std::string(68, 'N') + "!", "1-2-26", "",
          {{std::string(30, 'W'), 1, 2, 3, 4000000000u},
           {"Odd|Name", 9, 9, 9, 900},
           {"Even!Name\\", 0, 0, 0, 800},
           {"x\x1b[2Jy\az\x7f", 1, 1, 1, 70},
           {"E", 0, 1, 0, 60},
           {"Fi", 1, 0, 0, 50},
           {"Gee", 0, 0, 1, 40},
           {"Hank", 2, 0, 0, 30},
           {"Ivy N", 0, 2, 0, 20},
           {"Jo Jo Jo Jo Jo Jo Jo Jo Jo Jo", 0, 0, 2, 10}});
  colour_table_type& c = b.scheme.colour_table;
  c[0] = 44;
  // Four slots a pass, the last pass starting at 45, fill slots 1 to 48 with the pairs 1, 36 and
  // 0, 34 in turn. The eight named values then take slots 49 to 56, and the loop after them 57 to
  // 74.
  for (std::size_t i = 1; i <= 48; i += 4) c[i] = 1, c[i + 1] = 36, c[i + 2] = 0, c[i + 3] = 34;
  const std::int16_t named[] = {1, 33, 1, 37, 1, 32, 1, 37};
  std::copy(std::begin(named), std::end(named), c.begin() + 49);
  for (std::size_t i = 57; i <= 73; i += 2) c[i] = 0, c[i + 1] = 36;
  // These overrides must follow the fills above, which would otherwise write over them. The 5 in
  // slot 53 is neither 0 nor 1, so it is no intensity and leaves the 30 in slot 54 without a
  // partner.
  c[9] = -1, c[10] = 99, c[12] = -1, c[53] = 5, c[54] = 30;
  b.scheme.header_line = "NONE";
  b.scheme.footer_line = "NONE";
  return b;
}

// No poster, an empty board name and dates, an empty header and a footer that is not quite NONE.
board no_posters() {
  board b("", "", "", {});
  b.scheme.colour_table.fill(0);
  b.scheme.header_line = "";
  b.scheme.footer_line = "NONE ";
  return b;
}

// The bytes are compared as read, so the files must hold CR LF line ends, as the writers' output
// does after crlf.
std::string golden(const std::string& name) { return read_file(std::string(QORVAL_TEST_DATA) + "/" + name); }

TEST(bulletins, match_their_golden_files) {
  struct row {
    std::string name;
    board b;
  };
  const row rows[] = {{"three", three_posters()}, {"ten", ten_posters()}, {"none", no_posters()}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // Taken only once the board rests in rows: inputs made from a board that was then copied would
    // still point at the old board's records.
    const bulletin_inputs in = r.b.inputs();
    const std::string ascii = crlf(write_ascii_bulletin(in));
    const std::string ansi = crlf(write_ansi_bulletin(in, r.b.scheme.colour_table));
    const std::string rip = crlf(write_rip_bulletin(in, r.b.scheme.colour_table));
    EXPECT_TRUE(same_bytes(golden(r.name + ".asc"), ascii));
    EXPECT_TRUE(same_bytes(golden(r.name + ".ans"), ansi));
    EXPECT_TRUE(same_bytes(golden(r.name + ".rip"), rip));
  }
}

TEST(bulletins, built_in_scheme_brackets_every_form_with_its_two_bytes) {
  const board b = three_posters();
  const bulletin_inputs in = b.inputs();
  for (const std::string& file :
       {crlf(write_ascii_bulletin(in)), crlf(write_ansi_bulletin(in, b.scheme.colour_table))}) {
    EXPECT_EQ("\x02\r\n", file.substr(0, 3));
    // Nothing follows the footer in these two forms, not even a line end, so its byte is the last
    // of the file.
    EXPECT_EQ('\x10', file.back());
  }
  const std::string rip = crlf(write_rip_bulletin(in, b.scheme.colour_table));
  EXPECT_TRUE(rip.starts_with("\x02\r\n!|1K|*|w000V271610|W00|=00000001|S0107|"));
  // The RIP form adds a closing command after the footer, so here the footer byte is looked for on
  // a line of its own before that command.
  EXPECT_NE(std::string::npos, rip.find("\r\n\x10\r\n!|1K|*|#|#|#"));
  EXPECT_TRUE(rip.ends_with("!|1K|*|#|#|#"));
}

// Every frame line of the colour form, its escapes taken out, is the plain form's line with one
// space before the line end.
std::string without_escapes(const std::string& ansi) {
  std::string out;
  for (std::size_t i = 0; i < ansi.size(); ++i) {
    if (ansi[i] == '\x1b') {
      // Jumps to the m that ends the escape, and the loop's own step then passes it: ESC[0;1mA
      // leaves A.
      i = ansi.find('m', i);
      continue;
    }
    out += ansi[i];
  }
  return out;
}

TEST(bulletins, the_colour_form_is_the_plain_form_coloured) {
  // A fixed seed gives the same fifty boards on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 50; ++round) {
    std::vector<poster_row> rows;
    std::size_t count = random() % 11;
    std::uint32_t total = 4000000000u;
    for (std::size_t i = 0; i < count; ++i) {
      // Dividing by 2, 3 or 4 keeps the totals falling from row to row. Ten divisions by 4 still
      // leave 3814, so they do not run down to nought.
      total = static_cast<std::uint32_t>(total / (2 + random() % 3));
      // Names run from 0 to 30 characters, the empty one included, and use the letters a to j, so
      // they bring in no escape of their own. The casts keep the low 16 bits.
      rows.push_back({std::string(random() % 31, static_cast<char>('a' + i)), static_cast<std::uint16_t>(random()),
                      static_cast<std::uint16_t>(random()), static_cast<std::uint16_t>(random()), total + 1});
    }
    board b(std::string(random() % 70, 'B'), "12-01-26", "12-31-26", rows);
    // Any 16-bit value may stand in a slot, negative ones too, so the escapes vary in length and
    // the text around them must not.
    for (auto& v : b.scheme.colour_table) v = static_cast<std::int16_t>(random());
    const bulletin_inputs in = b.inputs();
    std::string plain = write_ascii_bulletin(in);
    std::string coloured = without_escapes(write_ansi_bulletin(in, b.scheme.colour_table));
    // Header and footer lines are written the same in both.
    std::string expected;
    std::size_t first_frame = plain.find('\n') + 1;
    // The footer has no line end, so the last line feed is the one before it. The frame lines lie
    // between the two offsets, and the search in the loop finds a line feed for each of them.
    std::size_t footer = plain.rfind('\n') + 1;
    expected = plain.substr(0, first_frame);
    for (std::size_t at = first_frame; at < footer;) {
      std::size_t lf = plain.find('\n', at);
      expected += plain.substr(at, lf - at) + " \n";
      at = lf + 1;
    }
    expected += plain.substr(footer);
    ASSERT_TRUE(same_bytes(expected, coloured));
  }
}

TEST(rip_bulletin, places_every_row_position_at_its_y) {
  // RIP writes coordinates in base 36: 2W is 2 * 36 + 32 = 104 and 34 is 112, so rows are 8 apart.
  // The eleventh value is the bottom edge of the tenth row.
  const char* y[] = {"2W", "34", "3C", "3K", "3S", "40", "48", "4G", "4O", "4W", "54"};
  board b = ten_posters();
  // The built-in colours replace the board's own odd ones, since only positions and texts matter
  // here. The text is not passed through crlf, so its lines end in a bare line feed.
  const std::string rip = write_rip_bulletin(b.inputs(), built_in_colour_scheme().colour_table);
  for (std::size_t j = 0; j < 10; ++j) {
    SCOPED_TRACE(j);
    // A button runs from its row's y to the next row's: the first name button is 14, 2W to 78, 34.
    std::string buttons = "|1U14" + std::string(y[j]) + "78" + y[j + 1] + "0000<>";
    EXPECT_NE(std::string::npos, rip.find(buttons));
    EXPECT_NE(std::string::npos, rip.find("|1UF0" + std::string(y[j]) + "GO" + y[j + 1] + "0000<>"));
  }
  EXPECT_NE(std::string::npos,
            rip.find("|1U142W78340000<>" + std::string(30, 'W') +
                     "<>|1U822W9G340000<>1<>|1UAA2WBO340000<>2<>|1UCI2WE6340000<>3<>|1UF02WGO340000<>4000000000<>\n"));
  EXPECT_NE(std::string::npos, rip.find("<>Odd\\|Name<>"));
  EXPECT_NE(std::string::npos, rip.find("<>Even\\!Name\\\\<>"));
  // ESC, BEL and DEL in the name each come out as a question mark, while the printable [2J after
  // the ESC stays.
  EXPECT_NE(std::string::npos, rip.find("<>x?[2Jy?z?<>"));
  EXPECT_NE(std::string::npos, rip.find("<>" + std::string(68, 'N') + "\\!<>"));
}

}  // namespace
}  // namespace qorval
