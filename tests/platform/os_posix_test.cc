// The operating-system interface's interrupts on POSIX, in child processes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <future>
#include <thread>

#include "helpers.h"
#include "platform/os.h"

namespace qorval {
namespace {

// In a child process, so the test program's own signals stay as they were: an interrupt only
// sets the flag, a read waiting on a pipe gives up with EINTR, an ignored signal stays ignored,
// and end_by_signal ends the process by the signal received.
TEST(os, an_interrupt_stops_a_waiting_read_and_ends_the_process_by_that_signal) {
  struct row {
    int signal;
    bool ignored_at_start;
    bool sent_before_the_read;
  };
  for (row r : {row{SIGTERM, false, false}, row{SIGINT, false, true}, row{SIGHUP, true, false}}) {
    SCOPED_TRACE(strsignal(r.signal));
    pid_t child = ::fork();
    if (child == 0) {
      if (r.ignored_at_start) std::signal(r.signal, SIG_IGN);
      os::catch_interrupts();
      int pipe_ends[2];
      if (::pipe(pipe_ends) != 0) ::_exit(10);
      if (r.sent_before_the_read) ::raise(r.signal);
      std::thread sender([&r] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::kill(::getpid(), r.signal);
        // A read still waiting is ended: at once when the signal is ignored, else as a failure.
        std::this_thread::sleep_for(std::chrono::milliseconds(r.ignored_at_start ? 100 : 2000));
        ::kill(::getpid(), SIGKILL);
      });
      sender.detach();
      char byte;
      const os::io_result got = os::read(pipe_ends[0], &byte, 1);
      if (got.error != EINTR) ::_exit(11);
      if (os::interrupt_received() != r.signal) ::_exit(12);
      os::end_by_signal(r.signal);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    EXPECT_EQ(r.ignored_at_start ? SIGKILL : r.signal, WTERMSIG(status));
  }
}

// A FIFO no program has opened for writing reads as its end, as read(2) has it, rather than
// waiting for a writer that may never come; one a writer holds open waits for its bytes.
TEST(os, a_fifo_without_a_writer_ends_and_one_with_a_writer_waits_for_its_bytes) {
  testing::temp_dir dir;
  ASSERT_EQ(0, ::mkfifo((dir / "fifo").c_str(), 0600));
  os::file_handle f = os::no_file;
  ASSERT_EQ(0, os::open_for_reading(dir / "fifo", f));
  char bytes[8];
  // A read that waits for a writer is given one after 3 s, so it fails rather than hangs.
  std::promise<void> read_ended;
  std::thread rescue([&dir, ended = read_ended.get_future()] {
    if (ended.wait_for(std::chrono::seconds(3)) == std::future_status::ready) return;
    const int writer = ::open((dir / "fifo").c_str(), O_WRONLY | O_NONBLOCK);
    EXPECT_EQ(4, ::write(writer, "late", 4));
    ::close(writer);
  });
  os::io_result got = os::read(f, bytes, sizeof bytes);
  read_ended.set_value();
  rescue.join();
  EXPECT_EQ(0, got.error);
  EXPECT_EQ(0u, got.bytes);

  const int writer = ::open((dir / "fifo").c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  std::thread late([writer] {
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // past two of the read's waits
    EXPECT_EQ(3, ::write(writer, "abc", 3));
    ::close(writer);
  });
  got = os::read(f, bytes, sizeof bytes);
  late.join();
  EXPECT_EQ(0, got.error);
  EXPECT_EQ("abc", std::string(bytes, got.bytes));
  got = os::read(f, bytes, sizeof bytes);
  EXPECT_EQ(0u, got.bytes);
  EXPECT_EQ(0, os::close(f));
}

// In a child process, as above: a pause ends at once on an interrupt received before it, and
// within moments on one that arrives during it, whether the signal lands on the sleeping thread
// (its sleep cut short) or on another one (the flag seen between sleeps).
TEST(os, an_interrupt_ends_a_pause_early) {
  enum class sent { before, to_the_sleeper, to_another_thread };
  for (sent how : {sent::before, sent::to_the_sleeper, sent::to_another_thread}) {
    SCOPED_TRACE(static_cast<int>(how));
    pid_t child = ::fork();
    if (child == 0) {
      os::catch_interrupts();
      if (how == sent::before) ::raise(SIGINT);
      const pthread_t sleeper = ::pthread_self();
      std::thread sender([how, sleeper] {
        if (how == sent::before) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (how == sent::to_the_sleeper)
          ::pthread_kill(sleeper, SIGINT);
        else
          ::raise(SIGINT);  // this thread's own
      });
      const std::int64_t start = os::clock_ms();
      os::pause_ms(10000);
      const std::int64_t waited = os::clock_ms() - start;
      sender.join();
      if (os::interrupt_received() != SIGINT) ::_exit(11);
      ::_exit(waited < (how == sent::before ? 50 : 1500) ? 0 : 12);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
  }
}

// A read or a write on no descriptor fails at once rather than waiting for it to be ready.
TEST(os, a_read_or_write_on_no_file_fails_at_once) {
  char byte = 'x';
  EXPECT_EQ(EBADF, os::read(os::no_file, &byte, 1).error);
  EXPECT_EQ(EBADF, os::write(os::no_file, &byte, 1).error);
}

}  // namespace
}  // namespace qorval
