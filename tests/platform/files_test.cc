#include "platform/files.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "helpers.h"

namespace qorval {
namespace {

using testing::read_file;
using testing::temp_dir;
using testing::write_file;

TEST(open_bulletin, creates_an_ordinary_file_and_keeps_an_old_ones_bytes) {
  temp_dir dir;
  mode_t old_mask = ::umask(022);
  open_result created = open_bulletin(dir / "new", {});
  ::umask(old_mask);
  ASSERT_GE(created.fd, 0);
  struct stat st {};
  ASSERT_EQ(0, ::stat((dir / "new").c_str(), &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(0644u, st.st_mode & 0777);
  EXPECT_EQ(0, close_file(created.fd));

  write_file(dir / "old", "last night's bulletin");
  open_result kept = open_bulletin(dir / "old", {});
  ASSERT_GE(kept.fd, 0);
  EXPECT_EQ("last night's bulletin", read_file(dir / "old"));
  EXPECT_EQ(0, close_file(kept.fd));
}

TEST(open_bulletin, leaves_a_file_it_may_not_have_untouched) {
  temp_dir dir;
  write_file(dir / "log", "the callers log");
  write_file(dir / "locked", "held by another program");
  ::mkdir((dir / "folder").c_str(), 0755);
  open_result log = open_for_reading(dir / "log");
  ASSERT_GE(log.fd, 0);
  int holder = ::open((dir / "locked").c_str(), O_RDONLY);
  ASSERT_EQ(0, ::flock(holder, LOCK_EX));

  const std::string refused[] = {dir / "log", dir.path + "/./log", dir / "locked", dir / "folder",
                                 std::string("with\0nul", 8)};
  for (const std::string& path : refused) {
    SCOPED_TRACE(path);
    open_result r = open_bulletin(path, {log.identity});
    EXPECT_LT(r.fd, 0);
    EXPECT_NE(0, r.os_error);
  }
  EXPECT_EQ("the callers log", read_file(dir / "log"));
  EXPECT_EQ("held by another program", read_file(dir / "locked"));
  ::close(holder);
  EXPECT_EQ(0, close_file(log.fd));
}

TEST(open_bulletin, a_device_is_written_as_it_is) {
  open_result r = open_bulletin("/dev/null", {});
  EXPECT_GE(r.fd, 0);
  EXPECT_EQ(0, close_file(r.fd));
}

TEST(open_for_reading, refuses_a_directory_and_a_fifo_does_not_block) {
  temp_dir dir;
  EXPECT_EQ(EISDIR, open_for_reading(dir.path).os_error);
  ASSERT_EQ(0, ::mkfifo((dir / "fifo").c_str(), 0600));
  open_result fifo = open_for_reading(dir / "fifo");
  EXPECT_GE(fifo.fd, 0);
  EXPECT_EQ(0, close_file(fifo.fd));
  EXPECT_LT(open_bulletin(dir / "fifo", {}).fd, 0);  // no reader: fails at once, never hangs
}

// Fails the `occurrence`-th call of `kind` with `error` while it lives.
struct failing_call {
  os::call kind;
  int occurrence;
  int error;
  int seen = 0;
  failing_call(os::call k, int n, int e) : kind(k), occurrence(n), error(e) {
    os::set_fault_hook(
        [](std::uint64_t, os::call what, void* context) {
          auto& f = *static_cast<failing_call*>(context);
          return what == f.kind && ++f.seen == f.occurrence ? f.error : 0;
        },
        this);
  }
  ~failing_call() { os::set_fault_hook(nullptr, nullptr); }
  failing_call(const failing_call&) = delete;
  failing_call& operator=(const failing_call&) = delete;
};

// The same file keeps its links and gets exactly the new bytes, or keeps exactly the old ones.
TEST(replace_content, replaces_in_place_or_leaves_the_old_bytes) {
  const std::string old_text = "yesterday's much longer bulletin text\r\n";
  const std::string new_text = "today's\r\n";
  struct row {
    std::string what;
    os::call failing;
    int occurrence;
    int error;
    bool replaced;
  };
  const row rows[] = {
      {"nothing fails", os::call::read, 1, 0, true},
      {"no room", os::call::reserve, 1, ENOSPC, false},
      {"the write fails", os::call::write_at, 1, EIO, false},
      {"the cut fails", os::call::set_length, 1, EIO, false},
      {"opened write-only", os::call::open_for_writing, 1, EACCES, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    temp_dir dir;
    write_file(dir / "bulletin", old_text);
    ASSERT_EQ(0, ::link((dir / "bulletin").c_str(), (dir / "link").c_str()));
    struct stat before {};
    ASSERT_EQ(0, ::stat((dir / "bulletin").c_str(), &before));
    int error = 0;
    {
      failing_call failing(r.failing, r.occurrence, r.error);
      open_result b = open_bulletin(dir / "bulletin", {});
      ASSERT_NE(os::no_file, b.fd);
      std::string old;
      const bool old_known = read_content(b.fd, old);
      EXPECT_EQ(r.failing != os::call::open_for_writing, old_known);  // a write-only file cannot be read
      if (old_known) {
        EXPECT_EQ(old_text, old);
      }
      error = replace_content(b, new_text, old_known ? &old : nullptr);
      EXPECT_EQ(0, close_file(b.fd));
    }
    EXPECT_EQ(r.replaced ? 0 : r.error, error);
    EXPECT_EQ(r.replaced ? new_text : old_text, read_file(dir / "link"));
    struct stat after {};
    ASSERT_EQ(0, ::stat((dir / "bulletin").c_str(), &after));
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(2u, after.st_nlink);
  }
}

}  // namespace
}  // namespace qorval
