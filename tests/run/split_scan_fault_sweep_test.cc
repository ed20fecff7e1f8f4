// The fault sweep on a log large enough for the split scan: each range's worker calls the test
// seam from its own thread, in its own lane, at the same time as the others.
#include <gtest/gtest.h>

#include <cerrno>

#include "analysis/parallel_scan.h"
#include "helpers.h"
#include "run/fault_sweep.h"

namespace qorval {
namespace {

// A log large enough for the split scan, on two processors: each range's worker has its own
// lane, whose calls are answered in turn while the other worker runs.
TEST(split_scan_fault_sweep, every_failing_call_of_each_range_gives_a_fitting_end) {
  testing::example_board b;
  std::string log = testing::example_file("CALLERS.LOG");
  const std::string blocks = log.substr(log.find("CALLER #"));
  while (log.size() < split_threshold) log += blocks;
  testing::write_file(b / "CALLERS.LOG", log);
  const testing::processors_limited two(2);
  if (!two.limited) GTEST_SKIP() << "needs two processors to run on";
  testing::sweep(b, display_mode::none, {1, 2}, {{EIO, true}, {0, true}});
}

}  // namespace
}  // namespace qorval
