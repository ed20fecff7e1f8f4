// The run sequence in-process: what the console shows.
#include "run/run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "fault_hook.h"
#include "helpers.h"

namespace qorval {
namespace {

using testing::trimmed_row;

// Runs with the working directory set to `dir`, so the default configuration name is looked
// up there.
int run_in(const std::string& dir, const std::vector<std::string>& arguments, operator_console& oc) {
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  int status = run(arguments, oc);
  std::filesystem::current_path(old);
  return status;
}

TEST(run, shows_the_banner_in_its_colours_and_the_default_name_error) {
  testing::temp_dir dir;
  operator_console oc;
  EXPECT_EQ(1, run_in(dir.path, {}, oc));
  const console& c = oc.screen;
  EXPECT_EQ(std::string(28, ' ') + "Quennelworks Presents!", trimmed_row(c, 1));
  EXPECT_EQ(std::string(17, ' ') + "QORVAL, Bulletin Creator for Spitfire BBS's", trimmed_row(c, 2));
  EXPECT_EQ(std::string(17, ' ') + std::string(43, '-'), trimmed_row(c, 3));
  EXPECT_EQ(std::string(33, ' ') + "Version 1.50", trimmed_row(c, 4));
  EXPECT_EQ(12, cell_at(c, 29, 1).colour);
  // 56 columns wide, from column 12 to column 67, in light blue, with two bells.
  EXPECT_EQ(std::string(11, ' ') + "Error Opening QORVAL.CFG file for Input ...... Aborting!", trimmed_row(c, 7));
  EXPECT_EQ(67u, trimmed_row(c, 7).size());
  EXPECT_EQ(9, cell_at(c, 12, 7).colour);
  EXPECT_EQ(2, c.bells);
  EXPECT_EQ(68, c.column);
}

TEST(run, places_long_messages_from_column_one_and_wraps_them) {
  testing::temp_dir dir;
  struct row {
    std::size_t path_length;
    std::string row_7_start;
    std::string row_8;
  };
  // Path and word 38 long or more: the column is 1 or less and the message starts at column 1.
  const std::string path33(33, 'p');
  const std::string path60(60, 'q');
  const row rows[] = {
      {33, "Error Opening " + path33 + " file for Input", ""},
      {60, "Error Opening " + path60 + " file", "for Input ...... Aborting!"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.path_length);
    operator_console oc;
    EXPECT_EQ(1, run_in(dir.path, {std::string(r.path_length, r.path_length == 33 ? 'p' : 'q'), "ignored"}, oc));
    EXPECT_EQ(0u, trimmed_row(oc.screen, 7).find(r.row_7_start));
    EXPECT_EQ(r.row_8, trimmed_row(oc.screen, 8));
  }
}

// A bulletin this process may write but not read (its read-write open denied, so it is opened
// write-only) cannot be told to be a bulletin: the run is refused there, and writes nothing.
TEST(run, refuses_a_bulletin_it_may_not_read) {
  testing::example_board b;
  int writing_opens = 0;
  testing::scoped_fault_hook deny([&writing_opens](const os::seam_call& c) {
    // The first open tries to make the ANSI bulletin, which is there; the second opens it read-write.
    const bool denied = c.what == os::call::open_for_writing && ++writing_opens == 2;
    return os::fault{.error = denied ? EACCES : 0};
  });
  operator_console oc;
  run_report report;
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(b.dir.path);
  EXPECT_EQ(1, run({}, oc, report));
  std::filesystem::current_path(old);
  ASSERT_TRUE(report.failure);
  EXPECT_EQ(failure_cause::unreadable_bulletin, report.failure->cause);
  EXPECT_EQ(file_role::ansi_bulletin, report.failure->role);
  EXPECT_EQ(std::string(11, ' ') + "Error Opening TOPTEN.ANS file for Output ...... Aborting!",
            trimmed_row(oc.screen, 7));
  for (const char* name : testing::example_bulletins)
    EXPECT_EQ(testing::yesterdays_text, testing::read_file(b / name)) << name;
}

}  // namespace
}  // namespace qorval
