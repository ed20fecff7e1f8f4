// End to end: --help and --version, and the configuration path that only looks like an option.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "helpers.h"

namespace qorval {
namespace {

using testing::dos_lines;
using testing::file_exists;
using testing::read_file;
using testing::run_qorval;
using testing::run_qorval_split;
using testing::split_result;
using testing::temp_dir;

std::size_t entries(const std::string& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

TEST(qorval_command_line, help_and_version_print_on_standard_output_and_touch_nothing) {
  struct row {
    const char* argument;
    std::vector<std::string> wanted;  // each must appear in standard output
  };
  const row rows[] = {
      {"--help", {"Usage: qorval [configuration-file]\n", "QORVAL.CFG", "./--help", "man qorval"}},
      {"--version", {"qorval 1.50\n"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.argument);
    temp_dir dir;
    split_result result = run_qorval_split(dir.path, {r.argument});
    EXPECT_EQ(0, result.status);
    for (const std::string& text : r.wanted) EXPECT_NE(std::string::npos, result.out.find(text)) << result.out;
    EXPECT_EQ(std::string::npos, result.out.find("Quennelworks"));  // no banner
    EXPECT_EQ("", result.err);
    EXPECT_EQ(0u, entries(dir.path));  // no bulletin, no file at all
  }
  temp_dir dir;
  EXPECT_EQ("qorval 1.50\n", run_qorval_split(dir.path, {"--version"}).out);
}

// Standard output appends to a file already as long as the file-size limit, so not one byte more
// goes in, while standard error, a new file, has room for its line. With SIGXFSZ ignored the write
// fails with EFBIG, as a full disk fails one, rather than ending the program. A check's rows are
// told so just before its last line; the screen's transcript, the operator's view only, is not.
TEST(qorval_command_line, a_text_that_cannot_be_written_fails_with_a_message) {
  const std::string cannot = "qorval: cannot write to standard output: File too large\n";
  struct row {
    std::vector<std::string> arguments;
    std::string err;
  };
  const row rows[] = {
      {{"--version"}, cannot},
      {{"--check"},
       cannot + "qorval: check: nothing written; a run would replace \"TOPTEN.ANS\", \"TOPTEN.ASC\" and "
                "\"TOPTEN.RIP\"\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.arguments[0]);
    testing::example_board b;
    const std::size_t limit = 4096;
    testing::write_file(b / "OUT", std::string(limit, 'x'));
    split_result result =
        run_qorval_split(b.dir.path, r.arguments, ">>OUT", "trap '' XFSZ && prlimit --fsize=" + std::to_string(limit));
    EXPECT_EQ(1, result.status);
    EXPECT_EQ(r.err, result.err);
    EXPECT_EQ(limit, read_file(b / "OUT").size());
  }
}

// Into a pipe whose reader has gone, the usage ends the program by SIGPIPE, as a Unix tool ends.
TEST(qorval_command_line, help_into_a_closed_pipe_ends_by_sigpipe) {
  int ends[2];
  ASSERT_EQ(0, ::pipe(ends));
  ::close(ends[0]);  // no reader
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(ends[1], 1);
    std::signal(SIGPIPE, SIG_DFL);
    ::execl(QORVAL_BINARY, QORVAL_BINARY, "--help", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(ends[1]);
  int status = 0;
  ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
}

TEST(qorval_command_line, any_other_argument_list_is_a_configuration_path) {
  const testing::small_board b({"Board", "CALLERS.LOG", "NONE", "A.ASC", "NONE", "NONE"},
                               dos_lines({">>> This callers log was started at 00:00:01 on 12-01-26", "CALLER # 1",
                                          "  Ann Lee called at 10:00:00 on 12-02-26 using Node 1", " - Net-Mail - "}),
                               "--help");

  auto help = run_qorval(b.dir.path, {"--help"});  // the option, even beside a file of that name
  EXPECT_EQ(0, help.status);
  EXPECT_FALSE(file_exists(b / "A.ASC"));

  struct row {
    std::vector<std::string> arguments;
    std::string message;  // empty: the run succeeds
  };
  const row rows[] = {
      {{"--version", "more"}, "Error Opening --version file for Input ...... Aborting!"},
      {{"--HELP"}, "Error Opening --HELP file for Input ...... Aborting!"},
      {{"--help", "more"}, ""},  // the first argument is the configuration; the rest are ignored
      {{"./--help"}, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.arguments[0] + " " + std::to_string(r.arguments.size()));
    std::filesystem::remove(b / "A.ASC");
    auto result = run_qorval(b.dir.path, r.arguments);
    EXPECT_NE(std::string::npos, result.output.find("Quennelworks Presents!"));
    if (r.message.empty()) {
      EXPECT_EQ(0, result.status) << result.output;
      EXPECT_NE(std::string::npos, read_file(b / "A.ASC").find("Ann Lee"));
    } else {
      EXPECT_EQ(1, result.status);
      EXPECT_NE(std::string::npos, result.output.find(r.message)) << result.output;
    }
  }
}

}  // namespace
}  // namespace qorval
