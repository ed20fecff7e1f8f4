// End to end on Windows: the built qorval.exe with the same file named through other spellings,
// a bulletin path that is a folder, names outside ASCII, and its output through a pipe; the
// nightly task's script around it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "helpers.h"

namespace qorval {
namespace {

using testing::dos_lines;
using testing::read_file;
using testing::run_qorval;
using testing::same_bytes;
using testing::small_board;
using testing::small_log;
using testing::temp_dir;
using testing::write_file;

namespace fs = std::filesystem;

TEST(qorval_on_windows, a_bulletin_naming_an_open_file_in_another_spelling_fails) {
  temp_dir dir;
  const std::string back_slashed = fs::path(dir.path).make_preferred().string();
  const std::string clashes[] = {"callers.log", ".\\CALLERS.LOG", back_slashed + "\\Callers.Log",
                                 "a.ans",       "Sub\\..\\A.ANS", dir.path + "/qorval.cfg"};
  fs::create_directory(dir / "Sub");
  for (const std::string& clash : clashes) {
    SCOPED_TRACE(clash);
    write_file(dir / "QORVAL.CFG", dos_lines({"Board", "CALLERS.LOG", "A.ANS", clash, "NONE", "NONE"}));
    write_file(dir / "CALLERS.LOG", small_log);
    const std::string config_before = read_file(dir / "QORVAL.CFG");
    auto r = run_qorval(dir.path, {});
    EXPECT_EQ(1, r.status);
    std::string rows = r.output;  // a long message goes on over the next row
    std::erase(rows, '\n');
    EXPECT_NE(std::string::npos, rows.find("Error Opening " + clash + " file for Output ...... Aborting!")) << r.output;
    // told by what the file is: the callers log, the ANSI bulletin or the configuration
    EXPECT_NE(std::string::npos, r.output.find("): it is the ")) << r.output;
    EXPECT_TRUE(same_bytes(small_log, read_file(dir / "CALLERS.LOG")));
    EXPECT_TRUE(same_bytes(config_before, read_file(dir / "QORVAL.CFG")));
  }
}

TEST(qorval_on_windows, a_bulletin_path_that_is_a_folder_cannot_be_opened) {
  small_board b({"Board", "CALLERS.LOG", "NONE", "Bulletins", "NONE", "NONE"});
  fs::create_directory(b / "Bulletins");
  auto r = run_qorval(b.dir.path, {});
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.output.find("Error Opening Bulletins file for Output ...... Aborting!"));
  EXPECT_TRUE(fs::is_directory(b / "Bulletins"));
}

// The configuration's name comes as a UTF-16 argument; the names inside it are UTF-8.
TEST(qorval_on_windows, reads_and_writes_files_named_outside_ascii) {
  temp_dir dir;
  const std::string config = "Q\xC3\xB6rval.CFG", log = "C\xC3\xA4llers.LOG",
                    bulletin = "B\xC3\xBCll\xE2\x94\x80tin.ANS";
  write_file(dir / config, dos_lines({"Board", log, bulletin, "NONE", "NONE", "NONE"}));
  write_file(dir / log, small_log);
  auto r = run_qorval(dir.path, {config});
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(fs::is_regular_file(fs::path(dir.path) / L"B\u00fcll\u2500tin.ANS"));
  EXPECT_NE(std::string::npos, read_file(dir / bulletin).find("Ann Lee"));
}

// The transcript is the same bytes on every system: lines end in a line feed alone. The
// bulletins end theirs in CR LF.
TEST(qorval_on_windows, the_transcript_lines_end_in_a_line_feed) {
  small_board b({"Board", "CALLERS.LOG", "NONE", "A.ASC", "NONE", "NONE"});
  auto r = run_qorval(b.dir.path, {});
  ASSERT_EQ(0, r.status);
  EXPECT_TRUE(same_bytes(std::string(28, ' ') + "Quennelworks Presents!\n" + std::string(17, ' ') +
                             "QORVAL, Bulletin Creator for Spitfire BBS's\n" + std::string(17, ' ') +
                             std::string(43, '-') + "\n" + std::string(33, ' ') + "Version 1.50\n" +
                             "    Processing Caller #1\n",
                         r.output));
  const std::string bulletin = read_file(b / "A.ASC");
  EXPECT_NE(std::string::npos, bulletin.find("\r\n"));
  EXPECT_EQ(std::string::npos, bulletin.find("\r\r"));
}

// --help and --version print and touch nothing; any other first argument is the configuration's
// path, found as Windows finds a file, whatever the letter case.
TEST(qorval_on_windows, takes_the_options_and_any_other_argument_as_the_configuration) {
  temp_dir dir;
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    auto r = run_qorval(dir.path, {option});
    EXPECT_EQ(0, r.status);
    EXPECT_NE(std::string::npos, r.output.find(option == std::string("--help") ? "Usage: qorval" : "qorval 1.50\n"));
    EXPECT_EQ(std::string::npos, r.output.find('\r'));
    EXPECT_TRUE(fs::is_empty(dir.path));
  }
  small_board b({"Board", "CALLERS.LOG", "NONE", "A.ASC", "NONE", "NONE"}, small_log, "--help");
  auto r = run_qorval(b.dir.path, {"--HELP"});
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_NE(std::string::npos, read_file(b / "A.ASC").find("Ann Lee"));
}

// The lines of a file the script wrote, each of which must end in CR LF.
std::vector<std::string> log_lines(const std::string& path) {
  std::vector<std::string> lines;
  if (!testing::file_exists(path)) return lines;
  std::istringstream in(read_file(path));
  for (std::string line; std::getline(in, line);) {
    EXPECT_TRUE(line.ends_with('\r')) << line;
    if (line.ends_with('\r')) line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The nightly script, beside a copy of qorval.exe as in the ZIP, run through cmd /c from a folder
// that is neither the board's nor its own, as Task Scheduler runs a task's command. Its status
// is QORVAL's; each line QORVAL writes on standard error goes to QORVAL-NIGHTLY.LOG beside the
// configuration after one date and time, and then QORVAL's status, good nights included.
TEST(nightly_script, keeps_qorval_s_status_and_logs_its_standard_error_dated) {
  temp_dir install;
  fs::copy_file(fs::absolute(QORVAL_BINARY), fs::path(install / "qorval.exe"));
  fs::copy_file(QORVAL_NIGHTLY_SCRIPT, fs::path(install / "qorval-nightly.cmd"));
  small_board board({"Board", "CALLERS.LOG", "NONE", "BULLETIN\\A.ASC", "NONE", "SCHEME.CLR"});
  fs::create_directory(board / "BULLETIN");
  const std::string configuration = fs::path(board / "QORVAL.CFG").make_preferred().string();
  const std::string log = board / "QORVAL-NIGHTLY.LOG";
  const auto nightly = [&](const std::string& argument) {
    const fs::path old = fs::current_path();
    fs::current_path(install.path);  // a folder that is not the board's
    // cmd /c takes off the outer quotes, leaving the script's path and its argument quoted.
    const std::string script = fs::path(install / "qorval-nightly.cmd").make_preferred().string();
    const int status =
        std::system(("\"\"" + script + "\"" + (argument.empty() ? "" : " \"" + argument + "\"") + "\"").c_str());
    fs::current_path(old);
    return status;
  };

  // A good night with a colour scheme that is missing: status 0, the warning and the status logged.
  EXPECT_EQ(0, nightly(configuration));
  EXPECT_NE(std::string::npos, read_file(board / "BULLETIN/A.ASC").find("Ann Lee"));
  std::vector<std::string> lines = log_lines(log);
  ASSERT_EQ(2u, lines.size());
  const std::size_t stamp = lines[0].find(" qorval: warning: ");
  ASSERT_NE(std::string::npos, stamp) << lines[0];
  EXPECT_NE(0u, stamp);  // the date and time come first
  EXPECT_EQ(lines[0].substr(0, stamp) + " qorval.exe ended with exit status 0", lines[1]);

  // A failing night: status 1, its line and its status after one time stamp; the lines before kept.
  fs::rename(board / "CALLERS.LOG", board / "CALLERS.OLD");
  EXPECT_EQ(1, nightly(configuration));
  lines = log_lines(log);
  ASSERT_EQ(4u, lines.size());
  const std::string when = lines[2].substr(0, lines[2].find(" qorval: "));
  EXPECT_FALSE(when.empty());
  EXPECT_EQ(when + " qorval: cannot open callers log \"CALLERS.LOG\" (configuration line 2, looked for in " +
                fs::path(board.dir.path).make_preferred().string() + "): No such file or directory",
            lines[2]);
  EXPECT_EQ(when + " qorval.exe ended with exit status 1", lines[3]);

  // A configuration in a folder that is not there, and no configuration at all: status 1 and 2,
  // each line beside the script.
  EXPECT_EQ(1, nightly(board / "GONE\\QORVAL.CFG"));
  EXPECT_EQ(2, nightly(""));
  lines = log_lines(install / "QORVAL-NIGHTLY.LOG");
  ASSERT_EQ(2u, lines.size());
  EXPECT_NE(std::string::npos, lines[0].find(" cannot change to the folder of "));
  EXPECT_NE(std::string::npos, lines[1].find(" no configuration given; usage: qorval-nightly.cmd C:\\BBS\\QORVAL.CFG"));
}

}  // namespace
}  // namespace qorval
