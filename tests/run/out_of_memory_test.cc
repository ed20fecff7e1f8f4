// The run in-process on the example board with memory running out at each allocation in turn
// (every allocation from the n-th on fails, as on a machine out of memory): each run fails with
// the message or succeeds, keeps or completes every bulletin, and leaves no file open. A program
// of its own, since it replaces the allocator.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>

#include "helpers.h"
#include "run/run.h"

namespace {

// -1: every allocation goes through; n >= 0: n more go through, and every one after them fails.
std::atomic<long> allocations_left{-1};

void* allocate(std::size_t size) {
  long left = allocations_left.load();
  while (left > 0 && !allocations_left.compare_exchange_weak(left, left - 1)) {
  }
  if (left == 0) throw std::bad_alloc();
  if (void* p = std::malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace qorval {
namespace {

using testing::example_board;
using testing::example_bulletins;
using testing::golden_bulletin;
using testing::read_file;
using testing::trimmed_row;
using testing::yesterdays_text;

// The descriptors this process holds open.
std::size_t open_descriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST(out_of_memory, at_every_allocation_the_run_fails_with_the_message_keeps_the_bulletins_and_closes_every_file) {
  example_board b;
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(b.dir.path);
  for (long allowed = 0;; ++allowed) {
    SCOPED_TRACE("memory out after " + std::to_string(allowed) + " allocations");
    b.age_bulletins();
    operator_console oc;
    run_report report;
    const std::size_t before = open_descriptors();
    allocations_left = allowed;
    const int status = run({}, oc, report);
    allocations_left = -1;
    EXPECT_EQ(before, open_descriptors());
    if (status == 0) {
      for (const char* name : example_bulletins) EXPECT_EQ(golden_bulletin(name), read_file(b / name)) << name;
      EXPECT_GT(allowed, 50) << "the run took fewer allocations than expected";
      break;
    }
    ASSERT_EQ(1, status);
    ASSERT_TRUE(report.failure);
    EXPECT_EQ(failure_kind::out_of_memory, report.failure->kind);
    EXPECT_EQ("Not Enough Memory ...... Aborting!", trimmed_row(oc.screen, 7).substr(22));
    for (const char* name : example_bulletins) {
      const std::string now = read_file(b / name);
      EXPECT_TRUE(now == yesterdays_text || now == golden_bulletin(name)) << name;
    }
    if (::testing::Test::HasFailure()) break;
  }
  std::filesystem::current_path(old);
}

}  // namespace
}  // namespace qorval
