/*
 * Runs the callers log scanner on bytes held in memory and works out the same answer a second,
 * slower way, so that the two can be compared. Both paths first write the bytes to a file in a
 * temporary directory. scan_bytes then gives the open file to the scanner and draws its progress,
 * while scan_line_by_line reads whole lines and applies the line rules one after another. The
 * model numbers its posters in the order they are first met, which is what lets a test compare the
 * two tables slot by slot.
 */
#include "analysis/scan_helpers.h"

#include <algorithm>

namespace qorval::testing {

std::string second_line(const std::string& name, const std::string& date) {
  return "  " + name + " called at 10:00:00 on " + date + " using Node 1";
}

counts counts_of(const poster_record& p) { return {p.private_count, p.public_count, p.netmail_count, p.total_count}; }
std::ostream& operator<<(std::ostream& os, const counts& c) {
  return os << "{" << c.private_count << ", " << c.public_count << ", " << c.netmail_count << ", " << c.total_count
            << "}";
}

log_file::log_file(const std::string& bytes) {
  write_file(dir / "log", bytes);
  // A fatal assertion cannot be used in a constructor, so a failed open is recorded as a failure
  // and the test goes on.
  EXPECT_EQ(0, os::open_for_reading(dir / "log", fd)) << dir / "log";
}

scan_outcome scan_bytes(const std::string& log, const exclude_list_type& exclude_list, std::size_t capacity,
                        search_form form) {
  const log_file file(log);
  scan_outcome out;
  text_reader in = make_text_reader(file.fd, capacity);
  drawn_progress drawn{out.oc.screen};
  out.result = scan_callers_log(in, exclude_list, out.table, out.dates, drawn.progress(), form);
  drawn.finish(out.result);
  return out;
}

model_outcome scan_line_by_line(const std::string& log, const exclude_list_type& exclude_list) {
  const log_file file(log);
  text_reader in = make_text_reader(file.fd, 7);
  model_outcome m;
  auto next = [&in](std::string& line) {
    read_line_result r = read_line(in);
    line.assign(r.line);
    return r.status == read_status::line;
  };
  std::string line;
  if (next(line)) m.dates.start_date_known = header_start_date(line, m.dates.start_date);
  bool found = false;
  std::size_t slot = 0;
  while (next(line)) {
    if (line.find(marker::caller) != std::string::npos) {
      ++m.caller_blocks;
      found = false;
      // Cleared before the second line is read, so a log that ends on a caller line leaves an
      // empty end date.
      m.dates.end_date.clear();
      if (!next(line)) break;  // no second line: nothing counts
      const second_line_fields fields = read_second_line_fields(line);
      m.dates.end_date = std::string(fields.date);
      if (!m.dates.start_date_known) {
        // Taken before the exclusion test, so an excluded caller's block can also supply a missing
        // start date.
        m.dates.start_date = m.dates.end_date;
        m.dates.start_date_known = true;
      }
      std::string name(fields.name);
      if (is_excluded(name, exclude_list)) {
        for (std::size_t i = 0; i < configured_exclusions; ++i)
          if (exclude_list[i] == name)
            m.matched_exclusions = static_cast<std::uint16_t>(m.matched_exclusions | 1u << i);
        continue;
      }
      slot = m.slots.size();
      for (std::size_t i = 0; i < m.slots.size(); ++i)
        if (name_of(m.slots[i]) == name) {
          slot = i;
          break;
        }
      if (slot == m.slots.size()) {
        poster_record p;
        std::copy(name.begin(), name.end(), p.name_bytes.begin());
        p.name_length = static_cast<std::uint8_t>(name.size());
        m.slots.push_back(p);
      }
      found = true;
    }
    // After a new caller `line` holds the second line, not the caller line, so a message marker on
    // the second line counts too. An index is kept because push_back may move the records.
    if (found) count_messages(line, m.slots[slot]);
  }
  return m;
}

bool is_excluded(std::string_view name, const exclude_list_type& exclude_list) {
  return std::any_of(exclude_list.begin(), exclude_list.end() - 1,
                     [name](const std::string& slot) { return slot == name; });
}

void count_messages(std::string_view line, poster_record& p) {
  auto holds = [line](std::string_view text) { return line.find(text) != std::string_view::npos; };
  const bool netmail = holds(marker::netmail);
  const bool non_public = holds(marker::non_public_msg);
  const bool private_conference = holds(marker::private_conference);
  const bool public_msg = holds(marker::public_msg);
  const bool public_conference = holds(marker::public_conference);
  if (non_public) count_private(p);
  if (private_conference) count_private(p);
  // "Non-Public msg entered at 10:02 - Net-Mail -" adds one to the private count and one to the
  // net-mail count, but one and not two to the total. The correction is made once even when both
  // private markers are on the line.
  if (netmail && (non_public || private_conference)) correct_total(p);
  if (public_msg) count_public(p);
  if (public_conference) count_public(p);
  if (netmail && (public_msg || public_conference)) correct_total(p);
  if (netmail) count_netmail(p);
}

}  // namespace qorval::testing
