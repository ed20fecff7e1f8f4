// End to end: the README's and the manual's examples are the program's: the example board's
// configuration as the README shows it, and the callers log excerpt, which counts as they say.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "helpers.h"

namespace qorval {
namespace {

using testing::crlf;
using testing::dos_lines;
using testing::read_file;
using testing::run_qorval;
using testing::temp_dir;
using testing::write_file;

// The text between `open` and the next `close` after `marker`; empty when any is missing.
std::string block_after(const std::string& text, const std::string& marker, const std::string& open,
                        const std::string& close) {
  std::size_t at = text.find(marker);
  if (at == std::string::npos) return "";
  std::size_t begin = text.find(open, at);
  if (begin == std::string::npos) return "";
  begin += open.size();
  std::size_t end = text.find(close, begin);
  return end == std::string::npos ? "" : text.substr(begin, end - begin);
}

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const std::string& part : parts) out += (out.empty() ? "" : std::string(separator)) + part;
  return out;
}

// A bulletin's lines with the frame glyphs (every byte above 0x7F) as spaces and the spaces
// collapsed; a row reads "Bob Marsh|3|1|2|4".
struct bulletin_text {
  std::string title;
  std::vector<std::string> rows;
};

bulletin_text read_bulletin(const std::string& bytes) {
  bulletin_text out;
  std::istringstream in(bytes);
  for (std::string line; std::getline(in, line);) {
    for (char& c : line)
      if (static_cast<unsigned char>(c) > 0x7F || c == '\r') c = ' ';
    std::vector<std::string> w = words(line);
    if (line.find("Top Ten Message Posters") != std::string::npos) out.title = joined(w, " ");
    const bool row = w.size() >= 5 && std::all_of(w.end() - 4, w.end(), [](const std::string& s) {
                       return s.find_first_not_of("0123456789") == std::string::npos;
                     });
    if (!row) continue;
    std::vector<std::string> name(w.begin(), w.end() - 4);
    std::vector<std::string> cells{joined(name, " ")};
    cells.insert(cells.end(), w.end() - 4, w.end());
    out.rows.push_back(joined(cells, "|"));
  }
  return out;
}

// A block of the manual's examples, after the comment that begins `.\" marker`, with the roff
// hyphens ("\-") made plain.
std::string manual_example(const std::string& marker) {
  std::string text =
      block_after(read_file(std::string(QORVAL_SOURCE_DIR) + "/qorval.1"), ".\\\" " + marker, ".EX\n", ".EE\n");
  for (std::size_t at; (at = text.find("\\-")) != std::string::npos;) text.erase(at, 1);
  return text;
}

std::string readme_text() { return read_file(std::string(QORVAL_SOURCE_DIR) + "/README.md"); }

TEST(documentation, the_readmes_example_configuration_is_the_example_boards) {
  const std::string shown = block_after(readme_text(), "<!-- example configuration", "```text\n", "```\n");
  ASSERT_NE("", shown);
  EXPECT_EQ(testing::example_file("QORVAL.CFG"), crlf(shown));
}

TEST(documentation, the_callers_log_excerpt_counts_as_the_readme_and_the_manual_say) {
  const std::string readme = readme_text();
  const std::string marker = "<!-- callers log excerpt";
  const std::string excerpt = block_after(readme, marker, "```text\n", "```\n");
  ASSERT_NE("", excerpt);

  // What the README says the excerpt gives: the title, then the table after it.
  const std::string after = readme.substr(readme.find(marker) + marker.size() + excerpt.size());
  const std::string title = "Top Ten Message Posters From" + block_after(after, "`Top Ten", "Posters From", "`");
  ASSERT_NE(std::string::npos, after.find("`" + title + "`"));
  std::vector<std::string> stated_rows;
  const std::string table = block_after(after, "| User Name |", "|---|---|---|---|---|\n", "\n\n");
  std::istringstream table_lines(table);
  for (std::string line; std::getline(table_lines, line);) {
    std::vector<std::string> cells;
    std::istringstream cell_text(line.substr(1));
    for (std::string cell; std::getline(cell_text, cell, '|');) cells.push_back(joined(words(cell), " "));
    stated_rows.push_back(joined(cells, "|"));
  }
  ASSERT_EQ(2u, stated_rows.size()) << table;

  for (const std::string& log : {excerpt, crlf(excerpt)}) {  // as written, and with DOS line ends
    temp_dir dir;
    write_file(dir / "CALLERS.LOG", log);
    write_file(dir / "QORVAL.CFG", dos_lines({"Board", "CALLERS.LOG", "NONE", "A.ASC", "NONE", "NONE"}));
    auto r = run_qorval(dir.path, {});
    ASSERT_EQ(0, r.status) << r.output;
    bulletin_text shown = read_bulletin(read_file(dir / "A.ASC"));
    EXPECT_EQ(title, shown.title);
    EXPECT_EQ(stated_rows, shown.rows);
  }

  EXPECT_EQ(excerpt, manual_example("callers log excerpt"));  // the manual shows the same lines
}

#ifndef _WIN32
// A script of the README's, its board's folder made `board`, in a file of its own, run by sh with
// `tools` first on the PATH (where the test puts qorval and any stand-in), standard error and
// output together.
testing::program_result run_readme_script(const std::string& script, const std::string& board,
                                          const std::string& tools) {
  std::string text = script;
  const std::string folder = "/srv/bbs";
  for (std::size_t at; (at = text.find(folder)) != std::string::npos;) text.replace(at, folder.size(), board);
  write_file(tools + "/script.sh", text);
  return testing::run_shell("PATH='" + tools + "':\"$PATH\" sh '" + tools + "/script.sh' 2>&1");
}

// A folder for the scripts' tools, holding the built qorval under its own name.
struct script_tools {
  temp_dir dir;
  script_tools() { std::filesystem::create_symlink(std::filesystem::absolute(QORVAL_BINARY), dir / "qorval"); }
};
#endif

// The README's weekly script, which the manual's EXAMPLES hold too. With `date` telling the same
// second twice, the second run fails and the first one's kept log stays as it was; a run whose
// QORVAL fails still puts the log aside, and its status is QORVAL's.
TEST(documentation, the_weekly_script_never_writes_over_a_kept_log) {
  const std::string script = block_after(readme_text(), "<!-- weekly script", "```sh\n", "```\n");
  ASSERT_NE("", script);
  EXPECT_EQ(script, manual_example("weekly script"));
#ifdef _WIN32
  GTEST_SKIP() << "the README's scripts are POSIX shell scripts";
#else
  testing::example_board b;
  write_file(b / "WEEKLY.CFG", testing::example_file("QORVAL.CFG"));
  const std::string first_week = testing::small_log, second_week = first_week + "CALLER # 2\r\n";
  write_file(b / "CALLERS.LOG", first_week);
  script_tools tools;
  write_file(tools.dir / "date", "#!/bin/sh\ncat \"$(dirname \"$0\")/now\"\n");  // the time the test gives
  std::filesystem::permissions(tools.dir / "date", std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
  const auto week = [&](const std::string& now) {
    write_file(tools.dir / "now", now + "\n");
    return run_readme_script(script, b.dir.path, tools.dir.path);
  };
  const std::string kept = b / "old/CALLERS.2026-12-27-235500";

  auto r = week("2026-12-27-235500");
  ASSERT_EQ(0, r.status) << r.output;
  EXPECT_EQ(first_week, read_file(kept));
  EXPECT_FALSE(testing::file_exists(b / "CALLERS.LOG"));

  write_file(b / "CALLERS.LOG", second_week);
  r = week("2026-12-27-235500");
  EXPECT_EQ(1, r.status) << r.output;
  EXPECT_EQ(first_week, read_file(kept));
  EXPECT_EQ(second_week, read_file(b / "CALLERS.LOG"));

  // QORVAL fails, as the ANSI bulletin's path is a folder; the log goes aside all the same.
  write_file(b / "WEEKLY.CFG", dos_lines({"Board", "CALLERS.LOG", "old", "TOPTEN.ASC", "NONE", "NONE"}));
  r = week("2026-12-27-235501");
  EXPECT_EQ(1, r.status) << r.output;
  EXPECT_EQ(second_week, read_file(b / "old/CALLERS.2026-12-27-235501"));
  EXPECT_EQ(first_week, read_file(kept));
  EXPECT_FALSE(testing::file_exists(b / "CALLERS.LOG"));
#endif
}

// The README's nightly script for a machine without cron mail: a good night leaves its status in
// the log too, and a failing night QORVAL's line before it, each after one date and time.
TEST(documentation, the_nightly_script_logs_every_night_with_its_status) {
  const std::string script = block_after(readme_text(), "<!-- nightly script", "```sh\n", "```\n");
  ASSERT_NE("", script);
#ifdef _WIN32
  GTEST_SKIP() << "the README's scripts are POSIX shell scripts";
#else
  testing::example_board b;
  script_tools tools;
  const auto lines = [&b] { return testing::split_lines(read_file(b / "QORVAL-NIGHTLY.LOG"), "\n"); };
  // The date and time a line begins with, and the space after them; empty when it has none.
  const auto stamp = [](const std::string& line) {
    constexpr std::string_view shape = "dddd-dd-dd dd:dd:dd ";  // d: a digit
    if (line.size() < shape.size()) return std::string();
    for (std::size_t at = 0; at < shape.size(); ++at) {
      const bool digit = line[at] >= '0' && line[at] <= '9';
      if (shape[at] == 'd' ? !digit : line[at] != shape[at]) return std::string();
    }
    return line.substr(0, shape.size());
  };

  auto r = run_readme_script(script, b.dir.path, tools.dir.path);
  ASSERT_EQ(0, r.status) << r.output;
  EXPECT_EQ("", r.output);
  std::vector<std::string> log = lines();
  ASSERT_EQ(1u, log.size());
  EXPECT_NE("", stamp(log[0])) << log[0];
  EXPECT_EQ(stamp(log[0]) + "qorval ended with exit status 0", log[0]);

  std::filesystem::remove(b / "CALLERS.LOG");
  r = run_readme_script(script, b.dir.path, tools.dir.path);
  EXPECT_EQ(1, r.status) << r.output;
  log = lines();
  ASSERT_EQ(3u, log.size());
  const std::string when = stamp(log[1]);
  EXPECT_NE("", when) << log[1];
  EXPECT_EQ(when + testing::with_folder("qorval: cannot open callers log \"CALLERS.LOG\" (configuration line 2, "
                                        "looked for in {dir}): No such file or directory",
                                        b.dir.path),
            log[1]);
  EXPECT_EQ(when + "qorval ended with exit status 1", log[2]);
#endif
}

}  // namespace
}  // namespace qorval
