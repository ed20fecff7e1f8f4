// Replacing a bulletin's bytes in place, on every system: the same file gets exactly the new
// bytes, or keeps exactly the old ones.
#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>

#include "helpers.h"
#include "platform/files.h"
#include "platform/os.h"

namespace qorval {
namespace {

using testing::read_file;
using testing::temp_dir;
using testing::write_file;

// Fails the `occurrence`-th call of `kind` with `error` while it lives.
struct failing_call {
  os::call kind;
  int occurrence;
  int error;
  int seen = 0;
  failing_call(os::call k, int n, int e) : kind(k), occurrence(n), error(e) {
    os::set_fault_hook(
        [](const os::seam_call& c, void* context) {
          auto& f = *static_cast<failing_call*>(context);
          return os::fault{.error = c.what == f.kind && ++f.seen == f.occurrence ? f.error : 0};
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
      {"opened write-only", os::call::open_for_writing, 2, EACCES, true},  // the first open makes a missing file
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    temp_dir dir;
    write_file(dir / "bulletin", old_text);
    std::filesystem::create_hard_link(dir / "bulletin", dir / "link");
    os::file_identity before;
    ASSERT_EQ(0, os::identify_path(dir / "bulletin", before));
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
    os::file_identity after;
    ASSERT_EQ(0, os::identify_path(dir / "bulletin", after));
    EXPECT_EQ(before, after);
    os::file_identity linked;  // still one file under both names: not replaced by another
    ASSERT_EQ(0, os::identify_path(dir / "link", linked));
    EXPECT_EQ(after, linked);
  }
}

}  // namespace
}  // namespace qorval
