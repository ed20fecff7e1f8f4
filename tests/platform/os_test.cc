#include "platform/os.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>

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
}

// The words for the errors the run meets are the same on every system, so its messages read alike.
TEST(os, words_the_errors_of_a_run_alike_on_every_system) {
  const std::pair<int, const char*> words[] = {
      {ENOENT, "No such file or directory"},
      {EACCES, "Permission denied"},
      {EROFS, "Read-only file system"},
      {EWOULDBLOCK, "Resource temporarily unavailable"},
      {EBUSY, "Device or resource busy"},
      {ENOSPC, "No space left on device"},
      {EMFILE, "Too many open files"},
      {ENOMEM, "Cannot allocate memory"},
      {EISDIR, "Is a directory"},
      {EINVAL, "Invalid argument"},
      {ENAMETOOLONG, "File name too long"},
      {EBADF, "Bad file descriptor"},
      {EPIPE, "Broken pipe"},
      {EEXIST, "File exists"},
      {EFBIG, "File too large"},
      {EIO, "Input/output error"},
  };
  for (const auto& [error, text] : words) EXPECT_EQ(text, os::error_text(error)) << error;
}

// The processors counted are those the process may run on, not those the machine has.
TEST(os, counts_the_processors_the_process_may_run_on) {
  const unsigned all = os::usable_processors();
  ASSERT_GE(all, 1u);
  for (unsigned count : {1u, 2u}) {
    if (count > all) continue;
    SCOPED_TRACE(count);
    const testing::processors_limited fewer(count);
    if (!fewer.limited) GTEST_SKIP() << "the processors this process may run on cannot be set";
    EXPECT_EQ(count, os::usable_processors());
  }
  EXPECT_EQ(all, os::usable_processors());
}

// A variable set to the empty text is set: NO_COLOR says so by being there at all.
TEST(os, reads_a_variable_of_the_environment_unset_empty_or_in_utf8) {
  const char* name = "QORVAL_TEST_VARIABLE";
  for (const std::optional<std::string>& value :
       {std::optional<std::string>("dumb"), std::optional<std::string>(""),
        std::optional<std::string>("caf\xC3\xA9 \xE2\x94\x80"), std::optional<std::string>()}) {
    SCOPED_TRACE(value.value_or("(unset)"));
    testing::set_environment(name, value);
    EXPECT_EQ(value, os::environment(name));
  }
}

// With no hook a pause really waits, at least what it asked and not much more, and the clock
// counts milliseconds (it moves with the system's steady clock); none or less is no wait.
TEST(os, a_pause_waits_about_the_time_asked_on_the_system_clock) {
  for (std::int64_t asked : {std::int64_t{0}, std::int64_t{-20}, std::int64_t{150}}) {
    SCOPED_TRACE(asked);
    const auto steady_start = std::chrono::steady_clock::now();
    const std::int64_t start = os::clock_ms();
    os::pause_ms(asked);
    const std::int64_t waited = os::clock_ms() - start;
    const auto steady_waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - steady_start).count();
    EXPECT_GE(waited, std::max<std::int64_t>(asked, 0));
    EXPECT_LT(waited, std::max<std::int64_t>(asked, 0) + 2000);
    // The standard library's clock is read around ours, so ours can show no more time than it
    // (a millisecond each way for the whole milliseconds): a clock in smaller units would show
    // far more, and one in larger units less than was asked. How much more the outer reads see
    // depends on how busy the machine is.
    EXPECT_LE(waited, steady_waited + 2);
  }
}

}  // namespace
}  // namespace qorval
