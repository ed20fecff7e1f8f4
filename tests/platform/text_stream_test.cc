#include "platform/text_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "helpers.h"

namespace qorval {
namespace {

using testing::temp_dir;
using testing::write_file;

std::vector<std::string> read_all_lines(const std::string& path, std::size_t capacity) {
  int fd = ::open(path.c_str(), O_RDONLY);
  text_reader in = make_text_reader(fd, capacity);
  std::vector<std::string> lines;
  for (read_line_result r = read_line(in); r.status == read_status::line; r = read_line(in))
    lines.emplace_back(r.line);
  ::close(fd);
  return lines;
}

TEST(read_line, reads_dos_text_lines_whole_at_every_buffer_size) {
  struct row {
    std::string file;
    std::vector<std::string> lines;
  };
  const std::string long_line(5000, 'x');
  const row rows[] = {
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nNONE", {"a", "NONE"}},                  // no line feed after NONE: kept whole
      {"\n\r\n", {"", ""}},
      {"", {}},
      {"x\ry\r\r\n", {"xy"}},                      // every carriage return dropped
      {"one\ntwo\x1A" "three\n", {"one", "two"}},  // Ctrl-Z ends the file
      {"\x1A" "after\n", {}},
      {long_line + "\r\nnext", {long_line, "next"}},  // never split into pieces
  };
  temp_dir dir;
  for (const row& r : rows) {
    write_file(dir / "f", r.file);
    for (std::size_t capacity : {1u, 3u, 65536u}) {
      SCOPED_TRACE("file of " + std::to_string(r.file.size()) + " bytes, capacity " + std::to_string(capacity));
      EXPECT_EQ(r.lines, read_all_lines(dir / "f", capacity));
    }
  }
}

TEST(read_line, a_read_error_is_not_the_end_of_the_file) {
  // Reading /proc/self/mem at offset 0 fails: nothing is mapped there.
  int fd = ::open("/proc/self/mem", O_RDONLY);
  ASSERT_GE(fd, 0);
  text_reader in = make_text_reader(fd, 64);
  read_line_result r = read_line(in);
  EXPECT_EQ(read_status::failed, r.status);
  EXPECT_NE(0, r.os_error);
  ::close(fd);
}

TEST(text_writer, writes_line_feeds_as_crlf_and_reports_a_full_disk) {
  temp_dir dir;
  int fd = ::open((dir / "out").c_str(), O_WRONLY | O_CREAT, 0666);
  text_writer out{fd, {}, 0};
  write_text(out, "a\nb");
  write_text(out, "\n\n");
  EXPECT_TRUE(flush(out));
  ::close(fd);
  EXPECT_TRUE(testing::same_bytes("a\r\nb\r\n\r\n", testing::read_file(dir / "out")));

  int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  text_writer failing{full, {}, 0};
  write_text(failing, "line\n");
  EXPECT_FALSE(flush(failing));
  EXPECT_EQ(ENOSPC, failing.os_error);
  ::close(full);
}

}  // namespace
}  // namespace qorval
