// End to end: what the built qorval writes on standard error, one row a mistake, on a copy of the
// example board. The screen transcript, the bulletins and the exit status stay what they were
// without the second channel.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "helpers.h"

namespace qorval {
namespace {

using testing::dos_lines;
using testing::example_bulletins;
using testing::example_file;
using testing::file_exists;
using testing::golden_bulletin;
using testing::read_file;
using testing::run_qorval_split;
using testing::same_bytes;
using testing::split_lines;
using testing::split_result;
using testing::temp_dir;
using testing::with_folder;
using testing::write_file;

// Puts the end after the last line too, and gives an empty string for no lines. Both matter when
// the result is compared with standard error: two expected lines need two line feeds, and a quiet
// run needs no byte at all.
std::string join(const std::vector<std::string>& lines, std::string_view end) {
  std::string text;
  for (const std::string& line : lines) text += line + std::string(end);
  return text;
}

// The example board, its files as lines to edit.
struct board {
  // Each board has a folder of its own, so two boards in one test, such as a mistaken one and its
  // reference, do not overwrite each other's bulletins.
  temp_dir dir;
  std::vector<std::string> config = split_lines(example_file("QORVAL.CFG"), "\r\n");
  std::vector<std::string> scheme = split_lines(example_file("QORVAL.CLR"), "\r\n");
  // Kept as one string and not as lines, so the log is written back byte for byte unless a mistake
  // changes it.
  std::string log = example_file("CALLERS.LOG");
  // Edits reach the program only through this call, so they must come before it. The three file
  // names are fixed: a mistake that changes a path in config leaves the real file under its usual
  // name, which is how a wrong name comes to point at nothing.
  void write() const {
    write_file(dir / "QORVAL.CFG", dos_lines(config));
    write_file(dir / "QORVAL.CLR", dos_lines(scheme));
    write_file(dir / "CALLERS.LOG", log);
  }
  std::string operator/(std::string_view name) const { return dir / name; }
};

// The transcript's rows with their leading spaces left out: the banner, the row-7 message when
// there is one, the progress line when the scan ran.
std::string transcript(const std::string& message, const std::string& progress) {
  // The banner rows are in every transcript, also when the run fails at once. The message comes
  // before the progress line because it stands higher on the screen.
  std::vector<std::string> rows = {"Quennelworks Presents!", "QORVAL, Bulletin Creator for Spitfire BBS's",
                                   std::string(43, '-'), "Version 1.50"};
  if (!message.empty()) rows.push_back(message);
  if (!progress.empty()) rows.push_back(progress);
  return join(rows, "\n");
}

std::string without_leading_spaces(const std::string& text) {
  std::vector<std::string> rows = split_lines(text, "\n");
  // For a row that is empty or all spaces, find_first_not_of gives npos, and erasing from 0 to
  // npos empties the row. Such rows therefore compare equal whatever their width.
  for (std::string& row : rows) row.erase(0, row.find_first_not_of(' '));
  return join(rows, "\n");
}

// Where a row's bulletins must stand after the run.
enum class bulletins {
  golden,        // the example board's, byte for byte
  as_reference,  // those of the reference board, which says the same without a mistake
  written,       // there, and not empty
  emptied,       // opened and emptied before the failure
  absent,        // never created
};

using edit = std::function<void(board&)>;

struct row {
  std::string what;
  edit mistake;
  std::vector<std::string> arguments;
  std::vector<std::string> stderr_lines;  // "{dir}" stands for the board's folder
  int status;
  std::string message;   // row 7, or empty
  std::string progress;  // row 13, or empty when the scan did not run
  bulletins expected;
  edit reference = nullptr;  // for bulletins::as_reference: the board without the mistake
  std::function<void(const board&)> also = nullptr;
  std::string prefix = "";  // shell text before the program, as a command that runs it
};

// The index of the scheme line that is the comment holding `text`'s slot, plus one: its value.
std::size_t scheme_line_holding(const std::vector<std::string>& lines, std::string_view text) {
  // Gives the index of the first line that contains the text, counted from 0, so a warning about
  // that line names a number one higher.
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find(text) != std::string::npos) return i;
  ADD_FAILURE() << "no scheme line holds " << text;
  // ADD_FAILURE marks the test as failed but does not stop it, so a usable index is still
  // returned. The caller then edits the first line, and the failure above explains the odd results
  // that follow.
  return 0;
}

// Runs the board with `mistake` made, and checks standard error against `stderr_lines`, where
// "{dir}" stands for the board's folder.
split_result run_with_mistake(board& b, const edit& mistake, const std::vector<std::string>& arguments,
                              const std::vector<std::string>& stderr_lines, const std::string& prefix = "") {
  if (mistake) mistake(b);
  b.write();
  const split_result got = run_qorval_split(b.dir.path, arguments, "", prefix);
  std::vector<std::string> expected_lines;
  for (const std::string& line : stderr_lines) expected_lines.push_back(with_folder(line, b.dir.path));
  EXPECT_EQ(join(expected_lines, "\n"), got.err);
  return got;
}

// Also used for its length, when one of the edge rows cuts the header line off a log again.
const std::string log_header = ">>> This callers log was started at 00:00:03 on 12-01-26";
// The progress line of a scan that reached the end of the example log. A mistake that adds or
// replaces callers needs a number of its own.
const std::string last_caller = "    Processing Caller #95";

TEST(standard_error, every_failure_and_every_warning_has_its_line_on_standard_error) {
  const std::string blocks_only_help =
      "lines holding \" Public msg entered at \", \"Non-Public msg entered at\", "
      "\"Public Message entered in Conference \", \"Private Message entered in Conference \", "
      "or \" - Net-Mail - \")";
  const row rows[] = {
      // A clean run says nothing.
      {"the example board", nullptr, {}, {}, 0, "", last_caller, bulletins::golden},

      // Failures: one line, and status 1.
      {"the configuration is missing",
       nullptr,
       {"MISSING.CFG"},
       {"qorval: cannot open configuration file \"MISSING.CFG\" (looked for in {dir}): No such file or directory"},
       1,
       "Error Opening MISSING.CFG file for Input ...... Aborting!",
       "",
       bulletins::absent},
      {"the configuration is a directory",
       nullptr,
       {"."},
       {"qorval: cannot open configuration file \".\" (looked for in {dir}): Is a directory"},
       1,
       "Error Opening . file for Input ...... Aborting!",
       "",
       bulletins::absent},
      {"the configuration cannot be read",
       nullptr,
       {"/proc/self/mem"},
       {"qorval: cannot read configuration file \"/proc/self/mem\": Input/output error"},
       1,
       "Error Reading /proc/self/mem file for Input ...... Aborting!",
       "",
       bulletins::absent},
      // The callers log given in the configuration's place, by its header or by a caller block: its
      // lines are not warned of one by one.
      {"the callers log as the configuration",
       nullptr,
       {"CALLERS.LOG"},
       {"qorval: cannot read configuration file \"CALLERS.LOG\" (in {dir}): it looks like a callers log, not a "
        "configuration"},
       1,
       "Error Reading CALLERS.LOG file for Input ...... Aborting!",
       "",
       bulletins::absent,
       nullptr,
       [](const board& b) { EXPECT_EQ(example_file("CALLERS.LOG"), read_file(b / "CALLERS.LOG")); }},
      {"a new callers log, its header alone, as the configuration",
       [](board& b) { write_file(b / "NEW.LOG", dos_lines({log_header})); },
       {"NEW.LOG"},
       {"qorval: cannot read configuration file \"NEW.LOG\" (in {dir}): it looks like a callers log, not a "
        "configuration"},
       1,
       "Error Reading NEW.LOG file for Input ...... Aborting!",
       "",
       bulletins::absent},
      {"a callers log without its header as the configuration",
       [](board& b) { write_file(b / "HEADLESS.LOG", b.log.substr(b.log.find("\r\n") + 2)); },
       {"HEADLESS.LOG"},
       {"qorval: cannot read configuration file \"HEADLESS.LOG\" (in {dir}): it looks like a callers log, not a "
        "configuration"},
       1,
       "Error Reading HEADLESS.LOG file for Input ...... Aborting!",
       "",
       bulletins::absent},
      // A configuration that ends before the log's line names the line it lacks.
      {"an empty configuration",
       [](board& b) { b.config.clear(); },
       {},
       {"qorval: cannot open callers log \"\" (configuration line 2, looked for in {dir}): the configuration has no "
        "line 2"},
       1,
       "Error Opening  file for Input ...... Aborting!",
       "",
       bulletins::absent},
      {"a configuration of carriage returns alone",
       [](board& b) { write_file(b / "CR.CFG", "\r\r\r"); },
       {"CR.CFG"},
       {"qorval: cannot open callers log \"\" (configuration line 2, looked for in {dir}): the configuration has no "
        "line 2"},
       1,
       "Error Opening  file for Input ...... Aborting!",
       "",
       bulletins::absent},
      {"a configuration of the board name alone",
       [](board& b) { b.config.resize(1); },
       {},
       {"qorval: cannot open callers log \"\" (configuration line 2, looked for in {dir}): the configuration has no "
        "line 2"},
       1,
       "Error Opening  file for Input ...... Aborting!",
       "",
       bulletins::absent},
      {"the callers log is missing",
       [](board& b) { b.config[1] = "callers.log"; },
       {},
       {"qorval: cannot open callers log \"callers.log\" (configuration line 2, looked for in {dir}): "
        "No such file or directory"},
       1,
       "Error Opening callers.log file for Input ...... Aborting!",
       "",
       bulletins::absent},
      {"the callers log is NONE",
       [](board& b) { b.config[1] = "NONE"; },
       {},
       {"qorval: the callers log (configuration line 2) is NONE: nothing to count"},
       1,
       "",
       "",
       bulletins::absent},
      {"the callers log cannot be read",
       [](board& b) { b.config[1] = "/proc/self/mem"; },
       {},
       {"qorval: cannot read callers log \"/proc/self/mem\" (configuration line 2): Input/output error"},
       1,
       "Error Reading /proc/self/mem file for Input ...... Aborting!",
       "",
       bulletins::emptied},
      {"a bulletin is a directory",
       [](board& b) { b.config[2] = "."; },
       {},
       {"qorval: cannot open ANSI bulletin \".\" (configuration line 3, looked for in {dir}): Is a directory"},
       1,
       "Error Opening . file for Output ...... Aborting!",
       "",
       bulletins::absent},
      {"a bulletin names the callers log",
       [](board& b) { b.config[4] = "./CALLERS.LOG"; },
       {},
       {"qorval: cannot open RIP bulletin \"./CALLERS.LOG\" (configuration line 5, looked for in {dir}): "
        "it is the callers log, configuration line 2"},
       1,
       "Error Opening ./CALLERS.LOG file for Output ...... Aborting!",
       "",
       bulletins::emptied,
       nullptr,
       [](const board& b) { EXPECT_EQ(example_file("CALLERS.LOG"), read_file(b / "CALLERS.LOG")); }},
      // A limit the ANSI text is longer than, and the two others are not.
      {"a bulletin cannot be written",
       nullptr,
       {},
       // The journal, which holds every old and new text, does not fit either.
       {"qorval: warning: journal \"TOPTEN.ANS-journal\" (in {dir}) could not be written: File too large; the "
        "bulletins were replaced without it, so a crash while they were could have torn one",
        "qorval: cannot write ANSI bulletin \"TOPTEN.ANS\" (configuration line 3, in {dir}): File too large"},
       1,
       "Error Writing TOPTEN.ANS file for Output ...... Aborting!",
       last_caller,
       bulletins::written,
       nullptr,
       [](const board& b) {
         EXPECT_FALSE(file_exists(b / "TOPTEN.ANS"));  // made by the run, and taken away again
         EXPECT_TRUE(same_bytes(golden_bulletin("TOPTEN.ASC"), read_file(b / "TOPTEN.ASC"))) << b / "TOPTEN.ASC";
         EXPECT_TRUE(same_bytes(golden_bulletin("TOPTEN.RIP"), read_file(b / "TOPTEN.RIP"))) << b / "TOPTEN.RIP";
       },
       "prlimit --fsize=" + std::to_string(golden_bulletin("TOPTEN.RIP").size())},

      // Warnings: the run goes on as it would without them.
      {"arguments after the first",
       nullptr,
       {"QORVAL.CFG", "EXTRA.CFG", "-v"},
       {"qorval: warning: arguments after the configuration file are ignored: \"EXTRA.CFG\" \"-v\""},
       0,
       "",
       last_caller,
       bulletins::golden},
      {"the colour scheme's name in the wrong letter case",
       [](board& b) { b.config[5] = "qorval.clr"; },
       {},
       {"qorval: warning: cannot open colour scheme \"qorval.clr\" (configuration line 6, looked for in {dir}): "
        "No such file or directory; the built-in colours are used"},
       0,
       "",
       last_caller,
       bulletins::as_reference,
       [](board& b) { b.config[5] = "NONE"; }},
      {"a colour scheme of 74 values",
       [](board& b) { b.scheme.erase(b.scheme.begin() + static_cast<long>(scheme_line_holding(b.scheme, "; 74:"))); },
       {},
       {"qorval: warning: colour scheme \"QORVAL.CLR\" line 85 holds no number, taken as 0: \"NONE\"",
        "qorval: warning: colour scheme \"QORVAL.CLR\" ends before its footer line and its last value line (line "
        "85) holds no number: a value line is probably missing, so each later line moved up one"},
       0,
       "",
       last_caller,
       bulletins::as_reference,
       [](board& b) {  // the same values and texts, said plainly
         b.scheme.erase(b.scheme.begin() + static_cast<long>(scheme_line_holding(b.scheme, "; 74:")));
         *std::find(b.scheme.begin(), b.scheme.end(), "NONE") = "0";
       }},
      // The header is used as read: the last value line, whose copy took its slot.
      {"a value line written twice",
       [](board& b) {
         const auto at = b.scheme.begin() + static_cast<long>(scheme_line_holding(b.scheme, "; 74:"));
         b.scheme.insert(at, *at);
       },
       {},
       {"qorval: warning: colour scheme \"QORVAL.CLR\" line 85, its header line, reads like a value line: \"36      "
        "; 74: row 10: colour cyan\": a value line is probably written twice, so each later line moved down one"},
       0,
       "",
       last_caller,
       bulletins::written,
       nullptr,
       [](const board& b) {
         EXPECT_NE(std::string::npos, read_file(b / "TOPTEN.ASC").find("36      ; 74: row 10: colour cyan\r\n"));
       }},
      {"value lines without a number, one of them blank",
       [](board& b) {
         b.scheme[scheme_line_holding(b.scheme, ";  0:")] = "blue \x01";
         b.scheme[scheme_line_holding(b.scheme, ";  1:")] = "";
       },
       {},
       {"qorval: warning: colour scheme \"QORVAL.CLR\" line 6 holds no number, taken as 0: \"blue \\x01\"",
        "qorval: warning: colour scheme \"QORVAL.CLR\" line 8 holds no number, taken as 0: \"\""},
       0,
       "",
       last_caller,
       bulletins::as_reference,
       [](board& b) {
         b.scheme[scheme_line_holding(b.scheme, ";  0:")] = "0";
         b.scheme[scheme_line_holding(b.scheme, ";  1:")] = "-0";
       }},
      {"a colour scheme that ends before its values",
       [](board& b) {
         b.scheme = {"; short", "40", "1", "37"};
       },
       {},
       {"qorval: warning: colour scheme \"QORVAL.CLR\" ends at line 4 after 3 of its 75 values: the rest are 0, "
        "the header and footer lines empty"},
       0,
       "",
       last_caller,
       bulletins::as_reference,
       [](board& b) {
         b.scheme = {"40", "1", "37"};
         b.scheme.resize(75, "0");
         b.scheme.resize(77, "");
       }},
      {"NONE with a trailing space as a bulletin path",
       [](board& b) { b.config[3] = "NONE "; },
       {},
       {"qorval: warning: configuration line 4 is \"NONE \", taken as a path: only NONE in capitals and alone "
        "leaves an item out"},
       0,
       "",
       last_caller,
       bulletins::written,
       nullptr,
       [](const board& b) {
         EXPECT_TRUE(same_bytes(golden_bulletin("TOPTEN.ASC"), read_file(b / "NONE "))) << b / "NONE ";
         EXPECT_FALSE(file_exists(b / "TOPTEN.ASC"));
       }},
      {"none as the callers log",
       [](board& b) { b.config[1] = "none"; },
       {},
       {"qorval: warning: configuration line 2 is \"none\", taken as a path: only NONE in capitals and alone leaves "
        "an item out",
        "qorval: cannot open callers log \"none\" (configuration line 2, looked for in {dir}): No such file or directory"},
       1,
       "Error Opening none file for Input ...... Aborting!",
       "",
       bulletins::absent},
      {"None as the colour scheme warns once",
       [](board& b) { b.config[5] = " None"; },
       {},
       {"qorval: warning: configuration line 6 is \" None\", taken as a path: only NONE in capitals and alone leaves "
        "an item out"},
       0,
       "",
       last_caller,
       bulletins::as_reference,
       [](board& b) { b.config[5] = "NONE"; }},
      {"an excluded name in another letter case",
       [](board& b) { b.config[6] = "sysop SAM"; },
       {},
       {"qorval: warning: excluded name \"sysop SAM\" (configuration line 7) matched no caller, but the log has "
        "\"Sysop Sam\": names are compared exactly, letter case and spaces included"},
       0,
       "",
       last_caller,
       bulletins::as_reference,
       [](board& b) { b.config[6] = ""; }},
      {"an excluded name with trailing spaces",
       [](board& b) { b.config.push_back("Ivy North  "); },
       {},
       {"qorval: warning: excluded name \"Ivy North  \" (configuration line 8) matched no caller, but the log has "
        "\"Ivy North\": names are compared exactly, letter case and spaces included"},
       0,
       "",
       last_caller,
       bulletins::golden},
      {"an excluded name that matched, beside a caller spelt otherwise",
       [](board& b) {
         b.log += dos_lines({"CALLER # 96", "  SYSOP SAM called at 12:41:00 on 12-21-26 using Node 1 at 28800 baud",
                             "     Public msg entered at 12:42"});
       },
       {},
       {},
       0,
       "",
       "    Processing Caller #96",
       bulletins::written},
      {"a log without a caller block",
       [](board& b) {
         b.log = dos_lines({log_header, "Hello", "CALLER 1"});
       },
       {},
       {"qorval: warning: callers log \"CALLERS.LOG\" (configuration line 2, in {dir}) holds no caller block: it may "
        "not be the board's callers log, or its blocks are not in the expected form (a line holding \"CALLER #\", "
        "then one holding \" called at \")"},
       0,
       "",
       "    Processing Caller",
       bulletins::written},
      {"a log whose message lines are in another form",
       [](board& b) {
         b.log = dos_lines({log_header, "CALLER # 1", "  Ann Lee called at 10:00:00 on 12-02-26 using Node 1",
                            "     Public message entered at 10:01", "CALLER # 2",
                            "  Bo called at 11:00:00 on 12-02-26 using Node 1"});
       },
       {},
       {"qorval: warning: callers log \"CALLERS.LOG\" (configuration line 2, in {dir}) has 2 caller blocks but "
        "not one message line was counted: it may not be the board's callers log, or its message lines are not "
        "in the expected form (" +
        blocks_only_help},
       0,
       "",
       "    Processing Caller #2",
       bulletins::written},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    board b;
    const split_result got = run_with_mistake(b, r.mistake, r.arguments, r.stderr_lines, r.prefix);
    EXPECT_EQ(r.status, got.status);
    EXPECT_EQ(without_leading_spaces(transcript(r.message, r.progress)), without_leading_spaces(got.out)) << got.out;

    for (const char* name : example_bulletins) {
      SCOPED_TRACE(name);
      switch (r.expected) {
        case bulletins::golden:
          EXPECT_TRUE(same_bytes(golden_bulletin(name), read_file(b / name))) << b / name;
          break;
        case bulletins::as_reference: {
          board reference;
          r.reference(reference);
          reference.write();
          const split_result clean = run_qorval_split(reference.dir.path, {});
          EXPECT_EQ("", clean.err);
          EXPECT_EQ(clean.out, got.out);
          EXPECT_TRUE(same_bytes(read_file(reference / name), read_file(b / name))) << b / name;
          break;
        }
        case bulletins::written:
          if (file_exists(b / name)) {
            EXPECT_NE("", read_file(b / name));
          }
          break;
        case bulletins::emptied:
          if (file_exists(b / name)) {
            EXPECT_EQ("", read_file(b / name));
          }
          break;
        case bulletins::absent:
          EXPECT_FALSE(file_exists(b / name));
          break;
      }
    }
    if (r.also) r.also(b);
  }
}

// A run that failed before the scan: status 1, the line on standard error and the row-7 message.
void expect_failure(const split_result& got, const std::string& stderr_line, const std::string& message) {
  EXPECT_EQ(1, got.status);
  EXPECT_EQ(stderr_line + "\n", got.err);
  // The progress line is left empty, so a failure that came after the scan would not match. The
  // message is expected without an indent, as only the program's own output has its spaces taken
  // off.
  EXPECT_EQ(transcript(message, ""), without_leading_spaces(got.out));
}

// A wait for a lock of over a second is told on a warning line of its own, in tenths of a second.
TEST(standard_error, a_bulletin_held_for_a_moment_is_told_as_waited_for) {
  board b;
  b.write();
  write_file(b / "TOPTEN.ASC", testing::yesterdays_text);
  auto holder = std::make_unique<testing::file_holder>(b / "TOPTEN.ASC", testing::hold_mode::reading);
  ASSERT_TRUE(holder->held());
  std::thread let_go([&holder] {  // long enough for a run started under an emulator to wait a second
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    holder.reset();
  });
  const split_result got = run_qorval_split(b.dir.path, {});
  let_go.join();
  EXPECT_EQ(0, got.status);
  const std::string start = "qorval: warning: ASCII bulletin \"TOPTEN.ASC\" (configuration line 4, in " + b.dir.path +
                            "): another program held it locked; the run waited ";
  ASSERT_TRUE(got.err.starts_with(start)) << got.err;
  const std::string rest = got.err.substr(start.size());
  EXPECT_EQ(" seconds for it\n", rest.substr(3)) << got.err;  // one line: "1.0" to "9.9"
  EXPECT_TRUE(rest[0] >= '1' && rest[0] <= '9' && rest[1] == '.') << got.err;
}

// A callers log of the header and one block a caller: the caller's name, then the block's lines.
std::string log_of(const std::vector<std::vector<std::string>>& callers) {
  std::vector<std::string> lines{log_header};
  // Each entry needs at least the name, which is read as its element 0. For {"Ann Lee",
  // public_msg} as the first entry this adds "CALLER # 1", the line on which Ann Lee called, and
  // the message line. An entry with a name alone gives a block without messages.
  for (std::size_t i = 0; i < callers.size(); ++i) {
    lines.push_back("CALLER # " + std::to_string(i + 1));
    lines.push_back("  " + callers[i][0] + " called at 10:00:00 on 12-02-26 using Node 1 at 28800 baud");
    lines.insert(lines.end(), callers[i].begin() + 1, callers[i].end());
  }
  return dos_lines(lines);
}

const std::string public_msg = "     Public msg entered at 10:01";

// A colour scheme of these lines, then "0" for the rest of the 75 values, then header and footer NONE.
std::vector<std::string> scheme_of(std::vector<std::string> lines) {
  // Comments take up lines but no values, so their number is added to the 75. A line such as " ;5"
  // does not start with the semicolon and is counted as a value, as the program does too.
  const auto comments =
      std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with(';'); });
  // With {";", "; x", "x"} there are 2 comments, so the list grows to 77 lines, of which 75 are
  // values, and the two texts make it 79. The max keeps a list that is already longer from being
  // cut.
  lines.resize(std::max<std::size_t>(lines.size(), 75 + static_cast<std::size_t>(comments)), "0");
  lines.insert(lines.end(), {"NONE", "NONE"});
  return lines;
}

// The round brackets matter: they ask for count copies, while braces could be taken as a list of
// elements.
std::vector<std::string> values(std::size_t count, const std::string& value) { return std::vector(count, value); }

// Each warning at its smallest trigger, as many times as it fires, and beside inputs that look
// like a trigger but are not one. Standard error and the status are looked at; the rows above
// show the screen and the bulletins that go with each kind.
TEST(standard_error, each_warning_at_its_edges) {
  struct edge {
    std::string what;
    edit mistake;
    std::vector<std::string> arguments;
    std::vector<std::string> stderr_lines;  // "{dir}" stands for the board's folder
  };
  const std::string none_line = ", taken as a path: only NONE in capitals and alone leaves an item out";
  const std::string compared = ": names are compared exactly, letter case and spaces included";
  const std::string no_messages =
      " but not one message line was counted: it may not be the board's callers log, or "
      "its message lines are not in the expected form (lines holding \" Public msg "
      "entered at \", \"Non-Public msg entered at\", \"Public Message entered in "
      "Conference \", \"Private Message entered in Conference \", or \" - Net-Mail - \")";
  const std::string no_blocks =
      "qorval: warning: callers log \"CALLERS.LOG\" (configuration line 2, in {dir}) holds "
      "no caller block: it may not be the board's callers log, or its blocks are not in "
      "the expected form (a line holding \"CALLER #\", then one holding \" called at \")";
  const std::string scheme = "qorval: warning: colour scheme \"QORVAL.CLR\"";
  const std::string short_scheme = " of its 75 values: the rest are 0, the header and footer lines empty";
  auto with_log = [](std::vector<std::vector<std::string>> callers, std::vector<std::string> exclusions) {
    return [=](board& b) {
      b.log = log_of(callers);
      b.config.resize(6);
      b.config.insert(b.config.end(), exclusions.begin(), exclusions.end());
    };
  };
  auto with_scheme = [](std::vector<std::string> lines) { return [=](board& b) { b.scheme = lines; }; };
  const edge edges[] = {
      // A configuration that only looks a little like a callers log is read as one.
      {"a board name holding CALLER # without a called-at line after it",
       [](board& b) { b.config[0] = "The CALLER # 1 BBS"; },
       {},
       {}},
      {"a called-at line before a CALLER # line",
       [](board& b) {
         b.config.resize(6);
         b.config.insert(b.config.end(), {"Ann called at noon", "CALLER # 1"});
       },
       {},
       {}},
      {"a board name that begins as a log's header does",
       [](board& b) { b.config[0] = ">>> This callers log"; },
       {},
       {}},

      // Arguments: one more than the configuration is enough, an empty one included.
      {"exactly one extra argument",
       nullptr,
       {"QORVAL.CFG", "X"},
       {"qorval: warning: arguments after the configuration file are ignored: \"X\""}},
      {"an empty extra argument",
       nullptr,
       {"QORVAL.CFG", ""},
       {"qorval: warning: arguments after the configuration file are ignored: \"\""}},
      {"the configuration alone", nullptr, {"QORVAL.CFG"}, {}},

      // Look-alikes of NONE: one letter, one space or tab, a warning for each line.
      {"one letter of NONE in lower case",
       [](board& b) { b.config[5] = "NONe"; },
       {},
       {"qorval: warning: configuration line 6 is \"NONe\"" + none_line}},
      {"a space or a tab around NONE on three lines",
       [](board& b) {
         b.config[2] = "NONE ";
         b.config[3] = "\tNONE";
         b.config[4] = " none\t";
       },
       {},
       {"qorval: warning: configuration line 3 is \"NONE \"" + none_line,
        "qorval: warning: configuration line 4 is \"\\x09NONE\"" + none_line,
        "qorval: warning: configuration line 5 is \" none\\x09\"" + none_line}},
      {"a board name or an excluded name of none, and paths that are not NONE",
       [](board& b) {
         b.config[0] = "none";
         b.config[3] = "NONEE";
         b.config[4] = "N ONE";
         b.config[6] = "none";
       },
       {},
       {}},

      // The colour scheme's value lines: a sign or a space is not a number, a digit after them is.
      {"one value line without a number",
       with_scheme(scheme_of({"40", "x"})),
       {},
       {scheme + " line 2 holds no number, taken as 0: \"x\""}},
      {"signs and spaces without a digit",
       with_scheme(scheme_of({"-", "+", "- 5", " ;5", "+-1"})),
       {},
       {scheme + " line 1 holds no number, taken as 0: \"-\"", scheme + " line 2 holds no number, taken as 0: \"+\"",
        scheme + " line 3 holds no number, taken as 0: \"- 5\"",
        scheme + " line 4 holds no number, taken as 0: \" ;5\"",
        scheme + " line 5 holds no number, taken as 0: \"+-1\""}},
      {"numbers after a sign, white space or zeros, and text after them",
       with_scheme(scheme_of({"-0", "+7", "\t7", "\v 7", "007x", "7 ;x"})),
       {},
       {}},
      {"comment lines are neither values nor warned about, but are counted",
       with_scheme(scheme_of({";", "; x", "x"})),
       {},
       {scheme + " line 3 holds no number, taken as 0: \"x\""}},
      {"exactly five value lines without a number",
       with_scheme(scheme_of(values(5, "x"))),
       {},
       {scheme + " line 1 holds no number, taken as 0: \"x\"", scheme + " line 2 holds no number, taken as 0: \"x\"",
        scheme + " line 3 holds no number, taken as 0: \"x\"", scheme + " line 4 holds no number, taken as 0: \"x\"",
        scheme + " line 5 holds no number, taken as 0: \"x\""}},
      {"a sixth value line without a number",
       with_scheme(scheme_of(values(6, "x"))),
       {},
       {scheme + " line 1 holds no number, taken as 0: \"x\"", scheme + " line 2 holds no number, taken as 0: \"x\"",
        scheme + " line 3 holds no number, taken as 0: \"x\"", scheme + " line 4 holds no number, taken as 0: \"x\"",
        scheme + " line 5 holds no number, taken as 0: \"x\"",
        scheme + ": 1 more value lines hold no number, each taken as 0"}},
      {"a header and footer that are no numbers",
       with_scheme([] {
         auto s = values(75, "7");
         s.insert(s.end(), {"x", "y"});
         return s;
       }()),
       {},
       {}},

      // A header or footer like a value line: a number, white space, then ";".
      {"a footer like a value line",
       with_scheme([] {
         auto s = values(75, "7");
         s.insert(s.end(), {"Top posters!", "0\t; 74"});
         return s;
       }()),
       {},
       {scheme + " line 77, its footer line, reads like a value line: \"0\\x09; 74\": a value line is probably "
                 "written twice, so each later line moved down one"}},
      {"a header and footer of numbers without a comment after white space",
       with_scheme([] {
         auto s = values(75, "7");
         s.insert(s.end(), {"2026", "10;"});
         return s;
       }()),
       {},
       {}},

      // A scheme short of its values: one value missing is enough; 75 values and nothing after are whole.
      {"74 values", with_scheme(values(74, "7")), {}, {scheme + " ends at line 74 after 74" + short_scheme}},
      {"74 values and a comment",
       with_scheme([] {
         auto s = values(74, "7");
         s.push_back(";");
         return s;
       }()),
       {},
       {scheme + " ends at line 75 after 74" + short_scheme}},
      {"75 values and no texts", with_scheme(values(75, "7")), {}, {}},
      {"an empty scheme", with_scheme({}), {}, {scheme + " ends at line 0 after 0" + short_scheme}},

      // An excluded name that matched no caller: one warning a name, however many callers look like it.
      {"one trailing space",
       with_log({{"Ann Lee", public_msg}}, {"Ann Lee "}),
       {},
       {"qorval: warning: excluded name \"Ann Lee \" (configuration line 7) matched no caller, but the log has \"Ann "
        "Lee\"" +
        compared}},
      {"one letter in another case",
       with_log({{"Ann Lee", public_msg}}, {"ann Lee"}),
       {},
       {"qorval: warning: excluded name \"ann Lee\" (configuration line 7) matched no caller, but the log has \"Ann "
        "Lee\"" +
        compared}},
      {"a caller's name ending in a space",
       with_log({{"Ann Lee ", public_msg}}, {"Ann Lee"}),
       {},
       {"qorval: warning: excluded name \"Ann Lee\" (configuration line 7) matched no caller, but the log has \"Ann "
        "Lee \"" +
        compared}},
      {"three callers like one excluded name",
       with_log({{"Bob", public_msg}, {"ANN LEE", public_msg}, {"ann lee", public_msg}, {"Ann Lee ", public_msg}},
                {"Ann lee"}),
       {},
       {"qorval: warning: excluded name \"Ann lee\" (configuration line 7) matched no caller, but the log has \"ANN "
        "LEE\"" +
        compared}},
      {"two excluded names like one caller",
       with_log({{"Ann Lee", public_msg}}, {"", "ann lee", "ANN LEE "}),
       {},
       {"qorval: warning: excluded name \"ann lee\" (configuration line 8) matched no caller, but the log has \"Ann "
        "Lee\"" +
            compared,
        "qorval: warning: excluded name \"ANN LEE \" (configuration line 9) matched no caller, but the log has \"Ann "
        "Lee\"" +
            compared}},
      {"names in code page 437, shown in UTF-8",
       with_log({{"\x80NN\xff\x7f", public_msg}}, {"\x80nn\xff\x7f"}),
       {},
       {"qorval: warning: excluded name \"\xC3\x87nn\xC2\xA0\\x7F\" (configuration line 7) matched no caller, but the "
        "log has \"\xC3\x87NN\xC2\xA0\\x7F\"" +
        compared}},
      {"names that differ otherwise",
       with_log({{"Ann Lee", public_msg}}, {" Ann Lee", "Ann  Lee", "Ann Le", "Ann Lee\t"}),
       {},
       {}},

      // The log: blocks without a single message, or none at all; one message of any kind is enough.
      // A log just started, as a rotation leaves it, is no mistake.
      {"a header alone", with_log({}, {}), {}, {}},
      {"a header and blank lines", [](board& b) { b.log = log_header + "\r\n\r\n  \r\n\x1a"; }, {}, {}},
      {"an empty log", [](board& b) { b.log.clear(); }, {}, {}},
      {"a header and one line more", [](board& b) { b.log = log_header + "\r\nHello\r\n"; }, {}, {no_blocks}},
      {"a line that is no header", [](board& b) { b.log = "Hello\r\n"; }, {}, {no_blocks}},
      {"a first line that starts no block",
       [](board& b) {
         b.log = log_of({{"Ann Lee", public_msg}}).substr(log_header.size() + 2);
       },
       {},
       {no_blocks}},
      {"one block without a message",
       with_log({{"Ann Lee", "     Logged off at 10:02"}}, {}),
       {},
       {"qorval: warning: callers log \"CALLERS.LOG\" (configuration line 2, in {dir}) has 1 caller block" +
        no_messages}},
      {"a CALLER line at the log's end",
       [](board& b) {
         b.log = dos_lines({log_header, "CALLER # 1"});
       },
       {},
       {"qorval: warning: callers log \"CALLERS.LOG\" (configuration line 2, in {dir}) has 1 caller block" +
        no_messages}},
      {"the only messages are an excluded caller's",
       with_log({{"Ann Lee", public_msg}, {"Bob"}}, {"Ann Lee"}),
       {},
       {"qorval: warning: callers log \"CALLERS.LOG\" (configuration line 2, in {dir}) has 2 caller blocks" +
        no_messages}},
      {"one public message", with_log({{"Ann Lee"}, {"Bob", public_msg}}, {}), {}, {}},
      {"one public conference message", with_log({{"Bob", "     Public Message entered in Conference 1"}}, {}), {}, {}},
      {"one private message", with_log({{"Bob", "     Non-Public msg entered at 10:01"}}, {}), {}, {}},
      {"one private conference message",
       with_log({{"Bob", "     Private Message entered in Conference 2"}}, {}),
       {},
       {}},
      {"one net-mail line alone", with_log({{"Bob", "  - Net-Mail - "}}, {}), {}, {}},

      // Every kind in one run, in the order they arose.
      {"a warning of each kind at once",
       [](board& b) {
         b.config[4] = "none";
         b.scheme = scheme_of({"x"});
         b.log = log_of({{"Ann Lee"}});
         b.config.resize(6);
         b.config.push_back("ann lee");
       },
       {"QORVAL.CFG", "X"},
       {"qorval: warning: arguments after the configuration file are ignored: \"X\"",
        "qorval: warning: configuration line 5 is \"none\"" + none_line,
        scheme + " line 1 holds no number, taken as 0: \"x\"",
        "qorval: warning: excluded name \"ann lee\" (configuration line 7) matched no caller, but the log has \"Ann "
        "Lee\"" +
            compared,
        "qorval: warning: callers log \"CALLERS.LOG\" (configuration line 2, in {dir}) has 1 caller block" +
            no_messages}},
  };
  for (const edge& e : edges) {
    SCOPED_TRACE(e.what);
    board b;
    EXPECT_EQ(0, run_with_mistake(b, e.mistake, e.arguments, e.stderr_lines).status);
  }
}

// Shell text that runs the program as a user meets file modes: as root, without the capabilities
// that let root read and write any file whatever its mode.
std::string without_mode_override() {
  return ::geteuid() == 0 ? "setpriv --bounding-set=-dac_override,-dac_read_search,-fowner" : "";
}

// A bulletin the file modes keep the run from checking or writing stops the run, and a check,
// before any bulletin is touched, with its reason; as root too, once the modes bind.
TEST(standard_error, a_bulletin_that_file_modes_refuse_stops_the_run_and_keeps_every_bulletin) {
  struct mode_row {
    std::string what, path;
    std::function<void(const board&)> setup;
    std::string reason;
  };
  const auto mode_of = [](const std::string& path, mode_t mode) { ASSERT_EQ(0, ::chmod(path.c_str(), mode)); };
  const mode_row rows[] = {
      {"a bulletin that may be written but not read", "TOPTEN.ASC",
       [&](const board& b) { mode_of(b / "TOPTEN.ASC", 0222); },
       "it may be written but not read, so it cannot be told to be a bulletin of this program; make it readable, "
       "or empty or remove it if it is to be replaced"},
      {"a bulletin that may be read but not written", "TOPTEN.ASC",
       [&](const board& b) { mode_of(b / "TOPTEN.ASC", 0444); }, "Permission denied"},
      {"a missing bulletin in a folder closed to new files", "shut/TOPTEN.ASC",
       [&](const board& b) {
         std::filesystem::create_directory(b / "shut");
         mode_of(b / "shut", 0555);
       },
       "Permission denied"},
  };
  // A check does all a run does before it writes, and so fails the same way.
  for (const mode_row& r : rows) {
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, {"--check"}}) {
      SCOPED_TRACE(r.what + (arguments.empty() ? "" : ", --check"));
      board b;
      b.config[3] = r.path;
      b.write();
      for (const char* name : example_bulletins) write_file(b / name, testing::yesterdays_text);
      r.setup(b);
      const split_result got = run_qorval_split(b.dir.path, arguments, "", without_mode_override());
      expect_failure(
          got,
          "qorval: cannot open ASCII bulletin \"" + r.path + "\" (configuration line 4, looked for in " + b.dir.path +
              "): " + r.reason +
              (arguments.empty() ? ""
                                 : "\nqorval: check: nothing written; a run would fail as above and replace nothing"),
          "Error Opening " + r.path + " file for Output ...... Aborting!");
      // Modes the test may read and clean up under, as any user.
      mode_of(b / "TOPTEN.ASC", 0644);
      if (r.path.starts_with("shut/")) mode_of(b / "shut", 0755);
      for (const char* name : example_bulletins) EXPECT_EQ(testing::yesterdays_text, read_file(b / name)) << name;
      EXPECT_FALSE(file_exists(b / "shut/TOPTEN.ASC"));
    }
  }
}

// A colour scheme path that names no scheme QORVAL can read gives one warning and the built-in
// colours, whatever the reason; a machine that fails while the scheme is opened stops the run.
TEST(standard_error, a_colour_scheme_that_cannot_be_had_is_the_built_in_one_unless_the_machine_fails) {
  board reference;
  reference.config[5] = "NONE";
  reference.write();
  ASSERT_EQ(0, run_qorval_split(reference.dir.path, {}).status);
  // Root reads a file of mode 000 unless the run is without the capabilities that let it.
  const std::string unprivileged = without_mode_override();
  struct path_row {
    std::string what, path, reason;
    std::function<void(const board&)> setup = nullptr;
    std::string prefix = "";
  };
  const path_row rows[] = {
      {"no such file", "MISSING.CLR", "No such file or directory"},
      {"a file as a folder", "QORVAL.CFG/QORVAL.CLR", "Not a directory"},
      {"a folder", ".", "Is a directory"},
      {"a link to itself", "LOOP.CLR", "Too many levels of symbolic links",
       [](const board& b) { std::filesystem::create_symlink("LOOP.CLR", b / "LOOP.CLR"); }},
      {"a name too long", std::string(300, 'c'), "File name too long"},
      {"a file that may not be read", "QORVAL.CLR", "Permission denied",
       [](const board& b) { std::filesystem::permissions(b / "QORVAL.CLR", std::filesystem::perms::none); },
       unprivileged},
  };
  for (const path_row& r : rows) {
    SCOPED_TRACE(r.what);
    board b;
    b.config[5] = r.path;
    b.write();
    if (r.setup) r.setup(b);
    const split_result got = run_qorval_split(b.dir.path, {}, "", r.prefix);
    const std::string shown = "\"" + r.path + "\"";  // a path is shown whole
    EXPECT_EQ("qorval: warning: cannot open colour scheme " + shown + " (configuration line 6, looked for in " +
                  b.dir.path + "): " + r.reason + "; the built-in colours are used\n",
              got.err);
    EXPECT_EQ(0, got.status);
    for (const char* name : example_bulletins)
      EXPECT_TRUE(same_bytes(read_file(reference / name), read_file(b / name))) << name;
  }

  // Too few descriptors: one fewer than the smallest limit that lets the run through stops it at
  // the scheme, the last file it opens, and no failing limit changes a bulletin.
#ifdef QORVAL_UNDER_EMULATOR
  GTEST_SKIP() << "a descriptor limit under " QORVAL_UNDER_EMULATOR
                  ": the emulator and the scripts that start it need descriptors of their own";
#endif
  board b;
  b.write();
  for (const char* name : example_bulletins) write_file(b / name, testing::yesterdays_text);
  split_result last_failure;
  for (int limit = 4;; ++limit) {
    ASSERT_LT(limit, 64) << "no descriptor limit lets the run through";
    const split_result got = run_qorval_split(b.dir.path, {}, "", "prlimit --nofile=" + std::to_string(limit));
    if (got.status == 0) break;
    last_failure = got;
    for (const char* name : example_bulletins) EXPECT_EQ(testing::yesterdays_text, read_file(b / name)) << limit;
  }
  expect_failure(last_failure,
                 "qorval: cannot open colour scheme \"QORVAL.CLR\" (configuration line 6, looked for in " + b.dir.path +
                     "): Too many open files",
                 "Error Opening QORVAL.CLR file for Input ...... Aborting!");
}

}  // namespace
}  // namespace qorval
