// The operating-system interface's interrupts on POSIX, in child processes.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <thread>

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
