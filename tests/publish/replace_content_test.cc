// Replacing a bulletin's bytes in place, on every system: the same file gets exactly the new
// bytes, or keeps exactly the old ones.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "fault_hook.h"
#include "helpers.h"
#include "platform/files.h"
#include "platform/os.h"
#include "publish/bulletin_file.h"

namespace qorval {
namespace {

using testing::failing_calls;
using testing::planned_failure;
using testing::read_file;
using testing::same_bytes;
using testing::temp_dir;
using testing::write_file;

const std::string new_text = "today's bulletin text\r\n";
// Old texts longer and shorter than the new one.
const std::string old_texts[] = {"yesterday's much longer bulletin text\r\n", "short\r\n"};

// The same file keeps its links and gets exactly the new bytes, or gets back exactly the old ones
// at their old length, whether the old text was longer or shorter than the new.
TEST(replace_content, replaces_in_place_or_gives_back_the_old_bytes_and_length) {
  // the first open (O_EXCL) finds the file there, the second (read-write) is refused: write-only
  constexpr planned_failure write_only{os::call::open_for_writing, 2, EACCES};
  struct row {
    std::string what;
    std::vector<planned_failure> failing;
    int error;  // what replacing reports; 0: replaced
  };
  const row rows[] = {
      {"nothing fails", {}, 0},
      {"no room", {{os::call::reserve, 1, ENOSPC}}, ENOSPC},
      {"the write fails", {{os::call::write_at, 1, EIO}}, EIO},
      {"every write fails", {{os::call::write_at, 0, ENOSPC}}, ENOSPC},
      {"the cut fails", {{os::call::set_length, 1, EIO}}, EIO},
      {"the new text cannot be made sure of on the disk", {{os::call::sync_file, 1, EIO}}, EIO},
      {"the file is too large for the limit", {{os::call::write_at, 1, EFBIG}}, EFBIG},
      {"the room is had in part", {{os::call::reserve, 1, ENOSPC, new_text.size() - 4}}, ENOSPC},
      {"a short write, then no room", {{os::call::write_at, 1, ENOSPC, 5}}, ENOSPC},
      {"opened write-only", {write_only}, 0},
      {"opened write-only, every write fails", {write_only, {os::call::write_at, 0, EIO}}, EIO},
      {"opened write-only, no room", {write_only, {os::call::reserve, 1, ENOSPC}}, ENOSPC},
  };
  for (const std::string& old_text : old_texts) {
    for (const row& r : rows) {
      SCOPED_TRACE(r.what + ", old text of " + std::to_string(old_text.size()) + " bytes");
      temp_dir dir;
      write_file(dir / "bulletin", old_text);
      std::filesystem::create_hard_link(dir / "bulletin", dir / "link");
      os::file_identity before;
      ASSERT_EQ(0, os::identify_path(dir / "bulletin", before));
      replacement done;
      {
        failing_calls failing(r.failing);
        open_result b = open_bulletin(dir / "bulletin", {});
        ASSERT_NE(os::no_file, b.fd);
        const old_content old = read_content(b.fd);
        const bool readable = r.failing.empty() || r.failing[0].kind != os::call::open_for_writing;
        EXPECT_EQ(readable, old.known);  // a write-only file cannot be read
        EXPECT_EQ(readable ? 0 : 1, old.read_error != 0);
        if (old.known) {
          EXPECT_EQ(old_text, old.bytes);
        }
        done = replace_content(b, new_text, old);
        EXPECT_EQ(0, close_file(b.fd));
      }
      EXPECT_EQ(r.error, done.error);
      EXPECT_EQ(0, done.restore_error);
      EXPECT_TRUE(same_bytes(r.error == 0 ? new_text : old_text, read_file(dir / "link")));
      os::file_identity after;
      ASSERT_EQ(0, os::identify_path(dir / "bulletin", after));
      EXPECT_EQ(before, after);
      os::file_identity linked;  // still one file under both names: not replaced by another
      ASSERT_EQ(0, os::identify_path(dir / "link", linked));
      EXPECT_EQ(after, linked);
    }
  }
}

// When the old bytes cannot be put back, replacing says why, and the file still has its old
// length.
TEST(replace_content, says_when_the_old_bytes_cannot_be_put_back) {
  struct row {
    std::string what;
    std::vector<planned_failure> failing;
  };
  const row rows[] = {
      // the new text is written whole, then cutting it and writing the old one back fail
      {"the cut and the put-back fail", {{os::call::set_length, 1, EIO}, {os::call::write_at, 2, ENOSPC}}},
      // the new text is written over an old one that could not be read
      {"opened write-only, the cut fails", {{os::call::open_for_writing, 2, EACCES}, {os::call::set_length, 1, EIO}}},
      // part of the new text goes out, then every write fails
      {"a short write, then every write fails", {{os::call::write_at, 1, 0, 5}, {os::call::write_at, 0, EIO}}},
      // neither the new text nor the old one put back can be made sure of on the disk
      {"every sync fails", {{os::call::sync_file, 0, EIO}}},
  };
  for (const std::string& old_text : old_texts) {
    for (const row& r : rows) {
      SCOPED_TRACE(r.what + ", old text of " + std::to_string(old_text.size()) + " bytes");
      temp_dir dir;
      write_file(dir / "bulletin", old_text);
      replacement done;
      {
        failing_calls failing(r.failing);
        open_result b = open_bulletin(dir / "bulletin", {});
        ASSERT_NE(os::no_file, b.fd);
        done = replace_content(b, new_text, read_content(b.fd));
        EXPECT_EQ(0, close_file(b.fd));
      }
      EXPECT_EQ(EIO, done.error);
      EXPECT_NE(0, done.restore_error);
      EXPECT_EQ(old_text.size(), read_file(dir / "bulletin").size());
    }
  }
}

}  // namespace
}  // namespace qorval
