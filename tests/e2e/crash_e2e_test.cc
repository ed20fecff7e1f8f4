// The built program killed at a chosen system call (strace injects SIGKILL there), then a run
// whose callers log has been moved away: the three bulletins are all old or all new, none torn,
// no file left behind, and on a new board none half made. And the order of a whole run's calls:
// the journal on the disk before any bulletin is made or written, each bulletin synced after its
// last write, the journal taken away after.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>

#include "helpers.h"

namespace qorval {
namespace {

using testing::example_board;
using testing::example_bulletins;
using testing::golden_bulletin;
using testing::read_file;
using testing::strace_unusable;
using testing::write_file;
using testing::yesterdays_text;

// strace, and under it the program. LeakSanitizer cannot work under a tracer, and says so with
// status 1: a build with it looks for no leaks here.
constexpr const char* strace_command = "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" strace -qq -f ";

// Runs a shell command in `dir`; its exit status, 128 + the signal for one a signal ended.
int shell_in(const std::string& dir, const std::string& command) {
  const int raw = std::system(("cd '" + dir + "' && " + command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

TEST(crash, killed_at_any_of_the_first_writing_calls_leaves_the_bulletins_all_old_or_all_new) {
  if (const auto why = strace_unusable()) GTEST_SKIP() << *why;
  const char* const kinds[] = {"write", "pwrite64", "ftruncate", "fallocate", "fsync", "fdatasync", "unlink", "rename"};
  for (const bool new_board : {false, true}) {
    for (const char* kind : kinds) {
      for (int n = 1; n <= 12; ++n) {
        SCOPED_TRACE(std::string(new_board ? "a new board" : "yesterday's bulletins") + ", killed at " + kind + " " +
                     std::to_string(n));
        example_board b;
        if (new_board)
          for (const char* name : example_bulletins) std::filesystem::remove(b / name);
        std::string next = read_file(b / "QORVAL.CFG");
        next.replace(next.find("CALLERS.LOG"), 11, "MOVED.LOG");
        write_file(b / "NEXT.CFG", next);
        const std::set<std::string> before = names_in(b.dir.path);
        const int killed =
            shell_in(b.dir.path, std::string(strace_command) + "-o /dev/null -e trace=" + kind + " -e inject=" + kind +
                                     ":signal=KILL:when=" + std::to_string(n) + " " QORVAL_BINARY);
        if (killed == 0) break;  // the run makes fewer such calls: it ended whole
        EXPECT_EQ(128 + SIGKILL, killed);
        EXPECT_EQ(1, shell_in(b.dir.path, QORVAL_BINARY " NEXT.CFG"));  // its log is not there
        std::size_t old_ones = 0, new_ones = 0;
        for (const char* name : example_bulletins) {
          const bool there = testing::file_exists(b / name);
          const std::string now = there ? read_file(b / name) : std::string();
          const bool old = new_board ? !there : now == yesterdays_text;
          old_ones += old;
          new_ones += there && testing::same_bytes(golden_bulletin(name), now);
          EXPECT_TRUE(old || (there && now == golden_bulletin(name))) << name << " is torn";
        }
        EXPECT_TRUE(old_ones == 3 || new_ones == 3) << old_ones << " old, " << new_ones << " new";
        std::set<std::string> after = names_in(b.dir.path);
        if (new_board && new_ones == 3)
          for (const char* name : example_bulletins) after.erase(name);
        EXPECT_EQ(before, after) << "a file was left behind";
      }
    }
  }
}

// The calls of one run on a new board, each with the file it is on (strace -y).
TEST(crash, a_run_syncs_its_journal_first_each_bulletin_after_its_last_write_and_takes_the_journal_away_last) {
  if (const auto why = strace_unusable()) GTEST_SKIP() << *why;
  example_board b;
  for (const char* name : example_bulletins) std::filesystem::remove(b / name);
  const std::string trace = b / "calls";
  ASSERT_EQ(0,
            shell_in(b.dir.path,
                     std::string(strace_command) + "-y -o '" + trace +
                         "' -e trace=openat,pwrite64,write,ftruncate,fallocate,fdatasync,fsync,unlink " QORVAL_BINARY));
  std::vector<std::string> calls;
  std::istringstream lines(read_file(trace));
  for (std::string line; std::getline(lines, line);)
    if (line.find(b.dir.path) != std::string::npos || line.find("unlink(") != std::string::npos) calls.push_back(line);
  std::filesystem::remove(trace);
  const auto first = [&](const std::string& part) {
    return std::find_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.find(part) != c.npos; }) -
           calls.begin();
  };
  const auto last = [&](const std::string& part) {
    std::ptrdiff_t at = -1;
    for (std::size_t i = 0; i < calls.size(); ++i)
      if (calls[i].find(part) != std::string::npos) at = static_cast<std::ptrdiff_t>(i);
    return at;
  };
  const std::string journal = "TOPTEN.ANS-journal>";
  const std::ptrdiff_t journal_synced = first("fdatasync(");
  ASSERT_LT(journal_synced, static_cast<std::ptrdiff_t>(calls.size())) << "the journal is never synced";
  EXPECT_NE(std::string::npos, calls[static_cast<std::size_t>(journal_synced)].find(journal));
  const std::ptrdiff_t folder_synced = first("fsync(");
  EXPECT_LT(journal_synced, folder_synced);
  const std::ptrdiff_t journal_gone = last("unlink(\"TOPTEN.ANS-journal\")");
  ASSERT_GE(journal_gone, 0) << "the journal is never taken away";
  for (const char* name : example_bulletins) {
    SCOPED_TRACE(name);
    const std::string file = std::string(name) + ">";
    EXPECT_LT(folder_synced, first("\"" + std::string(name) + "\", O_RDWR|O_CREAT")) << "made before the journal";
    std::ptrdiff_t last_write = -1, last_sync = -1;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      const std::string& c = calls[i];
      if (c.find(file) == std::string::npos) continue;
      if (c.find("pwrite64(") != c.npos || c.find("ftruncate(") != c.npos) last_write = static_cast<std::ptrdiff_t>(i);
      if (c.find("fdatasync(") != c.npos) last_sync = static_cast<std::ptrdiff_t>(i);
    }
    ASSERT_GE(last_write, 0);
    EXPECT_LT(last_write, last_sync) << "not synced after its last write";
    EXPECT_LT(last_sync, journal_gone) << "the journal went before the bulletin was on the disk";
  }
}

}  // namespace
}  // namespace qorval
