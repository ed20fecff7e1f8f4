// expected.h - what the fuzz targets expect of a board, worked out apart from the program: the
// callers log counted by a plain reading of the README's rules, the colour values by the number
// rule, and the plain bulletin's rows read back from its bytes. Written to be obviously right
// rather than fast: each rule is a plain search on a whole line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qorval::expected {

/// A text as a DOS text stream reads it: every carriage return dropped, and the end at the first
/// Ctrl-Z. Its lines are split at line feeds; a last line without one is a line too, even one
/// of carriage returns alone.
inline std::vector<std::string> dos_lines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::string line;
  bool open = false;
  for (char c : bytes) {
    if (c == '\x1a') break;
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
      open = false;
      continue;
    }
    if (c != '\r') line += c;
    open = true;
  }
  if (open) lines.push_back(line);
  return lines;
}

/// One caller's counts, as the table keeps them: 16-bit counts and a 32-bit total, each wrapping.
struct counts {
  std::uint16_t private_count = 0, public_count = 0, netmail_count = 0;
  std::uint32_t total = 0;
};

struct poster {
  std::string name;  // as the log spells it, at most 30 bytes
  counts c;
};

inline bool holds(std::string_view line, std::string_view text) { return line.find(text) != std::string_view::npos; }

/// What one line adds. A net-mail message is also a private or public one, and counts once in
/// the total for each kind of message the line records.
inline void count_line(std::string_view line, counts& c) {
  const unsigned privates =
      holds(line, "Non-Public msg entered at") + holds(line, "Private Message entered in Conference ");
  const unsigned publics =
      holds(line, " Public msg entered at ") + holds(line, "Public Message entered in Conference ");
  const unsigned netmail = holds(line, " - Net-Mail - ");
  c.private_count = static_cast<std::uint16_t>(c.private_count + privates);
  c.public_count = static_cast<std::uint16_t>(c.public_count + publics);
  c.netmail_count = static_cast<std::uint16_t>(c.netmail_count + netmail);
  c.total += privates + publics + netmail;
  if (netmail != 0 && privates != 0) --c.total;
  if (netmail != 0 && publics != 0) --c.total;
}

/// The caller a block's second line names: from its first character that is not a space up to
/// the first " called at ", at most 30 bytes; empty when the line names none.
inline std::string caller_name(std::string_view line) {
  const std::size_t called = line.find(" called at ");
  if (called == std::string_view::npos) return {};
  const std::size_t first = line.find_first_not_of(' ');
  if (first >= called) return {};
  return std::string(line.substr(first, std::min<std::size_t>(called - first, 30)));
}

/// Every caller the log counts, in the order of their first counted block. The first line is
/// the header and counts nothing; a "CALLER #" line starts a block, whose next line names the
/// caller and counts as well; an excluded name, or none, counts nothing up to the next block.
/// `excluded` holds the configuration's excluded names as it keeps them (cut to 31 bytes).
inline std::vector<poster> count_log(std::string_view log, const std::vector<std::string>& excluded) {
  const std::vector<std::string> lines = dos_lines(log);
  std::vector<poster> posters;
  std::optional<std::size_t> counting;
  bool second_line_next = false;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (second_line_next) {
      second_line_next = false;
      const std::string name = caller_name(line);
      bool left_out = name.empty();
      for (const std::string& e : excluded) left_out = left_out || e == name;
      if (left_out) continue;
      std::size_t at = 0;
      while (at < posters.size() && posters[at].name != name) ++at;
      if (at == posters.size()) posters.push_back({name, {}});
      counting = at;
      count_line(line, posters[at].c);
    } else if (holds(line, "CALLER #")) {
      counting.reset();
      second_line_next = true;
    } else if (counting) {
      count_line(line, posters[*counting].c);
    }
  }
  return posters;
}

/// The excluded names of configuration lines 7 to 10, given the text after line 6.
inline std::vector<std::string> excluded_names(std::string_view after_line_6) {
  std::vector<std::string> lines = dos_lines(after_line_6);
  lines.resize(std::min<std::size_t>(lines.size(), 4));
  for (std::string& line : lines) line.resize(std::min<std::size_t>(line.size(), 31));
  return lines;
}

/// A log text as a bulletin shows it: a control byte as "?".
inline std::string shown(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return out;
}

/// One row of the plain bulletin, read back from its 78 bytes.
struct row {
  std::string name_field;  // the 30 columns of the name, padding and all
  counts c;
};

inline std::optional<std::uint64_t> number_in(std::string_view field) {
  const std::size_t first = field.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : field.substr(first)) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  return n;
}

/// A row line of the plain bulletin: "  |_|" (the bars are 0xB3), the name in 30 columns, then
/// each count right-aligned in its box; std::nullopt when the line is not one.
inline std::optional<row> read_row(std::string_view line) {
  constexpr std::string_view bar = "\xB3";
  if (line.size() != 78) return std::nullopt;
  const std::string start = "  " + std::string(bar) + " " + std::string(bar);
  const std::string between = std::string(bar) + std::string(bar);
  if (line.substr(0, 5) != start || line.substr(35, 3) != between + " " || line.substr(43, 3) != " " + between ||
      line.substr(51, 5) != " " + between + "  " || line.substr(61, 3) != " " + between ||
      line.substr(74) != " " + std::string(bar) + " " + std::string(bar))
    return std::nullopt;
  const auto p = number_in(line.substr(38, 5)), u = number_in(line.substr(46, 5)), n = number_in(line.substr(56, 5)),
             t = number_in(line.substr(64, 10));
  if (!p || !u || !n || !t) return std::nullopt;
  return row{std::string(line.substr(5, 30)),
             {static_cast<std::uint16_t>(*p), static_cast<std::uint16_t>(*u), static_cast<std::uint16_t>(*n),
              static_cast<std::uint32_t>(*t)}};
}

/// `name` shown in 30 columns: an odd surplus of spaces goes left.
inline std::string centred_name(std::string_view name) {
  const std::string text = shown(name);
  const std::size_t pad = text.size() < 30 ? 30 - text.size() : 0;
  return std::string(pad - pad / 2, ' ') + text + std::string(pad / 2, ' ');
}

/// Why the rows are not the log's ten busiest posters, or empty when they are: as many rows as
/// posters with messages, up to ten, each a poster's name and counts, busiest first, and every
/// poster busier than the last row shown among them (which of the posters tied at the last row
/// are shown is the ranking's own choice).
inline std::string rows_differ(const std::vector<row>& rows, const std::vector<poster>& posters) {
  std::vector<const poster*> busy;
  for (const poster& p : posters)
    if (p.c.total != 0) busy.push_back(&p);
  if (rows.size() != std::min<std::size_t>(busy.size(), 10)) return "as many rows as posters with messages, up to ten";
  std::vector<bool> used(busy.size(), false);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (r > 0 && rows[r].c.total > rows[r - 1].c.total) return "the rows are ranked by total, busiest first";
    bool found = false;
    for (std::size_t k = 0; k < busy.size() && !found; ++k) {
      const counts& c = busy[k]->c;
      found = !used[k] && centred_name(busy[k]->name) == rows[r].name_field &&
              c.private_count == rows[r].c.private_count && c.public_count == rows[r].c.public_count &&
              c.netmail_count == rows[r].c.netmail_count && c.total == rows[r].c.total;
      if (found) used[k] = true;
    }
    if (!found) return "each row is a poster of the log with its own counts";
  }
  const std::uint32_t last = rows.empty() ? 0 : rows.back().c.total;
  for (std::size_t k = 0; k < busy.size(); ++k)
    if (!used[k] && busy[k]->c.total > last) return "every poster busier than the last row is shown";
  return {};
}

/// The number at the start of a colour scheme's value line: past white space and one sign, its
/// decimal digits, reduced modulo 65536 and read as a signed 16-bit value; 0 without digits.
inline std::int16_t colour_number(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size() && (line[at] == ' ' || (line[at] >= '\t' && line[at] <= '\r'))) ++at;
  bool minus = false;
  if (at < line.size() && (line[at] == '-' || line[at] == '+')) minus = line[at++] == '-';
  std::uint32_t value = 0;
  for (; at < line.size() && line[at] >= '0' && line[at] <= '9'; ++at)
    value = (value * 10 + static_cast<std::uint32_t>(line[at] - '0')) % 65536;
  if (minus) value = (65536 - value) % 65536;
  return static_cast<std::int16_t>(value >= 32768 ? static_cast<std::int32_t>(value) - 65536
                                                  : static_cast<std::int32_t>(value));
}

/// The values a colour scheme's text gives, in slot order (at most 75): the lines that are not
/// comments (";" first) before its header and footer lines, a UTF-8 byte-order mark at its start
/// being no part of the first line.
inline std::vector<std::int16_t> colour_values(std::string_view scheme) {
  std::vector<std::string> lines = dos_lines(scheme);
  if (!lines.empty() && lines[0].starts_with("\xEF\xBB\xBF")) lines[0].erase(0, 3);
  std::vector<std::int16_t> values;
  for (const std::string& line : lines) {
    if (values.size() == 75) break;
    if (!line.starts_with(';')) values.push_back(colour_number(line));
  }
  return values;
}

}  // namespace qorval::expected
