// End to end: the operator's own files are never written over, and the slips a new operator is
// likeliest to make in the configuration stop the run or are told before they cost anything. Each
// case starts from the example board after one run, so every bulletin is one this program wrote.
#include <filesystem>
#include <gtest/gtest.h>
#include <map>

#include "helpers.h"

namespace qorval {
namespace {

using testing::dos_lines;
using testing::example_board;
using testing::example_bulletins;
using testing::example_file;
using testing::file_exists;
using testing::golden_bulletin;
using testing::program_result;
using testing::read_file;
using testing::run_qorval;
using testing::same_bytes;
using testing::write_file;

// Every file under a folder, by its path inside it, with its bytes.
using folder_files = std::map<std::string, std::string>;

std::filesystem::path utf8_path(const std::string& path) { return std::u8string(path.begin(), path.end()); }

folder_files files_in(const std::string& folder) {
  folder_files out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(utf8_path(folder))) {
    const std::u8string relative = entry.path().lexically_relative(utf8_path(folder)).generic_u8string();
    const std::string name(relative.begin(), relative.end());
    out[name] = entry.is_regular_file() ? read_file(folder + "/" + name) : "(folder)";
  }
  return out;
}

// Names the first file that differs, so a failure says which of the board's files was touched.
::testing::AssertionResult same_files(const folder_files& before, const folder_files& after) {
  for (const auto& [name, bytes] : before) {
    auto now = after.find(name);
    if (now == after.end()) return ::testing::AssertionFailure() << name << " is gone";
    if (now->second != bytes) return ::testing::AssertionFailure() << name << " changed";
  }
  for (const auto& [name, bytes] : after)
    if (!before.count(name)) return ::testing::AssertionFailure() << name << " was created";
  return ::testing::AssertionSuccess();
}

// The example board after one run: every bulletin the example board's, status 0.
struct board_after_a_run : example_board {
  board_after_a_run() {
    const program_result first = run_qorval(dir.path, {});
    EXPECT_EQ(0, first.status) << first.output;
    for (const char* name : example_bulletins) EXPECT_TRUE(same_bytes(golden_bulletin(name), read_file(*this / name)));
  }
  void configure(const std::vector<std::string>& lines) const { write_file(*this / "QORVAL.CFG", dos_lines(lines)); }
};

const std::vector<std::string> example_config = {"The Quennel's Retreat BBS", "CALLERS.LOG", "TOPTEN.ANS", "TOPTEN.ASC",
                                                 "TOPTEN.RIP", "QORVAL.CLR", "Sysop Sam"};

bool says(const program_result& r, const std::string& line) { return r.output.find(line + "\n") != std::string::npos; }

std::string refusal(const std::string& role, const std::string& path, int line, const std::string& folder) {
  return "qorval: cannot open " + role + " \"" + path + "\" (configuration line " + std::to_string(line) +
         ", looked for in " + folder + "): it holds something other than a bulletin of this program; empty or "
         "remove it if it is to be replaced";
}

// A callers log whose one caller calls himself by the bulletin's title.
const std::string title_caller_log = dos_lines({
    ">>> This callers log was started at 00:00:01 on 12-01-26",
    "CALLER # 1",
    "  Top Ten Message Posters From called at 10:00:00 on 12-02-26 using Node 1",
    "     Public msg entered at 10:01",
});

TEST(operator_files, an_earlier_bulletin_of_any_board_an_empty_file_and_a_missing_one_are_replaced) {
  board_after_a_run b;
  // Each path holds another form's bulletin of another board, header and dates.
  write_file(b / "TOPTEN.ANS", read_file(std::string(QORVAL_TEST_DATA) + "/ten.rip"));
  write_file(b / "TOPTEN.ASC", read_file(std::string(QORVAL_TEST_DATA) + "/three.ans"));
  write_file(b / "TOPTEN.RIP", read_file(std::string(QORVAL_TEST_DATA) + "/none.asc"));
  EXPECT_EQ(0, run_qorval(b.dir.path, {}).status);
  for (const char* name : example_bulletins) EXPECT_TRUE(same_bytes(golden_bulletin(name), read_file(b / name))) << name;

  write_file(b / "TOPTEN.ANS", "");
  std::filesystem::remove(utf8_path(b / "TOPTEN.ASC"));
  const program_result r = run_qorval(b.dir.path, {});
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("qorval:")) << r.output;
  for (const char* name : example_bulletins) EXPECT_TRUE(same_bytes(golden_bulletin(name), read_file(b / name))) << name;
}

TEST(operator_files, a_log_without_a_caller_block_gives_the_empty_table_and_its_warning) {
  board_after_a_run b;
  write_file(b / "CALLERS.LOG", dos_lines({"Hello", "CALLER 1"}));
  const program_result r = run_qorval(b.dir.path, {});
  EXPECT_EQ(0, r.status);
  EXPECT_NE(std::string::npos, r.output.find("qorval: warning: callers log \"CALLERS.LOG\" (configuration line 2, in " +
                                             b.dir.path + ") holds no caller block"));
  const std::string ascii = read_file(b / "TOPTEN.ASC");
  EXPECT_NE(std::string::npos, ascii.find("Top Ten Message Posters From  to  "));
  EXPECT_EQ(std::string::npos, ascii.find("Ann Lee"));
}

// The order the README and the manual give for equal totals.
TEST(operator_files, equal_totals_stand_in_the_order_the_documentation_gives) {
  struct row {
    std::vector<std::string> callers;  // in the order of their first call
    int messages;                      // each
    std::vector<std::string> shown;
  };
  const row rows[] = {
      {{"Ann", "Bob", "Cy"}, 2, {"Cy", "Bob", "Ann"}},
      {{"Ann", "Bob", "Cy", "Dee", "Eve", "Fay", "Gus", "Hal", "Ivy", "Jo", "Kit", "Len"}, 1,
       {"Dee", "Eve", "Fay", "Ann", "Bob", "Cy", "Jo", "Kit", "Len", "Gus"}},
  };
  for (const row& r : rows) {
    std::vector<std::string> log = {">>> This callers log was started at 00:00:01 on 12-01-26"};
    for (std::size_t i = 0; i < r.callers.size(); ++i) {
      log.push_back("CALLER # " + std::to_string(i + 1));
      log.push_back("  " + r.callers[i] + " called at 10:00:00 on 12-02-26 using Node 1");
      for (int m = 0; m < r.messages; ++m) log.push_back("     Public msg entered at 10:01");
    }
    testing::small_board b({"Board", "CALLERS.LOG", "NONE", "TOPTEN.ASC", "NONE", "NONE"}, dos_lines(log));
    ASSERT_EQ(0, run_qorval(b.dir.path, {}).status);
    const std::string ascii = read_file(b / "TOPTEN.ASC");
    // A row: "  │ │", the name centred in 30 columns, "││" and the counts.
    std::vector<std::string> shown;
    for (std::size_t at = 0, end; (end = ascii.find("\r\n", at)) != std::string::npos; at = end + 2) {
      const std::string line = ascii.substr(at, end - at);
      if (line.size() < 37 || line.compare(2, 3, "\xb3 \xb3") != 0 || line.compare(35, 2, "\xb3\xb3") != 0) continue;
      const std::string cell = line.substr(5, 30);
      const std::size_t first = cell.find_first_not_of(' ');
      if (first == std::string::npos) continue;
      const std::string name = cell.substr(first, cell.find_last_not_of(' ') - first + 1);
      if (name != "User Name") shown.push_back(name);
    }
    EXPECT_EQ(r.shown, shown);
  }
}

// The two slips that lose the board's data today: each now ends with status 1 and every file of
// the board as it was.
TEST(operator_files, DISABLED_a_configuration_with_lines_swapped_or_the_board_name_left_out_changes_nothing) {
  struct row {
    const char* what;
    std::vector<std::string> config;
    std::string refused;
  };
  const row rows[] = {
      {"the callers log and the plain bulletin swapped",
       {"The Quennel's Retreat BBS", "TOPTEN.ASC", "TOPTEN.ANS", "CALLERS.LOG", "TOPTEN.RIP", "QORVAL.CLR"},
       refusal("ASCII bulletin", "CALLERS.LOG", 4, "{dir}")},
      {"the board name left out",
       {"CALLERS.LOG", "TOPTEN.ANS", "TOPTEN.ASC", "TOPTEN.RIP", "QORVAL.CLR", "Sysop Sam"},
       refusal("RIP bulletin", "QORVAL.CLR", 5, "{dir}")},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    board_after_a_run b;
    b.configure(r.config);
    const folder_files before = files_in(b.dir.path);
    const program_result got = run_qorval(b.dir.path, {});
    EXPECT_EQ(1, got.status);
    std::string refused = r.refused;
    refused.replace(refused.find("{dir}"), 5, b.dir.path);
    EXPECT_TRUE(says(got, refused)) << got.output;
    EXPECT_TRUE(same_files(before, files_in(b.dir.path)));
  }
}

TEST(operator_files, DISABLED_a_bulletin_path_naming_anything_but_a_bulletin_is_refused) {
  struct row {
    const char* what;
    std::string content;
  };
  const row rows[] = {
      {"a text file", "Board rules: be kind.\r\n"},
      {"the callers log of a caller named as the title", title_caller_log},
      {"a bulletin saved again with line feeds alone", [] {
         std::string text = golden_bulletin("TOPTEN.ASC");
         std::erase(text, '\r');
         return text;
       }()},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    board_after_a_run b;
    std::vector<std::string> config = example_config;
    config[3] = "OTHER.TXT";
    b.configure(config);
    write_file(b / "OTHER.TXT", r.content);
    const folder_files before = files_in(b.dir.path);
    const program_result got = run_qorval(b.dir.path, {});
    EXPECT_EQ(1, got.status);
    EXPECT_TRUE(says(got, refusal("ASCII bulletin", "OTHER.TXT", 4, b.dir.path))) << got.output;
    EXPECT_NE(std::string::npos, got.output.find("Error Opening OTHER.TXT file for Output ...... Aborting!"));
    EXPECT_TRUE(same_files(before, files_in(b.dir.path)));
  }
}

TEST(operator_files, DISABLED_a_failed_run_removes_the_bulletins_it_created) {
  board_after_a_run b;
  std::vector<std::string> config = example_config;
  config[2] = "NEW.ANS";
  config[3] = "NEW.ASC";
  config[4] = "CALLERS.LOG";  // refused after the two new ones were opened
  b.configure(config);
  const folder_files before = files_in(b.dir.path);
  const program_result got = run_qorval(b.dir.path, {});
  EXPECT_EQ(1, got.status);
  EXPECT_TRUE(says(got, refusal("RIP bulletin", "CALLERS.LOG", 5, b.dir.path))) << got.output;
  EXPECT_TRUE(same_files(before, files_in(b.dir.path)));
}

TEST(operator_files, DISABLED_a_configuration_saved_by_notepad_gives_the_same_bulletins) {
  board_after_a_run b;
  b.age_bulletins();
  write_file(b / "QORVAL.CFG", "\xef\xbb\xbf" + example_file("QORVAL.CFG") + "\x1a");
  write_file(b / "QORVAL.CLR", "\xef\xbb\xbf" + example_file("QORVAL.CLR"));
  const program_result got = run_qorval(b.dir.path, {});
  EXPECT_EQ(0, got.status);
  EXPECT_EQ(std::string::npos, got.output.find("qorval:")) << got.output;
  for (const char* name : example_bulletins) EXPECT_TRUE(same_bytes(golden_bulletin(name), read_file(b / name))) << name;
}

TEST(operator_files, DISABLED_a_utf16_configuration_or_colour_scheme_fails_with_its_reason) {
  using namespace std::string_literals;
  struct row {
    const char* file;
    std::string bytes;
    std::string named;  // the file as the failure line names it
  };
  const row rows[] = {
      {"QORVAL.CFG", "\xff\xfeT\0h\0e\0 \0B\0B\0S\0\r\0\n\0"s, "configuration file \"QORVAL.CFG\""},
      {"QORVAL.CLR", "4\0" "4\0\r\0\n\0"s, "colour scheme \"QORVAL.CLR\" (configuration line 6, in {dir})"},  // no mark
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.file);
    board_after_a_run b;
    write_file(b / r.file, r.bytes);
    const folder_files before = files_in(b.dir.path);
    const program_result got = run_qorval(b.dir.path, {});
    EXPECT_EQ(1, got.status);
    std::string named = r.named;
    if (std::size_t at = named.find("{dir}"); at != std::string::npos) named.replace(at, 5, b.dir.path);
    EXPECT_TRUE(says(got, "qorval: cannot read " + named + ": it is UTF-16 text; save it as plain text in code page 437"))
        << got.output;
    EXPECT_NE(std::string::npos, got.output.find("Error Reading " + std::string(r.file) + " file for Input"));
    EXPECT_TRUE(same_files(before, files_in(b.dir.path)));
  }
}

}  // namespace
}  // namespace qorval
