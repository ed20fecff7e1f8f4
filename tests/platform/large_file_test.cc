// Files past 4 GiB, on every build: a sparse log of 5 GiB (its holes take no disk), with caller
// blocks written past 2^32, read back through the system interface and the text reader.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "helpers.h"
#include "platform/os.h"
#include "platform/text_stream.h"

namespace qorval {
namespace {

using testing::temp_dir;

constexpr std::uint64_t gib = std::uint64_t{1} << 30;

TEST(large_file, a_sparse_log_of_5_gib_is_opened_sized_and_read_past_4_gib) {
  temp_dir dir;
  const std::string path = dir / "CALLERS.LOG";
  const std::string block = "CALLER # 4294967297\r\n  Ann Lee called at 10:00:00 on 01-02-24 using Node 1\r\n";
  // Just past 2^32, and a little under the end, so an offset cut to 32 bits lands on a hole.
  const std::uint64_t places[] = {4 * gib + 1, 5 * gib - 2 * block.size()};
  os::file_handle f = os::no_file;
  ASSERT_EQ(0, os::open_for_writing(path, f));
  ASSERT_EQ(0, os::set_length(f, 5 * gib));
  for (std::uint64_t at : places) ASSERT_EQ(block.size(), os::write_at(f, block.data(), block.size(), at).bytes);
  ASSERT_EQ(0, os::close(f));

  ASSERT_EQ(0, os::open_for_reading(path, f));
  os::file_info info;
  ASSERT_EQ(0, os::info_of(f, info));
  EXPECT_EQ(os::file_kind::regular, info.kind);
  EXPECT_EQ(5 * gib, info.size);
  for (std::uint64_t at : places) {
    SCOPED_TRACE("at " + std::to_string(at));
    std::string got(block.size(), '\0');
    const os::io_result r = os::read_at(f, got.data(), got.size(), at);
    EXPECT_EQ(0, r.error);
    EXPECT_EQ(block, got.substr(0, r.bytes));
    // The reader keeps its place as a 64-bit offset and reads the block's lines from there.
    text_reader in = make_text_reader(f, 64);
    in.position = at;
    read_line_result line = read_line(in);
    ASSERT_EQ(read_status::line, line.status);
    EXPECT_EQ("CALLER # 4294967297", line.line);
    line = read_line(in);
    ASSERT_EQ(read_status::line, line.status);
    EXPECT_EQ("  Ann Lee called at 10:00:00 on 01-02-24 using Node 1", line.line);
  }
  // Past the end is the end, not a wrapped offset's bytes.
  char past[8];
  const os::io_result r = os::read_at(f, past, sizeof past, 5 * gib);
  EXPECT_EQ(0u, r.bytes);
  EXPECT_EQ(0, r.error);
  ASSERT_EQ(0, os::close(f));
}

}  // namespace
}  // namespace qorval
