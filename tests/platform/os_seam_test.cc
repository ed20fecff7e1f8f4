// The test seam of os.h: what a hook is told, and each form of answer as every implementation
// applies it, on real files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "fault_hook.h"
#include "helpers.h"
#include "platform/os.h"

namespace qorval {
namespace {

using testing::read_file;
using testing::scoped_fault_hook;
using testing::temp_dir;
using testing::write_file;

// One answer to the first call of a kind, and what the call then gives and leaves in the file.
TEST(os_seam, a_call_fails_before_the_system_or_does_part_of_its_work_and_then_reports) {
  struct row {
    const char* name;
    os::call kind;
    os::fault answer;
    os::io_result expected;  // for reserve and set_length, the error alone
    std::string file_after;  // the file began as "0123456789"
  };
  const row rows[] = {
      {"write_at fails before", os::call::write_at, {.error = EFBIG}, {0, EFBIG}, "0123456789"},
      {"write_at short", os::call::write_at, {.partial = 2}, {2, 0}, "01ab456789"},
      {"write_at in part, then no space",
       os::call::write_at,
       {.error = ENOSPC, .partial = 3},
       {3, ENOSPC},
       "01abc56789"},
      {"write_at interrupted after a part", os::call::write_at, {.error = EINTR, .partial = 1}, {1, 0}, "01a3456789"},
      {"read_at short", os::call::read_at, {.partial = 3}, {3, 0}, "0123456789"},
      {"read_at in part, then EIO", os::call::read_at, {.error = EIO, .partial = 2}, {2, EIO}, "0123456789"},
      {"read_at fails with EAGAIN", os::call::read_at, {.error = EAGAIN}, {0, EAGAIN}, "0123456789"},
      {"reserve lengthens, then no space",
       os::call::reserve,
       {.error = ENOSPC, .partial = 12},
       {0, ENOSPC},
       std::string("0123456789\0\0", 12)},
      {"set_length cuts less, then EIO", os::call::set_length, {.error = EIO, .partial = 4}, {0, EIO}, "0123"},
      {"set_length fails before", os::call::set_length, {.error = EINVAL}, {0, EINVAL}, "0123456789"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    temp_dir dir;
    write_file(dir / "f", "0123456789");
    os::file_handle f = os::no_file;
    ASSERT_EQ(0, os::open_for_writing(dir / "f", f));
    int asked = 0;
    os::io_result got;
    char into[8] = {};
    {
      const scoped_fault_hook hook(
          [&](const os::seam_call& c) { return c.what == r.kind && ++asked == 1 ? r.answer : os::fault{}; });
      switch (r.kind) {
        case os::call::write_at:
          got = os::write_at(f, "abcde", 5, 2);
          break;
        case os::call::read_at:
          got = os::read_at(f, into, sizeof into, 1);
          break;
        case os::call::reserve:
          got.error = os::reserve(f, 20);
          break;
        default:
          got.error = os::set_length(f, 8);
          break;
      }
    }
    EXPECT_EQ(r.expected.bytes, got.bytes);
    EXPECT_EQ(r.expected.error, got.error);
    EXPECT_EQ(1, asked) << "the call was made again";
    if (r.kind == os::call::read_at) {
      EXPECT_EQ(std::string("12345678").substr(0, got.bytes), std::string(into, got.bytes));
    }
    ASSERT_EQ(0, os::close(f));
    EXPECT_EQ(r.file_after, read_file(dir / "f"));
  }
}

// An EINTR the seam gives with nothing done is retried, asking the hook again; a close the seam
// fails has still closed the file.
TEST(os_seam, an_interrupted_call_is_asked_again_and_a_failed_close_still_closes) {
  temp_dir dir;
  write_file(dir / "f", "0123456789");
  os::file_handle f = os::no_file;
  ASSERT_EQ(0, os::open_for_reading(dir / "f", f));
  std::vector<os::call> calls;
  const scoped_fault_hook hook([&](const os::seam_call& c) {
    calls.push_back(c.what);
    if (c.what == os::call::close) return os::fault{.error = EIO};
    return os::fault{.error = calls.size() <= 2 ? EINTR : 0};
  });
  char into[4];
  const os::io_result got = os::read_at(f, into, sizeof into, 0);
  EXPECT_EQ(4u, got.bytes);
  EXPECT_EQ(0, got.error);
  EXPECT_EQ((std::vector<os::call>{os::call::read_at, os::call::read_at, os::call::read_at}), calls);
  EXPECT_EQ(EIO, os::close(f));
  EXPECT_EQ(os::no_file, f);
}

// The hook is told the kind, the numbers, the handle, the path, the size and the offset.
TEST(os_seam, the_hook_is_told_each_call_with_its_handle_size_and_offset) {
  temp_dir dir;
  write_file(dir / "f", "0123456789");
  std::vector<os::seam_call> seen;
  std::vector<std::string> paths;
  os::file_handle f = os::no_file;
  {
    const scoped_fault_hook hook([&](const os::seam_call& c) {
      seen.push_back(c);
      paths.emplace_back(c.path);
      return os::fault{};
    });
    ASSERT_EQ(0, os::open_for_reading(dir / "f", f));
    char into[6];
    ASSERT_EQ(6u, os::read_at(f, into, sizeof into, 3).bytes);
    os::file_info info;
    ASSERT_EQ(0, os::info_of(f, info));
  }
  ASSERT_GE(seen.size(), 3u);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(i + 1, seen[i].number);
    EXPECT_EQ(i + 1, seen[i].lane_number);
    EXPECT_EQ(0u, seen[i].lane);
  }
  EXPECT_EQ(os::call::open_for_reading, seen.front().what);  // POSIX asks again for each fcntl
  EXPECT_EQ(dir / "f", paths.front());
  const os::seam_call& read = seen[seen.size() - 2];
  EXPECT_EQ(os::call::read_at, read.what);
  EXPECT_EQ(f, read.file);
  EXPECT_EQ(6u, read.size);
  EXPECT_EQ(3u, read.offset);
  EXPECT_TRUE(paths[seen.size() - 2].empty());
  EXPECT_EQ(os::call::info_of, seen.back().what);
  EXPECT_EQ(f, seen.back().file);
  ASSERT_EQ(0, os::close(f));
}

// An interrupt delivered at a call is the first one received: a later one does not replace it, a
// read after it gives up, and setting a hook starts again with none.
TEST(os_seam, an_interrupt_delivered_at_a_call_is_received_before_it) {
  temp_dir dir;
  write_file(dir / "f", "0123456789");
  os::file_handle f = os::no_file;
  ASSERT_EQ(0, os::open_for_reading(dir / "f", f));
  {
    int interrupt_seen_in_hook = -1;
    const scoped_fault_hook hook([&](const os::seam_call& c) {
      if (c.what != os::call::read_at) return os::fault{};
      interrupt_seen_in_hook = os::interrupt_received();
      return os::fault{.interrupt = c.lane_number == 1 ? os::interrupt_signal : os::terminate_signal};
    });
    char into[4];
    EXPECT_EQ(0, os::interrupt_received());
    EXPECT_EQ(4u, os::read_at(f, into, sizeof into, 0).bytes);  // the call itself goes on
    EXPECT_EQ(os::interrupt_signal, os::interrupt_received());
    EXPECT_EQ(4u, os::read_at(f, into, sizeof into, 4).bytes);
    EXPECT_EQ(os::interrupt_signal, interrupt_seen_in_hook);
    EXPECT_EQ(os::interrupt_signal, os::interrupt_received());
    const os::io_result after = os::read(f, into, sizeof into);
    EXPECT_EQ(0u, after.bytes);
    EXPECT_EQ(EINTR, after.error);
  }
  EXPECT_EQ(0, os::interrupt_received());
  ASSERT_EQ(0, os::close(f));
}

// Threads in lanes of their own: each lane counts its own calls in its own order, so an answer
// keyed by lane and lane number fails the same call however the threads interleave.
TEST(os_seam, each_lane_counts_its_own_calls_whatever_the_threads_interleave) {
  temp_dir dir;
  write_file(dir / "f", std::string(64, 'x'));
  os::file_handle f = os::no_file;
  ASSERT_EQ(0, os::open_for_reading(dir / "f", f));
  constexpr unsigned lanes = 4, calls = 50;
  std::mutex guard;
  std::vector<std::vector<std::uint64_t>> numbers(lanes + 1);
  std::vector<std::uint64_t> global;
  for (int replay = 0; replay < 3; ++replay) {
    for (auto& n : numbers) n.clear();
    global.clear();
    std::vector<std::vector<int>> errors(lanes + 1);
    {
      const scoped_fault_hook hook([&](const os::seam_call& c) {
        std::lock_guard hold(guard);
        numbers[c.lane].push_back(c.lane_number);
        global.push_back(c.number);
        return os::fault{.error = c.lane == 3 && c.lane_number == 7 ? EIO : 0};
      });
      std::vector<std::jthread> threads;
      for (unsigned lane = 1; lane <= lanes; ++lane)
        threads.emplace_back([&, lane] {
          os::enter_lane(lane);
          char byte;
          for (unsigned i = 0; i < calls; ++i) errors[lane].push_back(os::read_at(f, &byte, 1, i).error);
        });
    }
    for (unsigned lane = 1; lane <= lanes; ++lane) {
      SCOPED_TRACE("lane " + std::to_string(lane));
      ASSERT_EQ(calls, numbers[lane].size());
      for (unsigned i = 0; i < calls; ++i) {
        EXPECT_EQ(i + 1, numbers[lane][i]);
        EXPECT_EQ(lane == 3 && i == 6 ? EIO : 0, errors[lane][i]);
      }
    }
    std::sort(global.begin(), global.end());
    for (std::size_t i = 0; i < global.size(); ++i) ASSERT_EQ(i + 1, global[i]);
  }
  ASSERT_EQ(0, os::close(f));
}

// While a hook is set time is virtual: a pause takes none and moves the clock by exactly what it
// asked, the hook sees it, an interrupt it delivers ends that pause and the later ones without
// moving the clock, and a new hook starts the clock again at 0.
TEST(os_seam, a_pause_under_a_hook_takes_no_time_and_moves_the_virtual_clock) {
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::uint64_t> asked;
  {
    const scoped_fault_hook hook([&](const os::seam_call& c) {
      if (c.what != os::call::pause) return os::fault{};
      asked.push_back(c.size);
      return os::fault{.interrupt = asked.size() == 4 ? os::interrupt_signal : 0};
    });
    EXPECT_EQ(0, os::clock_ms());
    os::pause_ms(30000);
    EXPECT_EQ(30000, os::clock_ms());
    os::pause_ms(1);
    os::pause_ms(-5);  // none
    EXPECT_EQ(30001, os::clock_ms());
    os::pause_ms(500);  // interrupted as it begins
    os::pause_ms(500);
    EXPECT_EQ(30001, os::clock_ms());
    EXPECT_EQ(os::interrupt_signal, os::interrupt_received());
  }
  EXPECT_EQ((std::vector<std::uint64_t>{30000, 1, 0, 500, 500}), asked);
  {
    const scoped_fault_hook again([](const os::seam_call&) { return os::fault{}; });
    EXPECT_EQ(0, os::clock_ms());
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}

// A wait for a file another program holds, driven by the virtual clock: the holder gives it back
// during the third pause, and the next try has it. The holder is this process's own other open,
// which the system treats as another program's (POSIX: a lock on another open file; Windows: the
// open's share mode), so each refusal is EWOULDBLOCK on every system.
TEST(os_seam, a_file_held_elsewhere_is_ewouldblock_until_its_holder_lets_go) {
  temp_dir dir;
  write_file(dir / "b", "held");
  const auto take = [&](os::file_handle& f) {
    if (int error = os::open_for_writing(dir / "b", f)) return error;
    const int error = os::lock_exclusive(f);
    if (error != 0) (void)os::close(f);
    return error;
  };
  os::file_handle holder = os::no_file;
  ASSERT_EQ(0, take(holder));
  int pauses = 0;
  const scoped_fault_hook hook([&](const os::seam_call& c) {
    if (c.what == os::call::pause && ++pauses == 3) {
      EXPECT_EQ(0, os::close(holder));
    }
    return os::fault{};
  });
  std::vector<int> tries;
  os::file_handle f = os::no_file;
  while (tries.size() < 10) {
    tries.push_back(take(f));
    if (tries.back() != EWOULDBLOCK) break;
    os::pause_ms(250);
  }
  EXPECT_EQ((std::vector<int>{EWOULDBLOCK, EWOULDBLOCK, EWOULDBLOCK, 0}), tries);
  EXPECT_EQ(750, os::clock_ms());
  EXPECT_EQ(0, os::close(f));
}

}  // namespace
}  // namespace qorval
