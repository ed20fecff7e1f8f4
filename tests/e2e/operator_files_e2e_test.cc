// End to end: the operator's own files are never written over, and the slips a new operator is
// likeliest to make in the configuration stop the run or are told before they cost anything. Each
// case starts from the example board after one run, so every bulletin is one this program wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>

#include "helpers.h"
#include "platform/os.h"

#ifndef _WIN32
#include <unistd.h>
#endif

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
using testing::split_lines;
using testing::utf8_path;
using testing::with_folder;
using testing::write_file;

// On Windows, which has no iconv and whose Notepad writes no code page 437, the lines that find
// UTF-16 or UTF-8 text in the operator's files end in this advice.
const bool on_windows = os::running_on() == os::system_family::windows;
// Ends the UTF-16 refusal and the UTF-8 warnings alike when on_windows is true; elsewhere each of
// those tests expects advice of its own.
const std::string notepad_advice =
    "keep the file to plain ASCII letters and save it in Notepad as \"ANSI\" (or type other letters as their "
    "code page 437 bytes), or save it with an editor that writes code page 437";

// Every file under a folder, by its path inside it, with its bytes.
using folder_files = std::map<std::string, std::string>;

// Takes the snapshot that same_files compares. Folders are entries too, so a folder made or
// removed by a run shows up even when it is empty. The walk does not descend into linked folders,
// which is the iterator's default.
folder_files files_in(const std::string& folder) {
  folder_files out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(utf8_path(folder))) {
    // The generic form gives forward slashes on Windows too, so names read the same on both
    // systems. The bytes are then copied one by one, because a std::u8string does not convert to
    // std::string.
    const std::u8string relative = entry.path().lexically_relative(utf8_path(folder)).generic_u8string();
    const std::string name(relative.begin(), relative.end());
    // is_regular_file follows links: a link to a file is recorded with its target's bytes, and a
    // link to nothing gets the "(folder)" mark. If a run creates such a link's target, the link's
    // own entry therefore changes as well.
    out[name] = entry.is_regular_file() ? read_file(folder + "/" + name) : "(folder)";
  }
  return out;
}

// Names the first file that differs, so a failure says which of the board's files was touched.
::testing::AssertionResult same_files(const folder_files& before, const folder_files& after) {
  // Two passes are needed. This one finds what was removed or altered but cannot see a new name,
  // which the second pass over the later snapshot finds.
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
  // EXPECT is used because GoogleTest's ASSERT macros return from the function, which a
  // constructor does not allow. A bad first run is therefore reported, yet the test body still
  // goes on.
  board_after_a_run() {
    const program_result first = run_qorval(dir.path, {});
    EXPECT_EQ(0, first.status) << first.output;
    for (const char* name : example_bulletins) EXPECT_TRUE(same_bytes(golden_bulletin(name), read_file(*this / name)));
  }
  // Replaces the whole configuration. Paths in it are relative to the board's folder, and the
  // lines end in CR LF as a DOS editor would leave them.
  void configure(const std::vector<std::string>& lines) const { write_file(*this / "QORVAL.CFG", dos_lines(lines)); }
};

const std::vector<std::string> example_config = {
    "The Quennel's Retreat BBS", "CALLERS.LOG", "TOPTEN.ANS", "TOPTEN.ASC", "TOPTEN.RIP", "QORVAL.CLR", "Sysop Sam"};

// The added line feed pins the end of the line, so a message with extra words after it does not
// match. The start is not pinned: text before it on the same line would go unnoticed.
bool says(const program_result& r, const std::string& line) { return r.output.find(line + "\n") != std::string::npos; }

// The general refusal, for content the program does not recognise as its own. The folder goes in
// as given, so a table row may pass "{dir}" and have with_folder fill it in once the board exists.
std::string refusal(const std::string& role, const std::string& path, int line, const std::string& folder) {
  return "qorval: cannot open " + role + " \"" + path + "\" (configuration line " + std::to_string(line) +
         ", looked for in " + folder +
         "): it holds something other than a bulletin of this program; empty or "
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
  // Each path holds its form's bulletin of another board, header and dates.
  write_file(b / "TOPTEN.ANS", read_file(std::string(QORVAL_TEST_DATA) + "/ten.ans"));
  // The other boards' files differ from this board's in their header and dates, so the comparison
  // with the golden files below fails if any of the old text is left behind.
  write_file(b / "TOPTEN.ASC", read_file(std::string(QORVAL_TEST_DATA) + "/three.asc"));
  write_file(b / "TOPTEN.RIP", read_file(std::string(QORVAL_TEST_DATA) + "/none.rip"));
  EXPECT_EQ(0, run_qorval(b.dir.path, {}).status);
  for (const char* name : example_bulletins)
    EXPECT_TRUE(same_bytes(golden_bulletin(name), read_file(b / name))) << name;

  // One run now meets three states at once: an empty ANSI bulletin, a missing ASCII one, and the
  // RIP bulletin left by the run before.
  write_file(b / "TOPTEN.ANS", "");
  std::filesystem::remove(utf8_path(b / "TOPTEN.ASC"));
  const program_result r = run_qorval(b.dir.path, {});
  EXPECT_EQ(0, r.status) << r.output;
  // The program's own messages begin with "qorval:", so this asks for silence: replacing an empty
  // or missing bulletin is ordinary and deserves no warning.
  EXPECT_EQ(std::string::npos, r.output.find("qorval:")) << r.output;
  for (const char* name : example_bulletins)
    EXPECT_TRUE(same_bytes(golden_bulletin(name), read_file(b / name))) << name;
}

TEST(operator_files, a_log_without_a_caller_block_gives_the_empty_table_and_its_warning) {
  board_after_a_run b;
  // "CALLER 1" is a near miss, since the caller blocks elsewhere in these tests are headed "CALLER
  // # 1". It must not count as the start of one.
  write_file(b / "CALLERS.LOG", dos_lines({"Hello", "CALLER 1"}));
  const program_result r = run_qorval(b.dir.path, {});
  EXPECT_EQ(0, r.status);
  // No line feed is looked for after "holds no caller block", so this test leaves open whatever
  // the warning says after those words.
  EXPECT_NE(std::string::npos, r.output.find("qorval: warning: callers log \"CALLERS.LOG\" (configuration line 2, in " +
                                             b.dir.path + ") holds no caller block"));
  const std::string ascii = read_file(b / "TOPTEN.ASC");
  // With no caller there are no dates for the title. Both stay empty, which leaves two spaces
  // after "From" and two after "to".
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
  // Three callers with two messages each come out in reverse order of first call. With twelve
  // callers at one message each the table keeps ten, leaving out Hal and Ivy, and the order is
  // neither forward nor reversed. The expected names are therefore written out in full and not
  // computed.
  const row rows[] = {
      {{"Ann", "Bob", "Cy"}, 2, {"Cy", "Bob", "Ann"}},
      {{"Ann", "Bob", "Cy", "Dee", "Eve", "Fay", "Gus", "Hal", "Ivy", "Jo", "Kit", "Len"},
       1,
       {"Dee", "Eve", "Fay", "Ann", "Bob", "Cy", "Jo", "Kit", "Len", "Gus"}},
  };
  for (const row& r : rows) {
    // The log is built from the row: one start line, then a block for each caller in the order of
    // first call, which is the order the tie depends on.
    std::vector<std::string> log = {">>> This callers log was started at 00:00:01 on 12-01-26"};
    for (std::size_t i = 0; i < r.callers.size(); ++i) {
      log.push_back("CALLER # " + std::to_string(i + 1));
      log.push_back("  " + r.callers[i] + " called at 10:00:00 on 12-02-26 using Node 1");
      // Every caller in a row gets the same number of message lines, so the totals are equal and
      // nothing but the tie order decides the table.
      for (int m = 0; m < r.messages; ++m) log.push_back("     Public msg entered at 10:01");
    }
    // NONE stands on the ANSI, RIP and colour scheme lines, so the plain bulletin is the one to
    // read back.
    testing::small_board b({"Board", "CALLERS.LOG", "NONE", "TOPTEN.ASC", "NONE", "NONE"}, dos_lines(log));
    // ASSERT, because after a failed run there may be no bulletin to take apart below.
    ASSERT_EQ(0, run_qorval(b.dir.path, {}).status);
    const std::string ascii = read_file(b / "TOPTEN.ASC");
    // A row: "  │ │", the name centred in 30 columns, "││" and the counts.
    std::vector<std::string> shown;
    // Walks the lines by their CR LF, stepping over its two bytes each time. Text after the last
    // CR LF would not be looked at.
    for (std::size_t at = 0, end; (end = ascii.find("\r\n", at)) != std::string::npos; at = end + 2) {
      const std::string line = ascii.substr(at, end - at);
      // Code page 437 uses one byte for a character, so byte offsets are columns: the left frame
      // at 2 to 4, the name at 5 to 34, the double bar at 35 and 36, hence 37 bytes at least. The
      // length test must come first, because compare throws when its start lies beyond the end of
      // the string.
      if (line.size() < 37 || line.compare(2, 3, "\xb3 \xb3") != 0 || line.compare(35, 2, "\xb3\xb3") != 0) continue;
      const std::string cell = line.substr(5, 30);
      const std::size_t first = cell.find_first_not_of(' ');
      // A row of spaces is a place in the table that no caller fills. Without this skip, the
      // length worked out below would come from two npos values.
      if (first == std::string::npos) continue;
      // Removes the centring on both sides. If "Ann" starts at column 13 of the cell, its last
      // letter is at 15, and 15 - 13 + 1 gives the three letters.
      const std::string name = cell.substr(first, cell.find_last_not_of(' ') - first + 1);
      // The heading row has the same frame as the name rows, so it can be told apart by its text
      // alone.
      if (name != "User Name") shown.push_back(name);
    }
    EXPECT_EQ(r.shown, shown);
  }
}

// Like refusal, but for a refusal with a particular reason. It leaves "{dir}" in the text, because
// the tables are built before any board has a folder; with_folder must be applied before the line
// is compared.
std::string refused(const std::string& what, const std::string& path, int line, const std::string& reason) {
  return "qorval: cannot open " + what + " \"" + path + "\" (configuration line " + std::to_string(line) +
         ", looked for in {dir}): " + reason;
}
const std::string not_a_log =
    "it is a bulletin of this program, not a callers log: is a configuration line missing or out of place?";

// The check and then the run on the board: each ends with status 1 and says `refused`, neither
// changes a file, and both show the same screen and lines, the check's own line last.
void check_and_run_refuse(const example_board& b, const std::string& refused) {
  // Taken once, before the check, and compared after both rounds. The run is thus also held to the
  // state before the check, and a file left by the check cannot pass as having been there already.
  const folder_files before = files_in(b.dir.path);
  std::string outputs[2];  // the check's, then the run's
  // The first element spells out its type so that the list's type can be deduced; the bare {}
  // after it is the empty argument list, which means a real run.
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--check"}, {}}) {
    SCOPED_TRACE(arguments.empty() ? "run" : "check");
    const program_result got = run_qorval(b.dir.path, arguments);
    EXPECT_EQ(1, got.status);
    EXPECT_TRUE(says(got, refused)) << got.output;
    EXPECT_TRUE(same_files(before, files_in(b.dir.path)));
    // The bool serves as the index: false, with "--check" given, stores at 0, and true, the run,
    // stores at 1.
    outputs[arguments.empty()] = got.output;
  }
  // Compares the whole output and not just the refusal, so a warning or screen line that one of
  // the two shows and the other does not fails here.
  EXPECT_EQ(outputs[1] + "qorval: check: nothing written; a run would fail as above and replace nothing\n", outputs[0]);
}

// The slips that replace the wrong file today, or lose the board's calls: each ends with status
// 1 and every file of the board as it was, and a check says so the same way.
TEST(operator_files, a_configuration_with_lines_swapped_or_left_out_changes_nothing_and_the_check_says_so) {
  const std::string name = "The Quennel's Retreat BBS";
  struct row {
    const char* what;
    std::vector<std::string> config;
    // Still holds "{dir}", which is filled in for each board in the loop at the end.
    std::string refused;
    // Further changes to the board, made after its configuration is written; null when the
    // configuration alone is the slip.
    std::function<void(const board_after_a_run&)> make = nullptr;
    bool links = false;  // the board has a symbolic link, which Windows gives only to some
  };
  // Cuts the complete title line, with its padding and dates, out of the golden ASCII bulletin:
  // from just after the CR LF before the title to the CR LF that ends it. This relies on at least
  // one line standing above the title. The result is planted in a real callers log below.
  const auto ascii_title = [] {
    const std::string ascii = golden_bulletin("TOPTEN.ASC");
    const std::size_t title = ascii.find("Top Ten Message Posters");
    const std::size_t start = ascii.rfind("\r\n", title) + 2;
    return ascii.substr(start, ascii.find("\r\n", title) - start);
  }();
  const row rows[] = {
      {"the callers log and the plain bulletin swapped",
       {name, "TOPTEN.ASC", "TOPTEN.ANS", "CALLERS.LOG", "TOPTEN.RIP", "QORVAL.CLR"},
       refused("callers log", "TOPTEN.ASC", 2, not_a_log)},
      {"the callers log and the plain bulletin swapped on the night the log was moved away",
       {name, "TOPTEN.ASC", "TOPTEN.ANS", "CALLERS.LOG", "TOPTEN.RIP", "QORVAL.CLR"},
       refused("callers log", "TOPTEN.ASC", 2, not_a_log),
       [](const board_after_a_run& b) { std::filesystem::remove(utf8_path(b / "CALLERS.LOG")); }},
      {"the board name left out",
       {"CALLERS.LOG", "TOPTEN.ANS", "TOPTEN.ASC", "TOPTEN.RIP", "QORVAL.CLR", "Sysop Sam"},
       refused("callers log", "TOPTEN.ANS", 2, not_a_log)},
      {"the board name left out, the colour scheme NONE",
       {"CALLERS.LOG", "TOPTEN.ANS", "TOPTEN.ASC", "TOPTEN.RIP", "NONE", "Sysop Sam"},
       refused("callers log", "TOPTEN.ANS", 2, not_a_log)},
      {"the ANSI and the plain bulletin swapped",
       {name, "CALLERS.LOG", "TOPTEN.ASC", "TOPTEN.ANS", "TOPTEN.RIP", "QORVAL.CLR"},
       refused("ANSI bulletin", "TOPTEN.ASC", 3,
               "it holds an ASCII bulletin, and configuration line 3 is the ANSI bulletin's: are lines 3 and 4 "
               "swapped?")},
      {"the ANSI and the RIP bulletin swapped",
       {name, "CALLERS.LOG", "TOPTEN.RIP", "TOPTEN.ASC", "TOPTEN.ANS", "QORVAL.CLR"},
       refused("ANSI bulletin", "TOPTEN.RIP", 3,
               "it holds a RIP bulletin, and configuration line 3 is the ANSI bulletin's: are lines 3 and 5 "
               "swapped?")},
      {"the plain and the RIP bulletin swapped",
       {name, "CALLERS.LOG", "TOPTEN.ANS", "TOPTEN.RIP", "TOPTEN.ASC", "QORVAL.CLR"},
       refused("ASCII bulletin", "TOPTEN.RIP", 4,
               "it holds a RIP bulletin, and configuration line 4 is the ASCII bulletin's: are lines 4 and 5 "
               "swapped?")},
      {"the colour scheme's path names a bulletin not made yet",
       {name, "CALLERS.LOG", "NEW.ANS", "TOPTEN.ASC", "TOPTEN.RIP", "NEW.ANS"},
       refused("ANSI bulletin", "NEW.ANS", 3, "it is the colour scheme, configuration line 6")},
      {"a callers log with a title line in it named as a bulletin",
       {name, "CALLERS.LOG", "TOPTEN.ANS", "NAMES.LOG", "TOPTEN.RIP", "QORVAL.CLR"},
       refused("ASCII bulletin", "NAMES.LOG", 4, "it is a callers log"),
       [ascii_title](const board_after_a_run& b) {
         // A genuine log that happens to contain a bulletin's exact title line. The title by
         // itself must not make the file pass as a bulletin, or the run would replace the log.
         write_file(b / "NAMES.LOG", dos_lines({">>> This callers log was started at 00:00:01 on 12-01-26",
                                                "CALLER # 1", "  Ann Lee called at 10:00:00 on 12-02-26 using Node 1",
                                                ascii_title, "     Public msg entered at 10:01"}));
       }},
      {"one missing bulletin named twice",
       {name, "CALLERS.LOG", "T.NEW", "./T.NEW", "TOPTEN.RIP", "QORVAL.CLR"},
       refused("ASCII bulletin", "./T.NEW", 4, "it is the ANSI bulletin, configuration line 3")},
      {"one missing bulletin named through a folder and back",
       {name, "CALLERS.LOG", "TOPTEN.ANS", "T.NEW", "sub/../T.NEW", "QORVAL.CLR"},
       refused("RIP bulletin", "sub/../T.NEW", 5, "it is the ASCII bulletin, configuration line 4"),
       [](const board_after_a_run& b) { std::filesystem::create_directory(utf8_path(b / "sub")); }},
      {"one missing bulletin named with a doubled slash",
       {name, "CALLERS.LOG", "out/T.NEW", "TOPTEN.ASC", "out//T.NEW", "QORVAL.CLR"},
       refused("RIP bulletin", "out//T.NEW", 5, "it is the ANSI bulletin, configuration line 3"),
       [](const board_after_a_run& b) { std::filesystem::create_directory(utf8_path(b / "out")); }},
      {"one missing bulletin named through a link",
       {name, "CALLERS.LOG", "T.NEW", "LINK.NEW", "TOPTEN.RIP", "QORVAL.CLR"},
       refused("ASCII bulletin", "LINK.NEW", 4, "it is the ANSI bulletin, configuration line 3"),
       [](const board_after_a_run& b) { std::filesystem::create_symlink("T.NEW", utf8_path(b / "LINK.NEW")); },
       true},
      {"a link into a missing folder",
       {name, "CALLERS.LOG", "TOPTEN.ANS", "TOPTEN.ASC", "LINK.RIP", "QORVAL.CLR"},
       refused("RIP bulletin", "LINK.RIP", 5, "No such file or directory"),
       [](const board_after_a_run& b) { std::filesystem::create_symlink("gone/T.RIP", utf8_path(b / "LINK.RIP")); },
       true},
      {"a link to a file not made yet, and a later bulletin refused",
       {name, "CALLERS.LOG", "LINK.ANS", "NOTES.TXT", "TOPTEN.RIP", "QORVAL.CLR"},
       refusal("ASCII bulletin", "NOTES.TXT", 4, "{dir}"),
       [](const board_after_a_run& b) {
         std::filesystem::create_symlink("NEW.ANS", utf8_path(b / "LINK.ANS"));
         write_file(b / "NOTES.TXT", "Board rules: be kind.\r\n");
       },
       true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
#ifdef _WIN32
    // Skipped before the board is made, since creating the link could itself fail for a Windows
    // user without that right.
    if (r.links) continue;
#endif
    board_after_a_run b;
    b.configure(r.config);
    // Comes after configure and before the snapshot inside check_and_run_refuse, so files and
    // links made here count as the operator's own and must survive.
    if (r.make) r.make(b);
    check_and_run_refuse(b, with_folder(r.refused, b.dir.path));
  }
}

// One bulletin named again on the next line, by another path to the same file: the check and the
// run refuse it alike, as the bulletin of the line before.
TEST(operator_files, one_bulletin_named_by_two_paths_is_refused_alike_by_the_check_and_the_run) {
  // How the second name comes about. With as_written nothing is created, because the path itself
  // leads to the same file.
  enum class naming { as_written, hard_link, symbolic_link };
  struct row {
    const char* what;
    std::string ascii_path;  // another name of TOPTEN.ANS
    naming made;
  };
  const row rows[] = {
      {"from the current folder", "./TOPTEN.ANS", naming::as_written},
      {"through a hard link", "HARD.ANS", naming::hard_link},
      {"through a symbolic link", "LINK.ANS", naming::symbolic_link},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
#ifdef _WIN32
    if (r.made != naming::as_written) continue;  // links are given only to some Windows users
#endif
    example_board b;  // each bulletin holding yesterday's text
    std::vector<std::string> config = example_config;
    config[3] = r.ascii_path;
    write_file(b / "QORVAL.CFG", dos_lines(config));
    // A hard link is the hardest of the three to notice: tidying the path or following links
    // cannot show that HARD.ANS and TOPTEN.ANS are one file, so the files themselves have to be
    // compared.
    if (r.made == naming::hard_link)
      std::filesystem::create_hard_link(utf8_path(b / "TOPTEN.ANS"), utf8_path(b / r.ascii_path));
    // The target is relative and is resolved from the link's own folder, so it points at this
    // board's bulletin wherever the board lies.
    if (r.made == naming::symbolic_link) std::filesystem::create_symlink("TOPTEN.ANS", utf8_path(b / r.ascii_path));
    check_and_run_refuse(b, "qorval: cannot open ASCII bulletin \"" + r.ascii_path +
                                "\" (configuration line 4, looked for in " + b.dir.path +
                                "): it is the ANSI bulletin, configuration line 3");
  }
}

#ifndef _WIN32
// A bulletin directly under the root folder, which this user may not write: the check and the
// run refuse it alike, the path named as written, with no folder it was looked for in.
TEST(operator_files, a_bulletin_in_the_root_folder_is_judged_by_the_check_as_the_run_takes_it) {
  // The process number keeps the name from clashing with an existing file or with another test
  // process at the same time. A file already there could be refused for its content instead of for
  // the folder.
  const std::string path = "/QORVAL-TEST-" + std::to_string(::getpid()) + ".ANS";
  // Where the root folder is writable, as it usually is for the superuser, the run would succeed
  // and leave a file outside the test's folder, so the test must stop before running anything.
  if (::access("/", W_OK) == 0) GTEST_SKIP() << "this user may write the root folder: the run would make " << path;
  example_board b;
  std::vector<std::string> config = example_config;
  config[2] = path;
  write_file(b / "QORVAL.CFG", dos_lines(config));
  // The reason comes from the same system error text the program is expected to show, so the
  // wording does not depend on the platform.
  check_and_run_refuse(
      b, "qorval: cannot open ANSI bulletin \"" + path + "\" (configuration line 3): " + os::error_text(EACCES));
}
#endif

TEST(operator_files, a_bulletin_path_naming_anything_but_a_bulletin_is_refused) {
  struct row {
    const char* what;
    std::string content;
    // Rows that leave this empty expect the general wording of refusal; the others expect their
    // own reason through refused.
    std::string reason = {};  // the refusal of something other than a bulletin, when empty
  };
  const row rows[] = {
      {"a text file", "Board rules: be kind.\r\n"},
      {"the callers log of a caller named as the title", title_caller_log, "it is a callers log"},
      {"a bulletin saved again with line feeds alone",
       [] {
         std::string text = golden_bulletin("TOPTEN.ASC");
         // Takes out every carriage return and leaves the rest of the golden bulletin untouched,
         // so the line ends are the single difference that makes the program disown the file.
         std::erase(text, '\r');
         return text;
       }()},
      {"another form's bulletin", golden_bulletin("TOPTEN.ANS"),
       "it holds an ANSI bulletin, and configuration line 4 is the ASCII bulletin's: are lines 3 and 4 swapped?"},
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
    // The two helpers treat the folder differently: refusal already has the real path, while
    // refused still has "{dir}". Passing both through with_folder below is harmless, as it finds
    // nothing to fill in for the first.
    const std::string expected = r.reason.empty() ? refusal("ASCII bulletin", "OTHER.TXT", 4, b.dir.path)
                                                  : refused("ASCII bulletin", "OTHER.TXT", 4, r.reason);
    EXPECT_TRUE(says(got, with_folder(expected, b.dir.path))) << got.output;
    // The screen must show its own abort message besides the "qorval:" line, with the path as the
    // configuration writes it.
    EXPECT_NE(std::string::npos, got.output.find("Error Opening OTHER.TXT file for Output ...... Aborting!"));
    EXPECT_TRUE(same_files(before, files_in(b.dir.path)));
  }
}

TEST(operator_files, a_failed_run_removes_the_bulletins_it_created) {
  board_after_a_run b;
  std::vector<std::string> config = example_config;
  config[2] = "NEW.ANS";
  config[3] = "NEW.ASC";
  config[4] = "NOTES.TXT";  // refused after the two new ones were opened
  b.configure(config);
  write_file(b / "NOTES.TXT", "Board rules: be kind.\r\n");
  // Holds NOTES.TXT but neither new bulletin, so if the failed run leaves one behind, same_files
  // reports that it was created.
  const folder_files before = files_in(b.dir.path);
  const program_result got = run_qorval(b.dir.path, {});
  EXPECT_EQ(1, got.status);
  EXPECT_TRUE(says(got, refusal("RIP bulletin", "NOTES.TXT", 5, b.dir.path))) << got.output;
  EXPECT_TRUE(same_files(before, files_in(b.dir.path)));
}

TEST(operator_files, a_configuration_saved_by_notepad_gives_the_same_bulletins) {
  board_after_a_run b;
  // The first run already left the golden bytes in place. Without this change the comparison at
  // the end would pass even if the second run wrote nothing.
  b.age_bulletins();
  write_file(b / "QORVAL.CFG", "\xef\xbb\xbf" + example_file("QORVAL.CFG") + "\x1a");
  write_file(b / "QORVAL.CLR", "\xef\xbb\xbf" + example_file("QORVAL.CLR"));
  const program_result got = run_qorval(b.dir.path, {});
  EXPECT_EQ(0, got.status);
  EXPECT_EQ(std::string::npos, got.output.find("qorval:")) << got.output;
  for (const char* name : example_bulletins)
    EXPECT_TRUE(same_bytes(golden_bulletin(name), read_file(b / name))) << name;
}

TEST(operator_files, a_utf16_configuration_or_colour_scheme_fails_with_its_reason) {
  using namespace std::string_literals;
  struct row {
    const char* file;
    std::string bytes;
    std::string named;  // the file as the failure line names it
  };
  // The s suffix keeps the zero bytes, where a plain literal would end at the first. The first row
  // starts with the little-endian byte order mark; the second has none and must be recognised by
  // its zero bytes. Its literal is split after "4\0" because a digit straight after \0 would be
  // read as part of the octal escape.
  const row rows[] = {
      {"QORVAL.CFG", "\xff\xfeT\0h\0e\0 \0B\0B\0S\0\r\0\n\0"s, "configuration file \"QORVAL.CFG\" (in {dir})"},
      {"QORVAL.CLR",
       "4\0"
       "4\0\r\0\n\0"s,
       "colour scheme \"QORVAL.CLR\" (configuration line 6, in {dir})"},  // no mark
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.file);
    board_after_a_run b;
    write_file(b / r.file, r.bytes);
    // Taken after the UTF-16 file is written, so that file is part of what must stay unchanged,
    // along with the bulletins of the first run.
    const folder_files before = files_in(b.dir.path);
    const program_result got = run_qorval(b.dir.path, {});
    EXPECT_EQ(1, got.status);
    const std::string named = with_folder(r.named, b.dir.path);
    EXPECT_TRUE(says(got, "qorval: cannot read " + named + ": it is UTF-16 text; " +
                              (on_windows ? notepad_advice : "save it as plain text in code page 437")))
        << got.output;
    // The screen names the file alone; the role, the configuration line and the folder appear in
    // the "qorval:" line.
    EXPECT_NE(std::string::npos, got.output.find("Error Reading " + std::string(r.file) + " file for Input"));
    EXPECT_TRUE(same_files(before, files_in(b.dir.path)));
  }
}

// A slip in the configuration or the colour scheme, the warning (or failure) line it gives, and
// the same board without it, which gives no line at all.
struct slip {
  const char* what;
  // Edits the two files' lines in memory before they are written to the board. Index i is line i +
  // 1 in both.
  std::function<void(std::vector<std::string>& config, std::vector<std::string>& scheme)> make;
  std::string line;  // "{dir}" stands for the board's folder
  // A negative value skips the status check, for a slip whose outcome depends on which file names
  // the system allows; the warning itself is still required.
  int status = 0;    // -1: the system's affair
};

TEST(operator_files, each_slip_in_the_operators_files_is_told_with_its_line) {
  const std::string iconv = on_windows ? notepad_advice : "convert the file with iconv -f UTF-8 -t CP437";
  // The UTF-8 rows show what code page 437 makes of the bytes. The accented e in the board name is
  // C3 A9, two characters there: a box-drawing piece and a reversed not sign. The expected line
  // holds those two in UTF-8. The footer row takes its line number from the length of the example
  // scheme, because it replaces the last line.
  const slip slips[] = {
      {"a tab after a bulletin path", [](auto& c, auto&) { c[2] += "\t"; },
       "qorval: warning: configuration line 3 is \"TOPTEN.ANS\\x09\", which ends in white space: the path is taken "
       "as written",
       -1},  // POSIX makes a file of that name; Windows allows no tab in a name
      {"a space before a bulletin path", [](auto& c, auto&) { c[3] = " " + c[3]; },
       "qorval: warning: configuration line 4 is \" TOPTEN.ASC\", which begins with white space: the path is taken "
       "as written"},
      {"a board name typed in UTF-8", [](auto& c, auto&) { c[0] = "Caf\xc3\xa9 BBS"; },
       "qorval: warning: configuration line 1 holds UTF-8 text, \"Caf\xc3\xa9 BBS\", which the bulletins (code page "
       "437) show as \"Caf\xe2\x94\x9c\xe2\x8c\x90 BBS\": " +
           iconv},
      {"an excluded name typed in UTF-8", [](auto& c, auto&) { c[6] = "Zo\xc3\xab"; },
       "qorval: warning: configuration line 7 holds UTF-8 text, \"Zo\xc3\xab\", which the bulletins (code page 437) "
       "show as \"Zo\xe2\x94\x9c\xc2\xbd\": " +
           iconv},
      {"a footer line typed in UTF-8", [](auto&, auto& s) { s.back() = "  Merci, \xc3\xa0 bient\xc3\xb4t !"; },
       "qorval: warning: colour scheme \"QORVAL.CLR\" line " +
           std::to_string(split_lines(example_file("QORVAL.CLR"), "\r\n").size()) +
           " holds UTF-8 text, \"  Merci, \xc3\xa0 bient\xc3\xb4t !\", which the bulletins (code page 437) show as "
           "\"  Merci, \xe2\x94\x9c\xc3\xa1 bient\xe2\x94\x9c\xe2\x94\xa4t !\": " +
           iconv},
      {"a configuration named like an option", [](auto&, auto&) {},
       "qorval: cannot open configuration file \"-c\" (looked for in {dir}): No such file or directory; qorval --help "
       "shows the usage",
       1},
  };
  for (const slip& s : slips) {
    SCOPED_TRACE(s.what);
    // Fresh copies for each row, so one slip cannot carry over into the next.
    std::vector<std::string> config = example_config, scheme = split_lines(example_file("QORVAL.CLR"), "\r\n");
    s.make(config, scheme);
    board_after_a_run b;
    b.configure(config);
    write_file(b / "QORVAL.CLR", dos_lines(scheme));
    // make can change the two files but not the arguments, so the row about "-c" is recognised by
    // its expected line. That name is then passed as the configuration file.
    const bool option = s.line.find("\"-c\"") != std::string::npos;
    const program_result got =
        run_qorval(b.dir.path, option ? std::vector<std::string>{"-c"} : std::vector<std::string>{});
    if (s.status >= 0) {
      EXPECT_EQ(s.status, got.status);
    }
    EXPECT_TRUE(says(got, with_folder(s.line, b.dir.path))) << got.output;
  }
  // The example board, which makes none of these slips, has nothing to say.
  board_after_a_run b;
  EXPECT_EQ(std::string::npos, run_qorval(b.dir.path, {}).output.find("qorval:"));
}

TEST(operator_files, a_colour_scheme_with_a_value_line_left_out_says_one_is_probably_missing) {
  std::vector<std::string> scheme = split_lines(example_file("QORVAL.CLR"), "\r\n");
  // Finds the line by the number in its own remark and not by its position, so lines may be added
  // above it in the example without upsetting the test.
  const auto slot_74 = std::find_if(scheme.begin(), scheme.end(),
                                    [](const std::string& l) { return l.find("; 74:") != std::string::npos; });
  // Must stop here when nothing is found: erasing at end() is undefined behaviour.
  ASSERT_NE(scheme.end(), slot_74);
  scheme.erase(slot_74);
  board_after_a_run b;
  write_file(b / "QORVAL.CLR", dos_lines(scheme));
  const program_result got = run_qorval(b.dir.path, {});
  // The slip is told but does not stop the run, so the status stays 0.
  EXPECT_EQ(0, got.status);
  EXPECT_TRUE(says(got,
                   "qorval: warning: colour scheme \"QORVAL.CLR\" ends before its footer line and its last value "
                   "line (line 85) holds no number: a value line is probably missing, so each later line moved up one"))
      << got.output;
}

// A check reads, opens, scans and ranks as a run does, and writes nothing.
TEST(operator_files, a_check_creates_and_changes_nothing_and_says_what_a_run_would_do) {
  struct row {
    const char* what;
    std::function<void(const board_after_a_run&)> make;
    std::vector<std::string> arguments;
    int status;
    std::vector<std::string> lines;  // the lines standard error ends with; "{dir}": the board's folder
  };
  // Makes a setup step that changes one line of the example configuration. Lines count from 1, so
  // set_line(5, ...) changes element 4, the RIP path. The inner function captures copies because
  // it is called long after set_line has returned.
  auto set_line = [](std::size_t line, std::string path) {
    return [line, path](const board_after_a_run& b) {
      std::vector<std::string> config = example_config;
      config[line - 1] = path;
      b.configure(config);
    };
  };
  // The first two rows differ only in where "--check" stands, before or after the configuration's
  // name, and must give the same result. The third shows that the closing line sorts the bulletins
  // into those replaced and those created.
  const row rows[] = {
      {"a good board",
       nullptr,
       {"--check"},
       0,
       {"qorval: check: nothing written; a run would replace \"TOPTEN.ANS\", \"TOPTEN.ASC\" and \"TOPTEN.RIP\""}},
      {"a good board, the option after the configuration",
       nullptr,
       {"QORVAL.CFG", "--check"},
       0,
       {"qorval: check: nothing written; a run would replace \"TOPTEN.ANS\", \"TOPTEN.ASC\" and \"TOPTEN.RIP\""}},
      {"a missing bulletin",
       [](const board_after_a_run& b) { std::filesystem::remove(utf8_path(b / "TOPTEN.RIP")); },
       {"--check", "QORVAL.CFG"},
       0,
       {"qorval: check: nothing written; a run would replace \"TOPTEN.ANS\" and \"TOPTEN.ASC\", and create "
        "\"TOPTEN.RIP\""}},
      {"one missing bulletin named twice",
       [](const board_after_a_run& b) {
         b.configure({"The Quennel's Retreat BBS", "CALLERS.LOG", "NEW.TXT", "TOPTEN.ASC", "NEW.TXT", "QORVAL.CLR"});
       },
       {"--check"},
       1,
       {"qorval: cannot open RIP bulletin \"NEW.TXT\" (configuration line 5, looked for in {dir}): it is the ANSI "
        "bulletin, configuration line 3",
        "qorval: check: nothing written; a run would fail as above and replace nothing"}},
      {"a bulletin in a missing folder",
       set_line(5, "gone/TOPTEN.RIP"),
       {"--check"},
       1,
       {"qorval: cannot open RIP bulletin \"gone/TOPTEN.RIP\" (configuration line 5, looked for in {dir}): No such "
        "file or directory",
        "qorval: check: nothing written; a run would fail as above and replace nothing"}},
      {"the callers log and the plain bulletin swapped",
       [](const board_after_a_run& b) {
         b.configure(
             {"The Quennel's Retreat BBS", "TOPTEN.ASC", "TOPTEN.ANS", "CALLERS.LOG", "TOPTEN.RIP", "QORVAL.CLR"});
       },
       {"--check"},
       1,
       {refused("callers log", "TOPTEN.ASC", 2, not_a_log),
        "qorval: check: nothing written; a run would fail as above and replace nothing"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    board_after_a_run b;
    // Runs before the snapshot, so the row's own changes, such as the removed RIP bulletin, are
    // part of the state the check must leave alone.
    if (r.make) r.make(b);
    const folder_files before = files_in(b.dir.path);
    const program_result got = run_qorval(b.dir.path, r.arguments);
    EXPECT_EQ(r.status, got.status);
    std::string expected;
    for (const std::string& line : r.lines) expected += with_folder(line, b.dir.path) + "\n";
    // Matches the end of the output, so the screen text may come first but nothing may follow the
    // closing line, and with two lines their order is fixed as well.
    EXPECT_TRUE(got.output.ends_with(expected)) << got.output;
    // Applies to the rows with status 0 as well: a check that says a bulletin would be created
    // must not have created it.
    EXPECT_TRUE(same_files(before, files_in(b.dir.path)));
  }
}

}  // namespace
}  // namespace qorval
