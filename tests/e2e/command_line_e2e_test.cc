// End to end: --help and --version, and the configuration path that only looks like an option.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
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
      {{"--show", "TOPTEN.ASC"}, cannot},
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

// Into a pipe whose reader has gone, the usage and a shown bulletin end the program by SIGPIPE,
// as a Unix tool ends.
TEST(qorval_command_line, help_into_a_closed_pipe_ends_by_sigpipe) {
  const std::string bulletin = std::string(QORVAL_TEST_DATA) + "/example-TOPTEN.ANS";
  for (std::vector<const char*> arguments : {std::vector<const char*>{"--help"}, {"--show", bulletin.c_str()}}) {
    SCOPED_TRACE(arguments[0]);
    int ends[2];
    ASSERT_EQ(0, ::pipe(ends));
    ::close(ends[0]);  // no reader
    arguments.insert(arguments.begin(), QORVAL_BINARY);
    arguments.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(ends[1], 1);
      std::signal(SIGPIPE, SIG_DFL);
      ::execv(QORVAL_BINARY, const_cast<char* const*>(arguments.data()));
      ::_exit(127);
    }
    ::close(ends[1]);
    int status = 0;
    ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
  }
}

// A file that cannot be shown is told on standard error, with the folder a relative path was
// looked for in; a read that fails after the open too (/proc/self/mem fails at offset 0).
TEST(qorval_command_line, show_fails_with_a_message_when_its_file_cannot_be_read) {
  struct row {
    std::string path;
    std::string err;  // "{dir}": the folder it runs in
  };
  const row rows[] = {
      {"NOPE.ASC", "qorval: cannot open \"NOPE.ASC\" (looked for in {dir}): No such file or directory\n"},
      {".", "qorval: cannot open \".\" (looked for in {dir}): Is a directory\n"},
      {"/proc/self/mem", "qorval: cannot read \"/proc/self/mem\": Input/output error\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.path);
    temp_dir dir;
    split_result result = run_qorval_split(dir.path, {"--show", r.path});
    EXPECT_EQ(1, result.status);
    EXPECT_EQ("", result.out);
    EXPECT_EQ(testing::with_folder(r.err, dir.path), result.err);
  }
}

// Shown from a pipe, 128 MiB go through a block at a time and cost no more memory than a block;
// a FIFO that nobody writes is shown at once, as empty.
TEST(qorval_command_line, show_streams_a_pipe_in_bounded_memory_and_an_unwritten_fifo_is_empty) {
  temp_dir dir;
  const testing::program_result streamed =
      testing::run_shell("head -c 134217728 /dev/zero | " + std::string(QORVAL_BINARY) + " --show /dev/stdin | wc -c");
  EXPECT_EQ(0, streamed.status);
  EXPECT_EQ("134217729\n", streamed.output);  // each NUL a "?", and the last line's end
  rusage usage{};
  ASSERT_EQ(0, ::getrusage(RUSAGE_CHILDREN, &usage));
  EXPECT_LT(usage.ru_maxrss, 64 * 1024) << "KiB";

  ASSERT_EQ(0, ::mkfifo((dir / "FIFO").c_str(), 0600));
  split_result result = run_qorval_split(dir.path, {"--show", "FIFO"});
  EXPECT_EQ(0, result.status);
  EXPECT_EQ("", result.out + result.err);
}

// On a terminal (a pseudo-terminal from script(1)) the colours pass; not under NO_COLOR, nor on
// a terminal of type dumb, nor into a pipe.
TEST(qorval_command_line, show_passes_colours_only_to_a_terminal_that_draws_them) {
  if (testing::run_shell("script -qec true /dev/null").status != 0) GTEST_SKIP() << "no script(1) here";
  const std::string bulletin = std::string(QORVAL_TEST_DATA) + "/example-TOPTEN.ANS";
  struct row {
    std::string settings;
    bool coloured;
  };
  const row rows[] = {
      {"TERM=xterm", true}, {"TERM=xterm NO_COLOR=1", false}, {"TERM=xterm NO_COLOR=", true}, {"TERM=dumb", false}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.settings);
    const testing::program_result got = testing::run_shell("env -u NO_COLOR " + r.settings + " script -qec '" +
                                                           QORVAL_BINARY + " --show " + bulletin + "' /dev/null");
    EXPECT_EQ(0, got.status);
    EXPECT_NE(std::string::npos, got.output.find("Ann Lee"));
    EXPECT_EQ(r.coloured, got.output.find("\x1b[0;1;36;44m") != std::string::npos);
    EXPECT_EQ(r.coloured, got.output.ends_with("\x1b[0m\r\n"));
  }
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
