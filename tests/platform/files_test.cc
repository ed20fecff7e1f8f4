#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "fault_hook.h"
#include "helpers.h"
#include "publish/bulletin_file.h"

namespace qorval {
namespace {

using testing::read_file;
using testing::temp_dir;
using testing::write_file;

// An open that makes a new file and then fails (setting its flags, after the system made it)
// leaves no file behind.
TEST(open_bulletin, a_create_that_fails_after_making_the_file_leaves_none) {
  temp_dir dir;
  {
    // The hook lasts only for this inner block, so it is gone before the folder is checked.
    const testing::scoped_fault_hook after_making([](const os::seam_call& c) {
      // The handle tells the two moments apart: while it is no_file nothing has been opened yet
      // and the empty fault lets the call go on; once it is set, the file exists and EIO is given.
      const bool flags_of_a_made_file = c.what == os::call::open_for_writing && c.file != os::no_file;
      return flags_of_a_made_file ? os::fault{.error = EIO} : os::fault{};
    });
    const open_result failed = open_bulletin(dir / "new", {});
    EXPECT_EQ(os::no_file, failed.fd);
    EXPECT_EQ(EIO, failed.os_error);
  }
  EXPECT_FALSE(testing::file_exists(dir / "new"));
}

TEST(open_bulletin, creates_an_ordinary_file_and_keeps_an_old_ones_bytes) {
  temp_dir dir;
  // With mask 022 a file asked for as 0666 comes out as 0644, whatever mask the tests were started
  // under. The mask belongs to the whole process, so it is put back before an assertion can leave
  // the test.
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

// A bulletin the run made is taken away by its path only while the path still names it and it is
// still empty; a link to no file yet gets its file made through it, and that file goes again
// while the link stays.
TEST(open_bulletin, takes_away_only_the_empty_file_it_made) {
  temp_dir dir;
  open_result made = open_bulletin(dir / "new", {});
  ASSERT_GE(made.fd, 0);
  EXPECT_TRUE(made.created);
  write_file(dir / "other", "another program's file");
  ASSERT_EQ(0, ::rename((dir / "other").c_str(), (dir / "new").c_str()));
  EXPECT_EQ(0, os::remove_created(made.fd, dir / "new"));
  EXPECT_EQ("another program's file", read_file(dir / "new"));

  open_result filled = open_bulletin(dir / "filled", {});
  ASSERT_GE(filled.fd, 0);
  write_file(dir / "filled", "another run's bulletin");  // the same file, written through its name
  EXPECT_EQ(0, os::remove_created(filled.fd, dir / "filled"));
  EXPECT_EQ("another run's bulletin", read_file(dir / "filled"));

  ASSERT_EQ(0, ::symlink("target", (dir / "link").c_str()));
  open_result through = open_bulletin(dir / "link", {});
  ASSERT_GE(through.fd, 0);
  EXPECT_TRUE(through.created);
  EXPECT_TRUE(testing::file_exists(dir / "target"));
  EXPECT_EQ(0, os::remove_created(through.fd, dir / "link"));
  EXPECT_FALSE(testing::file_exists(dir / "target"));
  struct stat st {};
  EXPECT_EQ(0, ::lstat((dir / "link").c_str(), &st));
}

// A file an open made whose lock another program took first is that program's: the failed open
// leaves it.
TEST(open_bulletin, leaves_a_file_it_made_to_the_program_that_locked_it_first) {
  temp_dir dir;
  int other = -1;
  const testing::scoped_fault_hook lock_taken_first([&](const os::seam_call& c) {
    if (c.what == os::call::lock_exclusive && other < 0) {
      other = ::open((dir / "new").c_str(), O_RDWR);
      (void)::flock(other, LOCK_EX);
    }
    return os::fault{};
  });
  const open_result failed = open_bulletin(dir / "new", {});
  EXPECT_EQ(EWOULDBLOCK, failed.os_error);
  EXPECT_TRUE(testing::file_exists(dir / "new"));
  ::close(other);
}

// A file put in the bulletin's place while its lock was waited for is the one to take: the open
// that locked the old file gives up as busy, and the next takes the new one.
TEST(open_bulletin, takes_the_file_the_path_names_once_the_lock_is_had) {
  temp_dir dir;
  write_file(dir / "bulletin", "yesterday's");
  write_file(dir / "other", "put in its place");
  bool renamed = false;
  const testing::scoped_fault_hook rename_at_the_lock([&](const os::seam_call& c) {
    if (c.what == os::call::lock_exclusive && !renamed)
      renamed = ::rename((dir / "other").c_str(), (dir / "bulletin").c_str()) == 0;
    return os::fault{};
  });
  const open_result first = open_bulletin(dir / "bulletin", {});
  EXPECT_TRUE(renamed);
  EXPECT_TRUE(first.busy);
  EXPECT_EQ(os::no_file, first.fd);
  open_result second = open_bulletin(dir / "bulletin", {});
  ASSERT_GE(second.fd, 0);
  EXPECT_EQ(std::string("put in its place").size(), second.size);
  EXPECT_EQ(0, close_file(second.fd));
}

TEST(open_bulletin, leaves_a_file_it_may_not_have_untouched) {
  temp_dir dir;
  write_file(dir / "log", "the callers log");
  write_file(dir / "locked", "held by another program");
  ::mkdir((dir / "folder").c_str(), 0755);
  open_result log = open_for_reading(dir / "log");
  ASSERT_GE(log.fd, 0);
  // A flock lock belongs to one open of the file, so this separate open conflicts with later ones
  // even inside the same process and can stand for another program.
  int holder = ::open((dir / "locked").c_str(), O_RDONLY);
  ASSERT_EQ(0, ::flock(holder, LOCK_EX));

  // The log appears under two spellings because it must be known by identity, not by path text.
  // The explicit length 8 keeps the NUL inside the string; without it the path would be just
  // "with".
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

// What is not an ordinary file, as a device or a FIFO someone reads, is written as it is: never
// reserved, cut or read back. The FIFO is the test's own, so no other program's file is locked.
TEST(open_bulletin, a_fifo_with_a_reader_is_written_as_it_is) {
  temp_dir dir;
  ASSERT_EQ(0, ::mkfifo((dir / "fifo").c_str(), 0600));
  const int reader = ::open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  open_result r = open_bulletin(dir / "fifo", {});
  ASSERT_GE(r.fd, 0);
  EXPECT_FALSE(r.regular);
  EXPECT_EQ(0, replace_content(r, "new text", old_content{}).error);
  EXPECT_EQ(0, close_file(r.fd));
  char got[16] = {};
  EXPECT_EQ(8, ::read(reader, got, sizeof got));
  EXPECT_STREQ("new text", got);
  ::close(reader);
}

TEST(open_for_reading, refuses_a_directory_and_a_fifo_does_not_block) {
  temp_dir dir;
  EXPECT_EQ(EISDIR, open_for_reading(dir.path).os_error);
  ASSERT_EQ(0, ::mkfifo((dir / "fifo").c_str(), 0600));
  open_result fifo = open_for_reading(dir / "fifo");
  EXPECT_GE(fifo.fd, 0);
  EXPECT_EQ(0, close_file(fifo.fd));
  // The read end has to be closed by now, or this open would find a reader.
  EXPECT_LT(open_bulletin(dir / "fifo", {}).fd, 0);  // no reader: fails at once, never hangs
}

}  // namespace
}  // namespace qorval
