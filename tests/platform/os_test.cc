#include "platform/os.h"

#include <cerrno>
#include <gtest/gtest.h>

#include "helpers.h"

namespace qorval {
namespace {

using testing::read_file;
using testing::temp_dir;

// Writing at offsets, reserving, cutting and reading back one file through the interface.
TEST(os, writes_reserves_cuts_and_reads_at_offsets) {
  temp_dir dir;
  os::file_handle f = os::no_file;
  ASSERT_EQ(0, os::open_for_writing(dir / "f", f));
  ASSERT_EQ(0, os::lock_exclusive(f));
  ASSERT_EQ(0, os::reserve(f, 4096));
  os::file_info info;
  ASSERT_EQ(0, os::info_of(f, info));
  EXPECT_EQ(os::file_kind::regular, info.kind);
  ASSERT_EQ(0, os::set_length(f, 0));  // whether reserving moved the length is the system's affair
  EXPECT_EQ(4u, os::write_at(f, "tail", 4, 6).bytes);
  EXPECT_EQ(4u, os::write_at(f, "head", 4, 0).bytes);
  ASSERT_EQ(0, os::info_of(f, info));
  EXPECT_EQ(10u, info.size);
  ASSERT_EQ(0, os::close(f));
  EXPECT_EQ(os::no_file, f);
  EXPECT_EQ(0, os::close(f));  // closing no_file is harmless
  EXPECT_EQ(std::string("head\0\0tail", 10), read_file(dir / "f"));

  ASSERT_EQ(0, os::open_for_reading(dir / "f", f));
  char got[8] = {};
  os::io_result r = os::read_at(f, got, sizeof got, 6);
  EXPECT_EQ(0, r.error);
  EXPECT_EQ("tail", std::string(got, r.bytes));
  r = os::read_at(f, got, sizeof got, 10);
  EXPECT_EQ(0u, r.bytes);  // the end
  EXPECT_EQ(0, r.error);
  os::file_identity by_path;
  ASSERT_EQ(0, os::identify_path(dir / "f", by_path));
  ASSERT_EQ(0, os::info_of(f, info));
  EXPECT_EQ(info.identity, by_path);
  ASSERT_EQ(0, os::close(f));
}

// A bulletin open says when it made the file; only such a file is taken away again, and a check's
// open leaves a missing file missing.
TEST(os, a_file_the_open_made_can_be_taken_away_again) {
  temp_dir dir;
  os::file_handle f = os::no_file;
  os::writing_open how;
  EXPECT_EQ(ENOENT, os::open_for_writing(dir / "new", false, f, how));
  EXPECT_FALSE(testing::file_exists(dir / "new"));
  EXPECT_EQ(0, os::check_creatable(dir / "new"));
  EXPECT_EQ(ENOENT, os::check_creatable(dir / "gone/new"));
  testing::write_file(dir / "plain", "");
  EXPECT_EQ(ENOTDIR, os::check_creatable(dir / "plain/new"));

  ASSERT_EQ(0, os::open_for_writing(dir / "new", true, f, how));
  EXPECT_TRUE(how.created);
  EXPECT_TRUE(how.readable);
  EXPECT_EQ(0, os::remove_created(f, dir / "new"));
  EXPECT_EQ(os::no_file, f);
  EXPECT_FALSE(testing::file_exists(dir / "new"));

  testing::write_file(dir / "old", "old");
  ASSERT_EQ(0, os::open_for_writing(dir / "old", true, f, how));
  EXPECT_FALSE(how.created);
  EXPECT_TRUE(how.readable);
  EXPECT_EQ(0, os::close(f));
  EXPECT_EQ("old", read_file(dir / "old"));
}

TEST(os, reports_errors_as_codes) {
  temp_dir dir;
  os::file_handle f = os::no_file;
  EXPECT_EQ(ENOENT, os::open_for_reading(dir / "missing", f));
  EXPECT_EQ(os::no_file, f);
  EXPECT_EQ(EINVAL, os::open_for_reading(std::string("a\0b", 3), f));
  os::file_identity identity;
  EXPECT_EQ(ENOENT, os::identify_path(dir / "missing", identity));
  EXPECT_FALSE(os::error_text(ENOENT).empty());
  EXPECT_GE(os::usable_processors(), 1u);
}

}  // namespace
}  // namespace qorval
