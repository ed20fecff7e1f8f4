#include "platform/text_stream.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "fault_hook.h"
#include "helpers.h"
#include "platform/os.h"

namespace qorval {
namespace {

using testing::temp_dir;
using testing::write_file;

// Stops at the first status other than line, so a failed read would look like the end here; the
// read error test calls read_line itself.
std::vector<std::string> read_all_lines(const std::string& path, std::size_t capacity) {
  os::file_handle fd = os::no_file;
  EXPECT_EQ(0, os::open_for_reading(path, fd));
  text_reader in = make_text_reader(fd, capacity);
  std::vector<std::string> lines;
  for (read_line_result r = read_line(in); r.status == read_status::line; r = read_line(in)) lines.emplace_back(r.line);
  EXPECT_EQ(0, os::close(fd));
  return lines;
}

TEST(read_line, reads_dos_text_lines_whole_at_every_buffer_size) {
  struct row {
    std::string file;
    std::vector<std::string> lines;
  };
  const std::string long_line(5000, 'x');
  // "\x1A" stands apart from "after" because a hex escape takes in every hex digit that follows
  // it, here the a and f.
  const row rows[] = {
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nNONE", {"a", "NONE"}},  // no line feed after NONE: kept whole
      {"\n\r\n", {"", ""}},
      {"", {}},
      {"x\ry\r\r\n", {"xy"}},            // every carriage return dropped
      {"a\r\nlast\r\r", {"a", "last"}},  // also at the end of a last line without a line feed
      {"a\r\x1A\r\nb\r\n", {"a"}},       // and before a Ctrl-Z
      {"one\ntwo\x1A"
       "three\n",
       {"one", "two"}},  // Ctrl-Z ends the file
      {"\x1A"
       "after\n",
       {}},
      {long_line + "\r\nnext", {long_line, "next"}},  // never split into pieces
  };
  temp_dir dir;
  for (const row& r : rows) {
    write_file(dir / "f", r.file);
    // At capacity 1 a carriage return and its line feed cannot share the buffer.
    for (std::size_t capacity : {1u, 3u, 65536u}) {
      SCOPED_TRACE("file of " + std::to_string(r.file.size()) + " bytes, capacity " + std::to_string(capacity));
      EXPECT_EQ(r.lines, read_all_lines(dir / "f", capacity));
    }
  }
}

TEST(read_line, a_read_error_is_not_the_end_of_the_file) {
  // Reading /proc/self/mem at offset 0 fails: nothing is mapped there.
  if (!testing::linux_devices_reachable()) GTEST_SKIP() << "needs /proc/self/mem";
  os::file_handle fd = os::no_file;
  ASSERT_EQ(0, os::open_for_reading("/proc/self/mem", fd));
  text_reader in = make_text_reader(fd, 64);
  read_line_result r = read_line(in);
  EXPECT_EQ(read_status::failed, r.status);
  EXPECT_NE(0, r.os_error);
  EXPECT_EQ(0, os::close(fd));
}

TEST(dos_text, writes_line_feeds_as_crlf_and_reports_a_full_disk) {
  temp_dir dir;
  os::file_handle fd = os::no_file;
  ASSERT_EQ(0, os::open_for_writing(dir / "out", fd));
  std::string out;
  append_dos_text(out, "a\nb");
  append_dos_text(out, "\n\n");
  EXPECT_EQ(0, write_all(fd, out));
  EXPECT_EQ(0, os::close(fd));
  EXPECT_TRUE(testing::same_bytes("a\r\nb\r\n\r\n", testing::read_file(dir / "out")));

  // A disk that fills up part way: a short write goes on with the rest, a full disk is told.
  struct row {
    const char* what;
    testing::planned_failure write;
    int error;
    std::string left;  // what the file holds after it
  };
  const row rows[] = {
      {"a short write", {os::call::write, 1, 0, 2}, 0, "line\r\n"},
      {"a full disk after a part", {os::call::write, 1, ENOSPC, 2}, ENOSPC, "li"},
      {"a full disk at once", {os::call::write, 0, ENOSPC}, ENOSPC, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    ASSERT_EQ(0, os::open_for_writing(dir / r.what, fd));
    std::string line;
    append_dos_text(line, "line\n");
    {
      const testing::failing_calls faults({r.write});
      EXPECT_EQ(r.error, write_all(fd, line));
    }
    EXPECT_EQ(0, os::close(fd));
    EXPECT_TRUE(testing::same_bytes(r.left, testing::read_file(dir / r.what)));
  }
}

}  // namespace
}  // namespace qorval
