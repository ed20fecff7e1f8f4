// End to end: a run that fails or is interrupted leaves every bulletin as it was before the run
// (or, for those it finished, complete); signals end the run by the same signal; exhausted limits
// are failures with a message, never a success with wrong output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>

#include "helpers.h"

namespace qorval {
namespace {

using namespace std::chrono_literals;
using testing::dos_lines;
using testing::example_board;
using testing::example_bulletins;
using testing::golden_bulletin;
using testing::read_file;
using testing::same_bytes;
using testing::write_file;
using testing::yesterdays_text;

// How the child is started.
struct launch {
  std::string dir;
  rlim_t open_files = RLIM_INFINITY;
  rlim_t address_space = RLIM_INFINITY;
  int ignored_signal = 0;                   // ignored in the child before qorval starts, as nohup does
  rlim_t file_size = RLIM_INFINITY;         // bytes, as ulimit -f sets it in blocks of 1024
  unsigned processors = 0;                  // a large log's scan is split among this many; 0: the machine's
  std::vector<std::string> arguments = {};  // after the program's name
  int standard_error = -1;                  // a descriptor of the test's; -1: the transcript
  std::vector<std::string> tracer = {};     // a program that runs qorval (strace and its options)
  std::string errors_to = {};               // not empty: standard error goes to this file (a FIFO)
};

// Starts the built qorval in `how.dir`, standard output and standard error to `transcript`, no
// other descriptor inherited. Returns once the child has become the program, so that a test that
// looks in /proc for a file the program holds never sees the test's own descriptors in the child
// before it let go of them.
pid_t start_qorval(const launch& how, const std::string& transcript) {
  int started[2];
  if (::pipe2(started, O_CLOEXEC) != 0) return -1;
  pid_t pid = ::fork();
  if (pid != 0) {
    ::close(started[1]);
    char unused;
    while (::read(started[0], &unused, 1) > 0) {  // the end comes with the exec, or the child's end
    }
    ::close(started[0]);
    return pid;
  }
  int out = ::open(transcript.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0 || ::chdir(how.dir.c_str()) != 0) ::_exit(127);
  ::dup2(out, 1);
  ::dup2(how.standard_error >= 0 ? how.standard_error : out, 2);
  if (!how.errors_to.empty()) {
    int errors = ::open(how.errors_to.c_str(), O_WRONLY);
    if (errors < 0) ::_exit(127);
    ::dup2(errors, 2);
  }
  int null_input = ::open("/dev/null", O_RDONLY);
  ::dup2(null_input, 0);
  ::dup2(started[1], 3);  // kept until the exec closes it
  ::fcntl(3, F_SETFD, FD_CLOEXEC);
  ::close_range(4, ~0u, 0);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, SIG_DFL);
  if (how.ignored_signal != 0) std::signal(how.ignored_signal, SIG_IGN);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (how.open_files != RLIM_INFINITY) {
    rlimit limit{how.open_files, how.open_files};
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  if (how.address_space != RLIM_INFINITY) {
    rlimit limit{how.address_space, how.address_space};
    ::setrlimit(RLIMIT_AS, &limit);
  }
  if (how.file_size != RLIM_INFINITY) {
    rlimit limit{how.file_size, how.file_size};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  std::vector<std::string> words = how.tracer;
  if (!how.tracer.empty()) {
    // LeakSanitizer cannot work under a tracer: a build with it looks for no leaks here.
    const char* asan = std::getenv("ASAN_OPTIONS");
    ::setenv("ASAN_OPTIONS", (std::string(asan == nullptr ? "" : asan) + ":detect_leaks=0").c_str(), 1);
  }
  if (how.processors == 0) {
    words.push_back(QORVAL_BINARY);
  } else {
    words.insert(words.end(), {QORVAL_WITH_PROCESSORS_BINARY, std::to_string(how.processors)});
  }
  words.insert(words.end(), how.arguments.begin(), how.arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  ::execvp(argv[0], argv.data());
  ::_exit(127);
}

// Waits for the child; kills it and reports a hang when it outlives `limit`.
int wait_for(pid_t pid, std::chrono::milliseconds limit = 30s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << "qorval did not end within " << limit.count() << " ms";
      return status;
    }
    std::this_thread::sleep_for(1ms);
  }
}

// Polls `ready` every `pause` until it holds. When the child ends first, or 60 s pass (the child
// is then killed), fails and says so.
bool reached(pid_t pid, const std::function<bool()>& ready, std::chrono::microseconds pause, const char* what) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!ready()) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      ADD_FAILURE() << "qorval ended (status " << status << ") before " << what;
      return false;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << "qorval did not reach " << what << " within 60 s";
      return false;
    }
    std::this_thread::sleep_for(pause);
  }
  return true;
}

struct finished {
  int status = -1;  // the exit status, or -1 when ended by a signal
  int signal = 0;   // the signal that ended it
  std::string transcript;
};

finished run_to_end(const launch& how) {
  const std::string transcript = how.dir + "/transcript";
  int raw = wait_for(start_qorval(how, transcript));
  finished f{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, WIFSIGNALED(raw) ? WTERMSIG(raw) : 0, read_file(transcript)};
  ::unlink(transcript.c_str());
  return f;
}

// Bytes the child has read so far, from /proc.
std::uint64_t bytes_read_by(pid_t pid) {
  std::string io = read_file("/proc/" + std::to_string(pid) + "/io");
  std::size_t at = io.find("rchar: ");
  return at == std::string::npos ? 0 : std::stoull(io.substr(at + 7));
}

// Whether `signal` is pending for the child, not yet taken by its handler, from /proc.
bool pending(pid_t pid, int signal) {
  const std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
  for (const char* field : {"\nSigPnd:\t", "\nShdPnd:\t"}) {
    const std::size_t at = status.find(field);
    if (at != std::string::npos && (std::stoull(status.substr(at + 9, 16), nullptr, 16) >> (signal - 1) & 1) != 0)
      return true;
  }
  return false;
}

// Whether the child holds `path` open (the last bulletin: everything is open, the scan is next).
bool holds_open(pid_t pid, const std::string& path) {
  std::string fds = "/proc/" + std::to_string(pid) + "/fd/";
  for (int fd = 3; fd < 64; ++fd) {
    char target[4096];
    ssize_t n = ::readlink((fds + std::to_string(fd)).c_str(), target, sizeof target);
    if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == path) return true;
  }
  return false;
}

// What the child waits in, from /proc: "do_sys_poll" or the like while it waits for a file to
// take bytes, "pipe_write" (or "anon_pipe_write") while it writes to a full pipe.
std::string waiting_in(pid_t pid) { return read_file("/proc/" + std::to_string(pid) + "/wchan"); }

// Whether the child waits for bytes from an empty pipe or FIFO: in its read, or in a poll before it.
bool reading_a_pipe(pid_t pid) {
  const std::string in = waiting_in(pid);
  return in.ends_with("pipe_read") || in.find("poll") != std::string::npos;
}

void expect_bulletins(const example_board& b, const std::string& expected) {
  for (const char* name : example_bulletins) EXPECT_TRUE(same_bytes(expected, read_file(b / name))) << b / name;
}

// The transcript of a run a signal ended: the banner and the progress line, with no row-7
// message, then on standard error the warnings gathered before the signal and no failure line.
void expect_interrupted_transcript(const std::string& transcript, const std::string& progress,
                                   const std::vector<std::string>& warnings) {
  std::string expected =
      "                            Quennelworks Presents!\n"
      "                 QORVAL, Bulletin Creator for Spitfire BBS's\n"
      "                 -------------------------------------------\n"
      "                                 Version 1.50\n" +
      progress + "\n";
  for (const std::string& line : warnings) expected += line + "\n";
  EXPECT_EQ(expected, transcript);
}

void expect_bulletins_complete(const example_board& b) {
  for (const char* name : example_bulletins)
    EXPECT_TRUE(same_bytes(golden_bulletin(name), read_file(b / name))) << b / name;
}

// A log of `megabytes` MiB of ordinary caller blocks, written quickly as one block repeated.
void write_large_log(const std::string& path, std::size_t megabytes) {
  std::string chunk = ">>> This callers log was started at 00:00:01 on 12-01-26\r\n";
  for (int caller = 1; chunk.size() < (1u << 20); ++caller)
    chunk += "CALLER #" + std::to_string(caller) + "\r\n  Caller " + std::to_string(caller % 997) +
             " called at 10:00:00 on 12-02-26 using Node 1\r\n     Public msg entered at 10:01\r\n";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  for (std::size_t i = 0; i < megabytes; ++i)
    ASSERT_EQ(static_cast<ssize_t>(chunk.size()), ::write(fd, chunk.data(), chunk.size()));
  ::close(fd);
}

// The RIP bulletin is missing before each run: the run makes it, and takes it away again when a
// signal ends the run.
TEST(nothing_lost, a_signal_during_the_scan_ends_the_run_by_that_signal_and_keeps_every_bulletin) {
  example_board b;
  write_large_log(b / "CALLERS.LOG", 600);
  // A look-alike of NONE as the colour scheme: a warning gathered before the scan.
  std::string config = read_file(b / "QORVAL.CFG");
  config.replace(config.find("QORVAL.CLR"), 10, "NONE ");
  write_file(b / "QORVAL.CFG", config);
  const std::string warning =
      "qorval: warning: configuration line 6 is \"NONE \", taken as a path: only NONE in "
      "capitals and alone leaves an item out";
  const std::uint64_t log_size = 600ull << 20;
  struct row {
    int signal;
    bool ignored_at_start;
    int second = 0;  // sent once the first has been taken: the first decides how the run ends
  };
  for (row r : {row{SIGINT, false}, row{SIGTERM, false}, row{SIGHUP, false}, row{SIGHUP, true}, row{SIGINT, true},
                row{SIGINT, false, SIGTERM}, row{SIGTERM, false, SIGINT}, row{SIGHUP, false, SIGINT}}) {
    SCOPED_TRACE(std::string(strsignal(r.signal)) + (r.ignored_at_start ? ", ignored at start" : "") +
                 (r.second != 0 ? std::string(", then ") + strsignal(r.second) : ""));
    b.age_bulletins();
    ::unlink((b / "TOPTEN.RIP").c_str());
    launch how{b.dir.path, RLIM_INFINITY, RLIM_INFINITY, r.ignored_at_start ? r.signal : 0};
    const std::string transcript = b / "transcript";
    pid_t pid = start_qorval(how, transcript);
    if (!reached(
            pid, [pid] { return bytes_read_by(pid) >= (8u << 20); }, 100us, "8 MiB of the log read"))
      return;
    std::uint64_t read_when_sent = bytes_read_by(pid);
    ::kill(pid, r.signal);
    if (r.second != 0 && reached(
                             pid, [&] { return !pending(pid, r.signal); }, 100us, "the first signal taken"))
      ::kill(pid, r.second);
    int raw = wait_for(pid);
    ASSERT_LT(read_when_sent, log_size) << "the scan ended before the signal was sent";
    if (r.ignored_at_start) {
      // An ignored signal stays ignored: the run goes on to the end.
      EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << raw;
      for (const char* name : example_bulletins) EXPECT_NE(yesterdays_text, read_file(b / name)) << name;
      continue;
    }
    EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == r.signal) << raw;
    for (const char* name : {"TOPTEN.ANS", "TOPTEN.ASC"})
      EXPECT_TRUE(same_bytes(yesterdays_text, read_file(b / name))) << name;
    EXPECT_FALSE(testing::file_exists(b / "TOPTEN.RIP"));
    // Row 13 shows a caller the scan had reached, whichever it was.
    const std::string shown = read_file(transcript);
    const std::size_t row_13 = shown.find("    Processing Caller #");
    ASSERT_NE(std::string::npos, row_13) << shown;
    expect_interrupted_transcript(shown, shown.substr(row_13, shown.find('\n', row_13) - row_13), {warning});
  }
}

TEST(nothing_lost, a_signal_while_the_log_pipe_has_no_data_ends_the_run_promptly) {
  example_board b;
  ::unlink((b / "CALLERS.LOG").c_str());
  ASSERT_EQ(0, ::mkfifo((b / "CALLERS.LOG").c_str(), 0644));
  // The test is the pipe's writer: it sends a header and one block, then nothing more.
  int writer = ::open((b / "CALLERS.LOG").c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  std::string start = dos_lines({">>> This callers log was started at 00:00:01 on 12-01-26", "CALLER #1",
                                 "  Ann Lee called at 10:00:00 on 12-02-26 using Node 1"});
  ASSERT_EQ(static_cast<ssize_t>(start.size()), ::write(writer, start.data(), start.size()));
  const std::string transcript = b / "transcript";
  pid_t pid = start_qorval({b.dir.path}, transcript);
  if (!reached(
          pid, [&] { return holds_open(pid, b / "TOPTEN.RIP") && reading_a_pipe(pid); }, 1ms,
          "the read that waits for more of the log")) {
    ::close(writer);
    return;
  }
  ::kill(pid, SIGTERM);
  int raw = wait_for(pid, 5s);
  ::close(writer);
  EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == SIGTERM) << raw;
  expect_bulletins(b, yesterdays_text);
  expect_interrupted_transcript(read_file(transcript), "    Processing Caller #1", {});
}

// A bulletin shown on a terminal from a FIFO whose writer has nothing more to send waits for it;
// a signal ends the wait by that signal, after what came first was shown and its colours set
// back, so the terminal is left as it was.
TEST(nothing_lost, a_signal_while_a_shown_fifo_has_no_data_ends_the_show_by_that_signal) {
  testing::temp_dir dir;
  const std::string fifo = dir / "SHOWN.ANS";
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0644));
  const int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);  // the test is the FIFO's writer
  ASSERT_GE(writer, 0);
  const std::string_view first = "\x1b[1mAnn\r\n";
  ASSERT_EQ(static_cast<ssize_t>(first.size()), ::write(writer, first.data(), first.size()));
  int terminal = -1;
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::setenv("TERM", "xterm", 1);
    ::unsetenv("NO_COLOR");
    for (int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, SIG_DFL);
    ::execl(QORVAL_BINARY, QORVAL_BINARY, "--show", fifo.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string shown;
  auto read_terminal = [&] {
    char chunk[256];
    pollfd ready{terminal, POLLIN, 0};
    while (::poll(&ready, 1, 10) > 0) {
      const ssize_t n = ::read(terminal, chunk, sizeof chunk);
      if (n <= 0) break;
      shown.append(chunk, static_cast<std::size_t>(n));
    }
  };
  const bool waiting = reached(
      pid,
      [&] {
        read_terminal();
        return shown.ends_with("Ann\r\n") && reading_a_pipe(pid);
      },
      1ms, "the read that waits for more of the FIFO");
  if (waiting) ::kill(pid, SIGINT);
  const int raw = waiting ? wait_for(pid, 5s) : 0;
  read_terminal();
  ::close(terminal);
  ::close(writer);
  if (!waiting) return;
  EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == SIGINT) << raw;
  EXPECT_EQ("\x1b[1mAnn\r\n\x1b[0m", shown);
}

// A bulletin that is a FIFO gets its whole text however slowly the board reads it: each write
// waits for room in the pipe, here one page, smaller than the text.
TEST(nothing_lost, a_fifo_bulletin_read_slowly_gets_its_whole_text) {
  example_board b;
  const std::string fifo = b / "TOPTEN.ANS";
  ::unlink(fifo.c_str());
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0644));
  // The board's reader is there before the run, as it must be for the bulletin to be opened.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(0, ::fcntl(reader, F_SETFL, 0));
  const int page = ::fcntl(reader, F_SETPIPE_SZ, 4096);
  ASSERT_GE(page, 4096);
  const std::string expected = golden_bulletin("TOPTEN.ANS");
  ASSERT_GT(expected.size(), static_cast<std::size_t>(page));
  const std::string transcript = b / "transcript";
  const pid_t pid = start_qorval({b.dir.path}, transcript);
  std::string got;
  if (reached(
          pid, [&] { return holds_open(pid, fifo); }, 1ms, "the FIFO bulletin open")) {
    std::this_thread::sleep_for(300ms);  // the pipe fills, and the run waits for room
    char chunk[512];
    for (ssize_t n; (n = ::read(reader, chunk, sizeof chunk)) > 0; std::this_thread::sleep_for(5ms))
      got.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(reader);
  const int raw = wait_for(pid);
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << raw << read_file(transcript);
  EXPECT_TRUE(same_bytes(expected, got));
  for (const char* name : {"TOPTEN.ASC", "TOPTEN.RIP"})
    EXPECT_TRUE(same_bytes(golden_bulletin(name), read_file(b / name))) << name;
}

// An interrupt while the configuration or the colour scheme is read from a FIFO whose writer
// sends nothing ends the run by that signal and is no failure of the file: nothing on row 7, no
// line on standard error, every bulletin as it was.
TEST(nothing_lost, an_interrupt_while_the_configuration_or_the_scheme_is_read_is_no_failure_of_the_file) {
  for (const char* fifo_name : {"QORVAL.CFG", "QORVAL.CLR"}) {
    for (int signal : {SIGTERM, SIGINT}) {
      SCOPED_TRACE(std::string(fifo_name) + ", " + strsignal(signal));
      example_board b;
      const std::string fifo = b / fifo_name;
      ::unlink(fifo.c_str());
      ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0644));
      const int writer = ::open(fifo.c_str(), O_RDWR);  // a writer that sends nothing
      ASSERT_GE(writer, 0);
      const std::string transcript = b / "transcript";
      pid_t pid = start_qorval({b.dir.path}, transcript);
      const bool waiting = reached(
          pid, [&] { return holds_open(pid, fifo) && reading_a_pipe(pid); }, 1ms, "the read that waits");
      if (waiting) {
        ::kill(pid, signal);
        int raw = wait_for(pid, 5s);
        EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == signal) << raw;
      }
      ::close(writer);
      const std::string shown = read_file(transcript);
      EXPECT_NE(std::string::npos, shown.find("Version 1.50\n")) << shown;
      EXPECT_EQ(std::string::npos, shown.find("Error")) << shown;    // row 7 empty
      EXPECT_EQ(std::string::npos, shown.find("qorval:")) << shown;  // nothing on standard error
      expect_bulletins(b, yesterdays_text);
    }
  }
}

// A log cut while it is read (rotated, say) gives the bulletins of what was read, and a warning.
TEST(nothing_lost, a_log_cut_while_it_is_read_gives_a_warning) {
  example_board b;
  write_large_log(b / "CALLERS.LOG", 600);
  struct stat before {};
  ASSERT_EQ(0, ::stat((b / "CALLERS.LOG").c_str(), &before));
  const std::string transcript = b / "transcript";
  pid_t pid = start_qorval({b.dir.path}, transcript);
  if (!reached(
          pid, [pid] { return bytes_read_by(pid) >= (8u << 20); }, 100us, "8 MiB of the log read"))
    return;
  ASSERT_EQ(0, ::truncate((b / "CALLERS.LOG").c_str(), 1 << 20));
  int raw = wait_for(pid);
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << raw;
  const std::string shown = read_file(transcript);
  EXPECT_NE(std::string::npos, shown.find("qorval: warning: callers log \"CALLERS.LOG\" (configuration line 2, in " +
                                          b.dir.path + ") was " + std::to_string(before.st_size) +
                                          " bytes when the scan began and " + std::to_string(1u << 20) +
                                          " when it ended: it was rotated or cut while it was read, and "
                                          "the bulletins count what was read\n"))
      << shown;
}

// A tmpfs of 64 KiB at `path`, mounted for the test's lifetime.
struct small_file_system {
  std::string path;
  bool mounted = false;
  explicit small_file_system(std::string at) : path(std::move(at)) {
    ::mkdir(path.c_str(), 0755);
    mounted = ::geteuid() == 0 && ::mount("tmpfs", path.c_str(), "tmpfs", 0, "size=64k") == 0;
  }
  ~small_file_system() {
    if (mounted) ::umount2(path.c_str(), MNT_DETACH);
  }
};

TEST(nothing_lost, a_bulletin_whose_new_text_does_not_fit_keeps_its_old_text) {
  example_board b;
  small_file_system full(b / "full");
  if (!full.mounted) GTEST_SKIP() << "needs root and tmpfs";
  write_file(b / "full/TOPTEN.ANS", yesterdays_text);
  {  // fill every block that is left
    int fd = ::open((b / "full/filler").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    const std::string page(4096, 'x');
    while (::write(fd, page.data(), page.size()) > 0) {
    }
    ::close(fd);
  }
  std::string config = read_file(b / "QORVAL.CFG");
  config.replace(config.find("TOPTEN.ANS"), 10, "full/TOPTEN.ANS");
  write_file(b / "QORVAL.CFG", config);
  finished f = run_to_end({b.dir.path});
  EXPECT_EQ(1, f.status);
  EXPECT_NE(std::string::npos, f.transcript.find("Error Writing full/TOPTEN.ANS file for Output ...... Aborting!"))
      << f.transcript;
  EXPECT_TRUE(same_bytes(yesterdays_text, read_file(b / "full/TOPTEN.ANS"))) << b / "full/TOPTEN.ANS";
  // The others are still replaced.
  for (const char* name : {"TOPTEN.ASC", "TOPTEN.RIP"})
    EXPECT_TRUE(same_bytes(golden_bulletin(name), read_file(b / name))) << b / name;
}

// A file-size limit below a new bulletin's length makes that bulletin's writing fail, as a full
// disk does: it keeps its old text whole (or gets it back, when the limit stopped the new one part
// way through an old text that was longer), the others are replaced, and the run says so.
TEST(nothing_lost, a_file_size_limit_keeps_each_bulletin_old_or_new_whole_and_fails_the_run) {
  example_board b;
  // Longer than every new bulletin and every limit: the limit stops the new text inside it.
  const std::string longer_old = yesterdays_text + std::string(6000, '#') + "\r\n";
  for (rlim_t blocks : {1u, 2u, 4u}) {
    for (const std::string& old : {yesterdays_text, longer_old}) {
      SCOPED_TRACE("ulimit -f " + std::to_string(blocks) + ", old bulletins of " + std::to_string(old.size()) +
                   " bytes");
      for (const char* name : example_bulletins) write_file(b / name, old);
      launch how{b.dir.path};
      how.file_size = blocks * 1024;
      const finished f = run_to_end(how);
      EXPECT_EQ(1, f.status) << "ended by signal " << f.signal;
      const char* first_too_long = nullptr;
      for (const char* name : example_bulletins) {
        const bool fits = golden_bulletin(name).size() <= how.file_size;
        if (!fits && first_too_long == nullptr) first_too_long = name;
        EXPECT_TRUE(same_bytes(fits ? golden_bulletin(name) : old, read_file(b / name))) << name;
      }
      ASSERT_NE(nullptr, first_too_long);
      EXPECT_NE(std::string::npos,
                f.transcript.find("Error Writing " + std::string(first_too_long) + " file for Output ...... Aborting!"))
          << f.transcript;
      EXPECT_TRUE(f.transcript.ends_with(": " + std::string(std::strerror(EFBIG)) + "\n")) << f.transcript;
    }
  }
}

// The test holds a FIFO open for reading and never reads: once its buffer is full, a write to it
// waits for ever. `room` bytes are left free, so a write may take part of its bytes first.
struct stalled_reader {
  int fd = -1;
  stalled_reader(const std::string& path, std::size_t room) {
    ::unlink(path.c_str());
    if (::mkfifo(path.c_str(), 0644) != 0) return;
    fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK);  // the reader, and a writer that fills it
    const std::string page(4096, 'f');
    while (fd >= 0 && ::write(fd, page.data(), page.size()) > 0) {
    }
    std::string taken(room, '\0');
    if (fd >= 0 && room != 0 && ::read(fd, taken.data(), room) != static_cast<ssize_t>(room)) fd = -1;
  }
  ~stalled_reader() {
    if (fd >= 0) ::close(fd);
  }
};

TEST(nothing_lost, an_interrupt_ends_a_write_to_a_stalled_fifo_and_the_later_bulletins_are_still_replaced) {
  struct row {
    int signal;
    std::size_t room;  // in the FIFO, less than the ANSI bulletin
  };
  for (row r : {row{SIGTERM, 0}, row{SIGINT, 0}, row{SIGTERM, 4096}}) {
    const int signal = r.signal;
    SCOPED_TRACE(std::string(strsignal(signal)) + ", room for " + std::to_string(r.room) + " bytes");
    example_board b;
    stalled_reader fifo(b / "TOPTEN.ANS", r.room);
    ASSERT_GE(fifo.fd, 0);
    const std::string transcript = b / "transcript";
    pid_t pid = start_qorval({b.dir.path}, transcript);
    // Everything is open and the scan is done when it waits: in the write to the full FIFO.
    if (!reached(
            pid,
            [&] {
              const std::string in = waiting_in(pid);
              return holds_open(pid, b / "TOPTEN.RIP") &&
                     (in.find("poll") != std::string::npos || in.ends_with("pipe_write"));
            },
            1ms, "the write to the FIFO"))
      return;
    std::this_thread::sleep_for(100ms);
    // The ANSI bulletin comes first: the others wait for it.
    for (const char* name : {"TOPTEN.ASC", "TOPTEN.RIP"}) EXPECT_EQ(yesterdays_text, read_file(b / name)) << name;
    const auto sent = std::chrono::steady_clock::now();
    ::kill(pid, signal);
    int raw = wait_for(pid, 5s);
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 2s);
    EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == signal) << raw;
    // The replacing step finishes: the regular bulletins after the FIFO get their new text.
    for (const char* name : {"TOPTEN.ASC", "TOPTEN.RIP"})
      EXPECT_TRUE(same_bytes(golden_bulletin(name), read_file(b / name))) << name;
    // The FIFO's write was cut short by the interrupt: no fault of the file.
    const std::string shown = read_file(transcript);
    EXPECT_EQ(std::string::npos, shown.find("Error")) << shown;
    EXPECT_EQ(std::string::npos, shown.find("qorval:")) << shown;
  }
}

// The one child of `pid` (the program a tracer runs), or 0 while it has none.
pid_t child_of(pid_t pid) {
  const std::string children = read_file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  return children.empty() ? 0 : static_cast<pid_t>(std::stol(children));
}

// What a pipe's reader got after the child, waiting to write to it, was sent a signal.
struct drained {
  std::string bytes;
  bool in_time = true;  // the first read came soon enough for the run to be still waiting
};

// Sends `signal` (none for 0) to `pid`, which waits to write to the pipe `reader` reads, and reads
// the pipe to its end once the signal is taken. A write the signal cut short waits a quarter of a
// second more for room: a first read later than 200 ms after the signal (a loaded machine) may
// have missed it, and `in_time` says so. `waited_on` is the test's own child, `pid` or its tracer.
drained signal_then_drain(pid_t waited_on, pid_t pid, int signal, int reader) {
  drained d;
  const auto sent = std::chrono::steady_clock::now();
  if (signal != 0) {
    ::kill(pid, signal);
    reached(
        waited_on, [&] { return !pending(pid, signal); }, 100us, "the signal taken");
  }
  (void)::fcntl(reader, F_SETFL, 0);
  char chunk[4096];
  for (ssize_t n; (n = ::read(reader, chunk, sizeof chunk)) > 0;) {
    if (d.bytes.empty() && signal != 0) d.in_time = std::chrono::steady_clock::now() - sent < 200ms;
    d.bytes.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(reader);
  return d;
}

// Another writer fills a FIFO bulletin between the run's wait for room and its write (strace holds
// the run there for a moment), so that the write itself waits, as the wait said it would not. The
// board's reader then gets the other writer's bytes and after them the whole bulletin, also when a
// signal comes during that write: the reader takes bytes again at once, so nothing is cut short.
TEST(nothing_lost, a_fifo_bulletin_another_writer_fills_before_the_write_still_gets_its_whole_text) {
  if (const auto why = testing::strace_unusable()) GTEST_SKIP() << *why;
  const std::string expected_transcript = run_to_end({example_board().dir.path}).transcript;
  for (int signal : {0, SIGTERM}) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      SCOPED_TRACE(std::string(signal == 0 ? "no signal" : strsignal(signal)) + ", attempt " + std::to_string(attempt));
      example_board b;
      const std::string fifo = b / "TOPTEN.ANS";
      ::unlink(fifo.c_str());
      ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0644));
      const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      ASSERT_GE(reader, 0);
      const int other_writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      ASSERT_GE(other_writer, 0);
      ASSERT_GE(::fcntl(reader, F_SETPIPE_SZ, 4096), 4096);
      const testing::temp_dir side;
      const std::string trace = side / "trace";
      // The run's first wait on the bulletin is held for 1.5 s once it has found room.
      launch how{.dir = b.dir.path,
                 .tracer = {"strace", "-qq", "-o", trace, "-P", fifo, "-e", "trace=poll", "-e",
                            "inject=poll:delay_exit=1500000:when=1"}};
      const std::string transcript = side / "transcript";
      const pid_t tracer = start_qorval(how, transcript);
      std::string filler;
      pid_t pid = 0;
      const bool held = reached(
          tracer,
          [&] { return (pid = child_of(tracer)) != 0 && read_file(trace).find("(DELAYED)") != std::string::npos; }, 1ms,
          "the wait for room held");
      if (held) {
        for (const std::string page(512, 'f'); ::write(other_writer, page.data(), page.size()) > 0;) filler += page;
      }
      ::close(other_writer);
      const bool writing = held && reached(
                                       tracer, [&] { return waiting_in(pid).ends_with("pipe_write"); }, 1ms,
                                       "the write to the full FIFO");
      const drained got = signal_then_drain(tracer, pid, writing ? signal : 0, reader);
      const int raw = wait_for(tracer);
      if (!writing) return;
      if (!got.in_time) {
        if (attempt == 2) GTEST_SKIP() << "the test read the pipe too late after the signal three times over";
        continue;
      }
      if (signal == 0)
        EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << raw;
      else
        EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == signal) << raw;
      EXPECT_EQ(4096u, filler.size());
      EXPECT_TRUE(same_bytes(filler + golden_bulletin("TOPTEN.ANS"), got.bytes));
      EXPECT_EQ(expected_transcript, read_file(transcript));
      for (const char* name : {"TOPTEN.ASC", "TOPTEN.RIP"})
        EXPECT_TRUE(same_bytes(golden_bulletin(name), read_file(b / name))) << name;
      break;
    }
  }
}

// Standard error a pipe whose reader is slow and full when the run comes to write its lines: a
// signal while the run waits for room there loses no line, as the reader takes bytes again within
// a quarter of a second. The run then ends by the signal, its bulletins and transcript whole.
TEST(nothing_lost, a_signal_while_standard_error_waits_for_a_slow_reader_loses_no_line) {
  example_board b;
  // Two warnings for standard error: an argument too many, a look-alike of NONE.
  std::string config = read_file(b / "QORVAL.CFG");
  config.replace(config.find("QORVAL.CLR"), 10, "NONE ");
  write_file(b / "QORVAL.CFG", config);
  launch how{.dir = b.dir.path, .arguments = {"QORVAL.CFG", "EXTRA.CFG"}};
  // What an uninterrupted run shows, standard error a file.
  const std::string err_path = b / "stderr";
  how.standard_error = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(how.standard_error, 0);
  const finished whole = run_to_end(how);
  ::close(how.standard_error);
  const std::string lines = read_file(err_path);
  ASSERT_EQ(0, whole.status) << whole.transcript << lines;
  ASSERT_EQ(2u, testing::split_lines(lines, "\n").size()) << lines;
  std::vector<std::string> bulletins;
  for (const char* name : example_bulletins) bulletins.push_back(read_file(b / name));
  const auto replaced = [&] {
    for (std::size_t i = 0; i < bulletins.size(); ++i)
      if (read_file(b / example_bulletins[i]) != bulletins[i]) return false;
    return true;
  };
  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    b.age_bulletins();
    int pipe_ends[2];
    ASSERT_EQ(0, ::pipe2(pipe_ends, O_CLOEXEC));
    ASSERT_GE(::fcntl(pipe_ends[1], F_SETPIPE_SZ, 4096), 4096);
    // Filled before the run, without waiting; the run's writes then wait as usual.
    ASSERT_EQ(0, ::fcntl(pipe_ends[1], F_SETFL, O_NONBLOCK));
    std::string filler;
    for (const std::string page(512, 'f'); ::write(pipe_ends[1], page.data(), page.size()) > 0;) filler += page;
    ASSERT_EQ(0, ::fcntl(pipe_ends[1], F_SETFL, 0));
    how.standard_error = pipe_ends[1];
    const std::string transcript = b / "transcript";
    const pid_t pid = start_qorval(how, transcript);
    ::close(pipe_ends[1]);
    // The bulletins are replaced and the transcript written when the run waits: for room on
    // standard error.
    const bool waiting = reached(
        pid, [&] { return waiting_in(pid).find("poll") != std::string::npos && replaced(); }, 1ms,
        "the wait for room on standard error");
    const drained got = signal_then_drain(pid, pid, waiting ? SIGTERM : 0, pipe_ends[0]);
    const int raw = wait_for(pid);
    if (!waiting) return;
    if (!got.in_time) {
      if (attempt == 2) GTEST_SKIP() << "the test read the pipe too late after the signal three times over";
      continue;
    }
    EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == SIGTERM) << raw;
    EXPECT_TRUE(same_bytes(filler + lines, got.bytes));
    EXPECT_EQ(whole.transcript, read_file(transcript));
    EXPECT_TRUE(replaced());
    break;
  }
}

// Standard error a FIFO whose reader has stalled as the run ends, with a warning to write. A
// signal then ends the run by that signal once the line has had a second to go out, or at once on
// a second signal; a reader that takes again within that second gets the line whole.
TEST(nothing_lost, a_signal_while_standard_error_has_stalled_gives_its_line_a_second) {
  struct row {
    std::string what;
    int second;    // a second signal, 200 ms after the first
    bool drained;  // the reader takes everything 300 ms after the signal
  };
  const std::string warned = "qorval: warning: arguments after the configuration file are ignored: \"EXTRA\"\n";
  for (const row& r : {row{"a reader that stays stalled", 0, false}, row{"a second signal", SIGTERM, false},
                       row{"a reader that takes again", 0, true}}) {
    SCOPED_TRACE(r.what);
    example_board b;
    stalled_reader errors(b / "errors", 0);
    ASSERT_GE(errors.fd, 0);
    std::string taken;
    auto take = [&] {
      char block[4096];
      for (ssize_t n; (n = ::read(errors.fd, block, sizeof block)) > 0;)
        taken.append(block, static_cast<std::size_t>(n));
    };
    launch how{.dir = b.dir.path, .arguments = {"QORVAL.CFG", "EXTRA"}, .errors_to = b / "errors"};
    const pid_t pid = start_qorval(how, b / "transcript");
    if (!reached(
            pid,
            [&] {
              return waiting_in(pid).find("poll") != std::string::npos &&
                     read_file(b / "TOPTEN.RIP") == golden_bulletin("TOPTEN.RIP");
            },
            1ms, "the write to standard error"))
      return;
    const auto sent = std::chrono::steady_clock::now();
    ::kill(pid, SIGINT);
    auto second_sent = sent;
    if (r.second != 0) {
      std::this_thread::sleep_for(200ms);
      second_sent = std::chrono::steady_clock::now();
      ::kill(pid, r.second);
    }
    if (r.drained) {
      std::this_thread::sleep_for(300ms);
      take();
    }
    const int raw = wait_for(pid, 5s);
    const auto took = std::chrono::steady_clock::now() - sent;
    EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == SIGINT) << raw;
    take();
    const std::string after_fill = taken.substr(std::min(taken.find_first_not_of('f'), taken.size()));
    EXPECT_EQ(r.drained ? warned : "", after_fill);
    if (r.second != 0) {
      EXPECT_LT(std::chrono::steady_clock::now() - second_sent, 500ms);
    } else if (r.drained) {
      EXPECT_LT(took, 900ms);
    } else {
      EXPECT_GE(took, 1s);
      EXPECT_LT(took, 2s);
    }
    expect_bulletins_complete(b);
  }
}

// Two signals, one right after the other, while the split scan's threads run: the first decides.
TEST(nothing_lost, the_first_of_two_signals_decides_how_the_run_ends) {
  example_board b;
  write_large_log(b / "CALLERS.LOG", 600);
  for (int attempt = 0; attempt < 10; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    b.age_bulletins();
    pid_t pid = start_qorval({b.dir.path}, b / "transcript");
    if (!reached(
            pid, [pid] { return bytes_read_by(pid) >= (8u << 20); }, 100us, "8 MiB of the log read"))
      return;
    ::kill(pid, SIGINT);
    ::kill(pid, SIGTERM);
    int raw = wait_for(pid);
    EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == SIGINT) << raw;
    expect_bulletins(b, yesterdays_text);
  }
}

// Two runs started together on a board missing a bulletin: the one that made it holds it, the
// other waits for it, and neither takes away what the other wrote. Each reads its log from a FIFO
// the test writes, so the first is held in its scan with its bulletins made and locked.
TEST(nothing_lost, two_runs_on_a_board_missing_a_bulletin_leave_it_whole) {
  example_board b;
  std::filesystem::remove(b / "TOPTEN.ASC");
  const std::string log = read_file(b / "CALLERS.LOG");
  const std::string config = read_file(b / "QORVAL.CFG");
  int writers[2] = {-1, -1};
  const char* names[2] = {"A", "B"};
  for (int run = 0; run < 2; ++run) {
    const std::string log_name = std::string(names[run]) + ".LOG";
    std::string own = config;
    own.replace(own.find("CALLERS.LOG"), 11, log_name);
    write_file(b / (std::string(names[run]) + ".CFG"), own);
    ASSERT_EQ(0, ::mkfifo((b / log_name).c_str(), 0600));
    writers[run] = ::open((b / log_name).c_str(), O_RDWR | O_CLOEXEC);  // the test is the log's writer
    ASSERT_GE(writers[run], 0);
  }
  const std::string first_transcript = b / "A.transcript";
  const std::string second_transcript = b / "B.transcript";
  const pid_t first = start_qorval({.dir = b.dir.path, .arguments = {"A.CFG"}}, first_transcript);
  if (!reached(
          first, [&] { return holds_open(first, b / "TOPTEN.RIP"); }, 1ms, "its bulletins made and locked"))
    return;
  const pid_t second = start_qorval({.dir = b.dir.path, .arguments = {"B.CFG"}}, second_transcript);
  // The second finds the bulletins locked and pauses between its tries; it says so only for a
  // wait over a second.
  if (!reached(
          second, [&] { return waiting_in(second).find("nanosleep") != std::string::npos; }, 1ms,
          "the wait for the bulletins"))
    return;
  std::this_thread::sleep_for(1500ms);
  ASSERT_EQ(static_cast<ssize_t>(log.size()), ::write(writers[0], log.data(), log.size()));
  ::close(writers[0]);
  const int first_status = wait_for(first);
  ASSERT_EQ(static_cast<ssize_t>(log.size()), ::write(writers[1], log.data(), log.size()));
  ::close(writers[1]);
  const int second_status = wait_for(second);
  const std::string second_output = read_file(second_transcript);
  EXPECT_TRUE(WIFEXITED(first_status) && WEXITSTATUS(first_status) == 0) << read_file(first_transcript);
  EXPECT_TRUE(WIFEXITED(second_status) && WEXITSTATUS(second_status) == 0) << second_output;
  EXPECT_NE(std::string::npos, second_output.find("another program held it locked; the run waited ")) << second_output;
  expect_bulletins_complete(b);
}

TEST(nothing_lost, too_few_descriptors_never_give_a_success_with_other_output) {
  example_board reference;
  finished unlimited = run_to_end({reference.dir.path});
  ASSERT_EQ(0, unlimited.status) << unlimited.transcript;
  expect_bulletins_complete(reference);
  for (rlim_t limit = 3; limit <= 8; ++limit) {
    SCOPED_TRACE("at most " + std::to_string(limit) + " descriptors");
    example_board b;
    finished f = run_to_end({b.dir.path, limit});
    if (f.status == 0) {
      EXPECT_EQ(unlimited.transcript, f.transcript);
      expect_bulletins_complete(b);
      continue;
    }
    // With the fewest descriptors the program cannot even be loaded; otherwise the run names
    // what it could not do.
    if (f.status == 1) {
      EXPECT_NE(std::string::npos, f.transcript.find("Error ")) << f.transcript;
      // and standard error, after the transcript, names the file and the reason
      EXPECT_TRUE(f.transcript.ends_with(": Too many open files\n")) << f.transcript;
    }
    for (const char* name : example_bulletins) {
      std::string now = read_file(b / name);
      EXPECT_TRUE(now == yesterdays_text || now == golden_bulletin(name)) << name;
    }
  }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_space_is_shadowed = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool address_space_is_shadowed = true;
#else
constexpr bool address_space_is_shadowed = false;
#endif
#else
constexpr bool address_space_is_shadowed = false;
#endif

// Why an address-space limit cannot be tried on the program here, or nothing when it can.
std::optional<std::string> address_space_limit_untried() {
  if (address_space_is_shadowed) return "a sanitized binary cannot run under an address-space limit";
#ifdef QORVAL_UNDER_EMULATOR
  return "under " QORVAL_UNDER_EMULATOR ", which keeps an address-space limit (RLIMIT_AS) from the program it runs";
#endif
  return std::nullopt;
}

// A log of 400,000 callers, each of another name: 42 MiB, split among the scan's threads.
std::string many_callers_log() {
  std::string log = ">>> This callers log was started at 00:00:01 on 12-01-26\r\n";
  for (int caller = 1; caller <= 400000; ++caller)
    log += "CALLER #" + std::to_string(caller) + "\r\n  Caller " + std::to_string(caller) +
           " called at 10:00:00 on 12-02-26 using Node 1\r\n     Public msg entered at 10:01\r\n";
  return log;
}

// "\aNot Enough Memory ...... Aborting!\a": 34 columns, from column 40 - 34 / 2.
void expect_out_of_memory(const finished& f) {
  EXPECT_NE(std::string::npos,
            f.transcript.find("Version 1.50\n" + std::string(22, ' ') + "Not Enough Memory ...... Aborting!\n"))
      << f.transcript;
  EXPECT_TRUE(f.transcript.ends_with("\nqorval: out of memory\n")) << f.transcript;
}

TEST(nothing_lost, running_out_of_memory_fails_with_the_message_and_keeps_every_bulletin) {
  if (const auto why = address_space_limit_untried()) GTEST_SKIP() << *why;
  example_board b;
  write_file(b / "CALLERS.LOG", many_callers_log());
  finished f = run_to_end({b.dir.path, RLIM_INFINITY, 24u << 20});
  EXPECT_EQ(1, f.status) << f.signal;
  expect_out_of_memory(f);
  expect_bulletins(b, yesterdays_text);
}

// Stepping the address-space limit through the range where the scan needs its memory: each run
// fails with the message and keeps every bulletin, or gives the unlimited run's bulletins, never
// dies, and a larger limit never gives a worse result than a smaller one.
// With any number of workers, a run fails for want of memory below some limit and succeeds at
// every limit above it: a split scan that cannot have what it needs gives it all back before the
// one pass, so the one pass's limit is the run's. The workers are set here, not by the machine:
// 4 workers once failed at 48 MiB after succeeding at 44.
TEST(nothing_lost, a_larger_memory_limit_never_gives_a_worse_result) {
  if (const auto why = address_space_limit_untried()) GTEST_SKIP() << *why;
  example_board b;
  write_file(b / "CALLERS.LOG", many_callers_log());
  ASSERT_EQ(0, run_to_end({b.dir.path}).status);
  std::vector<std::string> complete;
  for (const char* name : example_bulletins) complete.push_back(read_file(b / name));
  rlim_t one_pass_first = 0;
  for (unsigned workers : {1u, 2u, 3u, 4u, 8u}) {
    rlim_t first_success = 0;
    for (rlim_t mib = 16; mib <= 96; mib += 2) {
      SCOPED_TRACE(std::to_string(workers) + " workers, ulimit -v " + std::to_string(mib * 1024));
      b.age_bulletins();
      const finished f = run_to_end({.dir = b.dir.path, .address_space = mib << 20, .processors = workers});
      ASSERT_TRUE(f.status == 0 || f.status == 1) << "ended by signal " << f.signal;
      if (f.status == 0) {
        if (first_success == 0) first_success = mib;
        for (std::size_t i = 0; i < complete.size(); ++i)
          EXPECT_TRUE(same_bytes(complete[i], read_file(b / example_bulletins[i]))) << example_bulletins[i];
        continue;
      }
      ASSERT_EQ(0u, first_success) << "out of memory at a larger limit than the success at " << first_success << " MiB";
      expect_out_of_memory(f);
      expect_bulletins(b, yesterdays_text);
    }
    ASSERT_NE(0u, first_success) << workers << " workers: no limit up to 96 MiB let the run through";
    // A split scan falls back to the one pass, so it never needs more than the one pass does.
    if (workers == 1) one_pass_first = first_success;
    EXPECT_LE(first_success, one_pass_first) << workers << " workers";
  }
}

}  // namespace
}  // namespace qorval
