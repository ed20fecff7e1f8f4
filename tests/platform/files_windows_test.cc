// Opening the run's files on Windows: share modes, a file known however its path is spelled,
// paths outside ASCII. The POSIX form of these tests is files_test.cc.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <filesystem>
#include <utility>

#include "helpers.h"
#include "platform/files.h"
#include "publish/bulletin_file.h"

namespace qorval {
namespace {

using testing::hold_mode;
using testing::read_file;
using testing::temp_dir;
using testing::write_file;

namespace fs = std::filesystem;

TEST(open_bulletin, creates_an_ordinary_file_and_keeps_an_old_ones_bytes) {
  temp_dir dir;
  open_result created = open_bulletin(dir / "new", {});
  ASSERT_NE(os::no_file, created.fd);
  EXPECT_EQ(0, close_file(created.fd));
  const DWORD attributes = GetFileAttributesW(fs::path(dir / "new").c_str());
  ASSERT_NE(INVALID_FILE_ATTRIBUTES, attributes);
  EXPECT_EQ(0u, attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY));

  write_file(dir / "old", "last night's bulletin");
  open_result kept = open_bulletin(dir / "old", {});
  ASSERT_NE(os::no_file, kept.fd);
  EXPECT_EQ(0, close_file(kept.fd));  // read back once closed: nothing can read it while it is held
  EXPECT_EQ("last night's bulletin", read_file(dir / "old"));
}

TEST(open_bulletin, leaves_a_file_it_may_not_have_untouched) {
  temp_dir dir;
  write_file(dir / "log", "the callers log");
  write_file(dir / "shown", "shown to a caller");
  write_file(dir / "saved", "saved by an editor");
  write_file(dir / "scheme", "a colour scheme");
  fs::create_directory(dir / "folder");
  open_result log = open_for_reading(dir / "log");
  ASSERT_NE(os::no_file, log.fd);
  os::file_identity scheme;
  ASSERT_EQ(0, os::identify_path(dir / "scheme", scheme));
  struct row {
    std::string path;
    int error;
  };
  const row rows[] = {
      {dir / "LOG", EBUSY},  // the callers log the run holds open, however it is spelled
      {dir.path + "\\log", EBUSY},
      {dir / "SCHEME", EBUSY},  // a file the run reads, not open now: refused by what it is
      {dir.path + "\\folder\\..\\Scheme", EBUSY},
      {dir / "shown", EWOULDBLOCK},  // held by another program
      {dir / "saved", EWOULDBLOCK},
      {dir / "folder", EISDIR},
      {dir.path + "\\folder\\", EISDIR},
      {std::string("with\0nul", 8), EINVAL},
      {dir / "missing/new", ENOENT},
  };
  {
    testing::file_holder shown(dir / "shown", hold_mode::reading);
    testing::file_holder saved(dir / "saved", hold_mode::writing);
    ASSERT_TRUE(shown.held() && saved.held());
    for (const row& r : rows) {
      SCOPED_TRACE(r.path);
      open_result opened = open_bulletin(r.path, {log.identity, scheme});
      EXPECT_EQ(os::no_file, opened.fd);
      EXPECT_EQ(r.error, opened.os_error);
    }
  }
  EXPECT_EQ(0, close_file(log.fd));
  EXPECT_EQ("the callers log", read_file(dir / "log"));
  EXPECT_EQ("shown to a caller", read_file(dir / "shown"));
  EXPECT_EQ("saved by an editor", read_file(dir / "saved"));
  EXPECT_EQ("a colour scheme", read_file(dir / "scheme"));
}

TEST(open_bulletin, a_device_is_written_as_it_is) {
  open_result r = open_bulletin("NUL", {});
  ASSERT_NE(os::no_file, r.fd);
  EXPECT_EQ(0, os::write(r.fd, "x", 1).error);
  EXPECT_EQ(0, close_file(r.fd));
}

TEST(open_for_reading, refuses_a_directory_and_shares_the_log_with_the_board) {
  temp_dir dir;
  EXPECT_EQ(EISDIR, open_for_reading(dir.path).os_error);
  write_file(dir / "log", "the callers log");
  testing::file_holder appending(dir / "log", hold_mode::writing);
  ASSERT_TRUE(appending.held());
  open_result log = open_for_reading(dir / "log");
  EXPECT_NE(os::no_file, log.fd);
  EXPECT_EQ(0, close_file(log.fd));
}

// A second program tries the files while the run holds them: a bulletin is closed to it for
// reading and for writing, the callers log open to it for both.
TEST(share_modes, another_program_cannot_open_a_bulletin_the_run_holds) {
  temp_dir dir;
  write_file(dir / "log", "the callers log");
  write_file(dir / "A.ANS", "old");
  open_result log = open_for_reading(dir / "log");
  open_result bulletin = open_bulletin(dir / "A.ANS", {log.identity});
  ASSERT_NE(os::no_file, log.fd);
  ASSERT_NE(os::no_file, bulletin.fd);
  for (const char* access : {"read", "write"}) {
    SCOPED_TRACE(access);
    EXPECT_EQ(1, testing::run_program(TRY_OPEN_BINARY, dir.path, {access, dir / "A.ANS"}).status);
    EXPECT_EQ(0, testing::run_program(TRY_OPEN_BINARY, dir.path, {access, dir / "log"}).status);
  }
  EXPECT_EQ(0, close_file(bulletin.fd));
  EXPECT_EQ(0, testing::run_program(TRY_OPEN_BINARY, dir.path, {"read", dir / "A.ANS"}).status);
  EXPECT_EQ(0, close_file(log.fd));
}

// A worker's handle of its own to the callers log reads the file the run opened, before and after
// the board rotates the log (renames it and starts a new one under its name), and after the run's
// own handle is closed: never the file that has the path by then.
TEST(open_again, reads_the_open_file_never_the_one_its_path_names_later) {
  temp_dir dir;
  write_file(dir / "CALLERS.LOG", "last night's callers");
  open_result log = open_for_reading(dir / "CALLERS.LOG");
  ASSERT_NE(os::no_file, log.fd);
  const auto reads_last_nights = [](os::file_handle f) {
    char bytes[8] = {};
    const os::io_result got = os::read_at(f, bytes, sizeof bytes, 5);
    return got.error == 0 && std::string(bytes, got.bytes) == "night's ";
  };
  os::file_handle before = os::no_file;
  ASSERT_EQ(0, os::open_again(log.fd, before));
  os::file_info info;
  ASSERT_EQ(0, os::info_of(before, info));
  EXPECT_EQ(log.identity, info.identity);
  EXPECT_TRUE(reads_last_nights(before));

  fs::rename(fs::path(dir / "CALLERS.LOG"), fs::path(dir / "CALLERS.001"));
  write_file(dir / "CALLERS.LOG", "tonight's new callers");
  os::file_handle after = os::no_file;
  // A system that reopens by the path (wine) refuses; Windows gives the renamed file.
  if (os::open_again(log.fd, after) == 0) {
    EXPECT_TRUE(reads_last_nights(after));
    EXPECT_EQ(0, os::close(after));
  }
  EXPECT_EQ(0, close_file(log.fd));
  EXPECT_TRUE(reads_last_nights(before));
  EXPECT_EQ(0, os::close(before));
}

TEST(identify_path, knows_a_file_however_its_path_is_spelled) {
  temp_dir dir;
  fs::create_directory(dir / "Board");
  write_file(dir / "Board/CALLERS.LOG", "log");
  write_file(dir / "Board/OTHER.LOG", "other");
  os::file_identity reference, other;
  ASSERT_EQ(0, os::identify_path(dir / "Board/CALLERS.LOG", reference));
  ASSERT_EQ(0, os::identify_path(dir / "Board/OTHER.LOG", other));
  EXPECT_NE(reference, other);

  const fs::path old = fs::current_path();
  fs::current_path(dir.path);
  const std::string spellings[] = {
      dir.path + "\\Board\\CALLERS.LOG",
      dir / "board/callers.log",
      dir / "BOARD\\Callers.Log",
      dir.path + "/Board/./CALLERS.LOG",
      dir.path + "/Board/../Board/CALLERS.LOG",
      "Board\\callers.log",
      ".\\BOARD/CALLERS.LOG",
  };
  for (const std::string& path : spellings) {
    SCOPED_TRACE(path);
    os::file_identity identity;
    EXPECT_EQ(0, os::identify_path(path, identity));
    EXPECT_EQ(reference, identity);
    open_result opened = open_for_reading(path);
    EXPECT_EQ(reference, opened.identity);
    EXPECT_EQ(0, close_file(opened.fd));
  }
  fs::current_path(old);
}

// Paths are UTF-8; one that is not, as a DOS editor saves it, is read as code page 437.
TEST(open_bulletin, names_files_outside_ascii) {
  temp_dir dir;
  fs::create_directory(fs::path(dir.path) / L"B\u00fcllet\u00efns");
  struct row {
    std::string path;
    std::wstring name;
  };
  const row rows[] = {
      {"B\xC3\xBCllet\xC3\xAFns/\xC3\x9Cnic\xC3\xB8"
       "de.ANS",
       L"B\u00fcllet\u00efns\\\u00dcnic\u00f8de.ANS"},
      {"caf\xC3\xA9 \xE2\x94\x8C\xE2\x94\x80.asc", L"caf\u00e9 \u250c\u2500.asc"},
      {"\x9A"
       "BER.RIP",
       L"\u00dcBER.RIP"},  // code page 437: 0x9A is a capital U with diaeresis
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.path);
    open_result opened = open_bulletin(dir / r.path, {});
    ASSERT_NE(os::no_file, opened.fd);
    EXPECT_EQ(0, os::write(opened.fd, "x", 1).error);
    EXPECT_EQ(0, close_file(opened.fd));
    EXPECT_TRUE(fs::is_regular_file(fs::path(dir.path) / r.name));
  }
}

}  // namespace
}  // namespace qorval

namespace qorval {
namespace {

// A path is taken from the current folder unless it names its drive's root or a share: an
// absolute Windows path must not be reported as looked for in the current folder.
TEST(is_relative_path, tells_drive_and_share_paths_from_relative_ones) {
  const std::pair<const char*, bool> cases[] = {
      {"callers.log", true},
      {"..\\logs\\callers.log", true},
      {"C:callers.log", true},
      {"", true},
      {"C:\\bbs\\callers.log", false},
      {"c:/bbs/callers.log", false},
      {"\\\\server\\bbs\\callers.log", false},
      {"\\bbs\\callers.log", false},
      {"/bbs/callers.log", false},
  };
  for (const auto& [path, relative] : cases) EXPECT_EQ(relative, os::is_relative_path(path)) << path;
}

// NUL is a character device, which the C runtime's isatty takes for a terminal: the console
// check must not, or a scheduled run's output would be drawn with escapes.
TEST(is_terminal, only_a_console_is_one) {
  testing::temp_dir dir;
  for (const std::string& path : {std::string("NUL"), dir / "file"}) {
    SCOPED_TRACE(path);
    os::file_handle f = os::no_file;
    ASSERT_EQ(0, os::open_for_writing(path, f));
    EXPECT_FALSE(os::is_terminal(f));
    EXPECT_EQ(0, os::close(f));
  }
}

// Ctrl-C is SIGINT and Ctrl-Break SIGTERM: a read waiting on a pipe gives up, and the program
// ends with the exit code of a console program stopped by Ctrl-C. False when the system would
// not send the event.
bool interrupts_the_child(const char* event, const char* when, int signal) {
  SCOPED_TRACE(std::string(event) + " " + when);
  testing::temp_dir dir;
  auto result = testing::run_program(INTERRUPT_CHILD_BINARY, dir.path, {event, when});
  if (result.status == 5) return false;
  EXPECT_EQ(static_cast<int>(STATUS_CONTROL_C_EXIT), result.status);
  EXPECT_EQ("read error " + std::to_string(EINTR) + ", interrupt " + std::to_string(signal) + "\n", result.output);
  return true;
}

TEST(interrupts, ctrl_c_ends_a_waiting_read_and_the_program) {
  for (const char* when : {"during", "before"}) EXPECT_TRUE(interrupts_the_child("c", when, os::interrupt_signal));
}

TEST(interrupts, ctrl_break_ends_a_waiting_read_and_the_program) {
  if (!interrupts_the_child("break", "during", os::terminate_signal))
    GTEST_SKIP() << "the system would not send Ctrl-Break (wine sends Ctrl-C only)";
}

}  // namespace
}  // namespace qorval
