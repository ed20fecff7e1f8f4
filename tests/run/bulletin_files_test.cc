// The run and the check in-process on the example board, with the seam answering chosen calls:
// what a check leaves for other programs while it scans, what an interrupted check says last, and
// what a failed open or a failed replacement leaves in the folder and says on standard error.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fault_hook.h"
#include "helpers.h"
#include "platform/os.h"
#include "run/run.h"

namespace qorval {
namespace {

using testing::example_board;
using testing::example_bulletins;
using testing::read_file;
using testing::yesterdays_text;

using hook_answer = std::function<os::fault(const os::seam_call&)>;

// What the operator sees of a run but its screen: the status and standard error, whole.
struct ran {
  int status = -1;
  std::string errors;
  run_report report;
};

// One run in the board's folder with `answer` in the seam; standard error as the program writes it.
ran run_here(const example_board& b, const std::vector<std::string>& arguments, const hook_answer& answer) {
  const testing::temp_dir side;
  ran r;
  operator_console oc;
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(b.dir.path);
  {
    const testing::scoped_fault_hook hook(answer);
    r.status = run(arguments, oc, r.report);
  }
  std::filesystem::current_path(old);
  os::file_handle errors = os::no_file;
  EXPECT_EQ(0, os::open_for_writing(side / "errors", errors));
  write_report(r.report, errors);
  EXPECT_EQ(0, os::close(errors));
  r.errors = read_file(side / "errors");
  return r;
}

// Every file of the board's folder with its bytes.
std::map<std::string, std::string> files_of(const example_board& b) {
  std::map<std::string, std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(testing::utf8_path(b.dir.path))) {
    const std::u8string name = entry.path().filename().u8string();
    const std::string text(name.begin(), name.end());
    out[text] = read_file(b / text);
  }
  return out;
}

// Names each file missing, added or changed, with where its bytes first differ.
::testing::AssertionResult same_files(const std::map<std::string, std::string>& expected,
                                      const std::map<std::string, std::string>& actual) {
  std::string wrong;
  for (const auto& [name, bytes] : expected) {
    const auto found = actual.find(name);
    if (found == actual.end())
      wrong += name + " is missing; ";
    else if (found->second != bytes)
      wrong += name + " differs: " + testing::first_difference(bytes, found->second) + "; ";
  }
  for (const auto& [name, bytes] : actual)
    if (expected.count(name) == 0) wrong += name + " is there too; ";
  if (wrong.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << wrong;
}

// The example board's folder with each bulletin holding `bulletins[k]`, or left out where that is
// "(none)".
std::map<std::string, std::string> board_files(const std::vector<std::string>& bulletins) {
  std::map<std::string, std::string> out;
  for (const char* name : testing::example_inputs) out[name] = testing::example_file(name);
  for (std::size_t k = 0; k < bulletins.size(); ++k)
    if (bulletins[k] != "(none)") out[example_bulletins[k]] = bulletins[k];
  return out;
}

// The handle each path was last opened as: that of the first call on a file after its open.
struct opened_handles {
  std::string pending;
  std::map<std::string, os::file_handle> of;
  void see(const os::seam_call& c) {
    if (!pending.empty() && c.file != os::no_file) {
      of[pending] = c.file;
      pending.clear();
    }
    if (c.what == os::call::open_for_reading || c.what == os::call::open_for_writing) pending = std::string(c.path);
  }
  bool is(const std::string& path, os::file_handle f) const {
    const auto found = of.find(path);
    return f != os::no_file && found != of.end() && found->second == f;
  }
};

const std::string check_replaces_all =
    "qorval: check: nothing written; a run would replace \"TOPTEN.ANS\", \"TOPTEN.ASC\" and \"TOPTEN.RIP\"\n";

#ifndef _WIN32
// Whether another program could take the file's lock now, without waiting: a board showing the
// bulletin, or the board beside it running its own scheduled run.
bool lock_free(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

// A check gives each bulletin's lock back as soon as it has looked at it: while it scans the
// callers log, every bulletin can be taken by another program.
TEST(bulletin_files, a_check_holds_no_bulletin_locked_while_it_scans) {
  example_board b;
  int reads = 0, held = 0;
  const ran r = run_here(b, {"--check"}, [&](const os::seam_call& c) {
    // The configuration is read before any bulletin is looked at, the scheme and the log after.
    if (c.what == os::call::read && c.file != os::no_file) {
      ++reads;
      for (const char* name : example_bulletins) held += !lock_free(b / name);
    }
    return os::fault{};
  });
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(check_replaces_all, r.errors);
  EXPECT_GT(reads, 3);
  EXPECT_EQ(0, held);
  EXPECT_TRUE(same_files(board_files({yesterdays_text, yesterdays_text, yesterdays_text}), files_of(b)));
}
#endif

// A check interrupted while it looks at a bulletin or while it scans says so as its last line,
// and only that: no failure and no rows, every file as it was.
TEST(bulletin_files, an_interrupted_check_ends_with_its_own_line) {
  struct row {
    const char* what;
    bool scanning;  // at the scan's first read of the log, else at the first bulletin's look
    int status;
  };
  const row rows[] = {
      {"while a bulletin is looked at", false, 1},
      {"while the log is scanned", true, 1},
  };
  for (const row& r : rows) {
    for (int signal : {os::interrupt_signal, os::terminate_signal}) {
      SCOPED_TRACE(std::string(r.what) + ", signal " + std::to_string(signal));
      example_board b;
      opened_handles opened;
      bool delivered = false;
      const ran got = run_here(b, {"--check"}, [&](const os::seam_call& c) {
        opened.see(c);
        const bool now = !delivered && (r.scanning ? c.what == os::call::read && opened.is("CALLERS.LOG", c.file)
                                                   : c.what == os::call::read_at && opened.is("TOPTEN.ANS", c.file));
        delivered = delivered || now;
        return os::fault{.interrupt = now ? signal : 0};
      });
      EXPECT_TRUE(delivered);
      EXPECT_EQ(r.status, got.status);
      EXPECT_FALSE(got.report.failure);
      EXPECT_EQ("qorval: check: nothing written; the check was interrupted\n", got.errors);
      ASSERT_TRUE(got.report.check);
      EXPECT_TRUE(got.report.check->rows.empty());
      EXPECT_TRUE(same_files(board_files({yesterdays_text, yesterdays_text, yesterdays_text}), files_of(b)));
    }
  }
}

// What a failed open or a failed replacement leaves in the folder and says on standard error,
// every file and every line compared. A read cut short with no error is only a read to go on with.
TEST(bulletin_files, a_failed_open_or_replacement_leaves_each_file_whole_and_says_exactly_what_failed) {
  const std::string made = "(made)";  // the bulletin is missing before the run
  struct row {
    const char* what;
    std::vector<std::string> before;  // each bulletin's bytes, or `made`
    // The answer to a call, given the handles opened so far and how many opens each path has had.
    std::function<os::fault(const os::seam_call&, const opened_handles&, std::map<std::string, int>&)> answer;
    int status;
    std::vector<std::string> after;  // each bulletin's bytes, or "(none)"
    std::vector<std::string> lines;  // standard error; "{dir}": the board's folder
  };
  const std::string old = yesterdays_text;
  const auto cut_short = [](const os::seam_call& c) {
    const bool reading = c.what == os::call::read || c.what == os::call::read_at;
    return reading && c.size > 7 ? os::fault{.partial = 7} : os::fault{};
  };
  // The plain bulletin the run made: its path looked at again once it is locked fails.
  const auto looked_at_again_fails = [](const os::seam_call& c, const opened_handles& h) {
    const bool locked = h.of.count("TOPTEN.ASC") != 0;
    return os::fault{.error = c.what == os::call::identify_path && c.path == "TOPTEN.ASC" && locked ? EIO : 0};
  };
  const row rows[] = {
      {"a bulletin the open made, whose status cannot be read",
       {old, old, made},
       [](const os::seam_call& c, const opened_handles& h, auto&) {
         return os::fault{.error = c.what == os::call::info_of && h.is("TOPTEN.RIP", c.file) ? EIO : 0};
       },
       1,
       {old, old, "(none)"},
       {"qorval: cannot open RIP bulletin \"TOPTEN.RIP\" (configuration line 5, looked for in {dir}): " +
        os::error_text(EIO)}},
      {"a bulletin the open made, whose path cannot be looked at again once it is locked",
       {old, made, old},
       [looked_at_again_fails](const os::seam_call& c, const opened_handles& h, auto&) {
         return looked_at_again_fails(c, h);
       },
       1,
       {old, "(none)", old},
       {"qorval: cannot open ASCII bulletin \"TOPTEN.ASC\" (configuration line 4, looked for in {dir}): " +
        os::error_text(EIO)}},
      {"the same, and the made bulletin cannot be taken away",
       {old, made, old},
       [looked_at_again_fails](const os::seam_call& c, const opened_handles& h, auto&) {
         if (c.what == os::call::remove_created && c.path == "TOPTEN.ASC") return os::fault{.error = EACCES};
         return looked_at_again_fails(c, h);
       },
       1,
       {old, "", old},
       {"qorval: cannot open ASCII bulletin \"TOPTEN.ASC\" (configuration line 4, looked for in {dir}): " +
            os::error_text(EIO),
        "qorval: cannot take away ASCII bulletin \"TOPTEN.ASC\" (configuration line 4, in {dir}): " +
            os::error_text(EACCES) + "; this run made it, and it is left behind"}},
      {"every read cut short, with no error",
       {old, old, old},
       [cut_short](const os::seam_call& c, const opened_handles&, auto&) { return cut_short(c); },
       0,
       {testing::golden_bulletin("TOPTEN.ANS"), testing::golden_bulletin("TOPTEN.ASC"),
        testing::golden_bulletin("TOPTEN.RIP")},
       {}},
      {"every read cut short, and no room for the plain bulletin",
       {old, old, old},
       [cut_short](const os::seam_call& c, const opened_handles& h, auto&) {
         if (c.what == os::call::reserve && h.is("TOPTEN.ASC", c.file)) return os::fault{.error = ENOSPC};
         return cut_short(c);
       },
       1,
       {testing::golden_bulletin("TOPTEN.ANS"), old, testing::golden_bulletin("TOPTEN.RIP")},
       {"qorval: cannot write ASCII bulletin \"TOPTEN.ASC\" (configuration line 4, in {dir}): " +
        os::error_text(ENOSPC)}},
      {"an empty plain bulletin that may only be written, whose write fails part way",
       {old, "", old},
       [](const os::seam_call& c, const opened_handles& h, std::map<std::string, int>& opens) {
         // Its first open finds it there, its second (read-write) is refused: opened write-only.
         if (c.what == os::call::open_for_writing && c.path == "TOPTEN.ASC" && ++opens[std::string(c.path)] == 2)
           return os::fault{.error = EACCES};
         if (c.what == os::call::write_at && h.is("TOPTEN.ASC", c.file)) return os::fault{.error = EIO, .partial = 5};
         return os::fault{};
       },
       1,
       {testing::golden_bulletin("TOPTEN.ANS"), "", testing::golden_bulletin("TOPTEN.RIP")},
       {"qorval: cannot write ASCII bulletin \"TOPTEN.ASC\" (configuration line 4, in {dir}): " + os::error_text(EIO)}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    example_board b;
    for (std::size_t k = 0; k < r.before.size(); ++k) {
      if (r.before[k] == made)
        std::filesystem::remove(testing::utf8_path(b / example_bulletins[k]));
      else
        testing::write_file(b / example_bulletins[k], r.before[k]);
    }
    opened_handles opened;
    std::map<std::string, int> opens;
    const ran got = run_here(b, {}, [&](const os::seam_call& c) {
      opened.see(c);
      return r.answer(c, opened, opens);
    });
    EXPECT_EQ(r.status, got.status);
    std::string expected;
    for (const std::string& line : r.lines) expected += testing::with_folder(line, b.dir.path) + "\n";
    EXPECT_EQ(expected, got.errors);
    EXPECT_TRUE(same_files(board_files(r.after), files_of(b)));
  }
}

}  // namespace
}  // namespace qorval
