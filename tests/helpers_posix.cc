// helpers_posix.cc - what the tests share that needs the system: running the built program,
// holding a file as another program would.
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "helpers.h"

namespace qorval::testing {

namespace {

// Single quotes keep the shell from reading anything inside them; a quote within closes the
// string, adds an escaped one and opens it again, so it's becomes 'it'\''s'.
std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The shell text that runs `binary` in `dir` with `arguments`, `prefix` before it.
std::string command_in(const std::string& dir, const std::string& binary, const std::vector<std::string>& arguments,
                       const std::string& prefix = "") {
  // The && keeps the program from running in the wrong folder when cd fails; the status is then
  // cd's own. The prefix goes in unquoted, as it is shell text.
  std::string command = "cd " + shell_quote(dir) + " && " + prefix + (prefix.empty() ? "" : " ") + shell_quote(binary);
  for (const std::string& a : arguments) command += " " + shell_quote(a);
  return command;
}

}  // namespace

program_result run_program(const std::string& binary, const std::string& dir,
                           const std::vector<std::string>& arguments) {
  program_result result = run_shell(command_in(dir, binary, arguments) + " 2>&1");
  rusage usage{};
  // Counts only children already waited for, so it must come after run_shell, whose pclose does
  // the waiting.
  if (::getrusage(RUSAGE_CHILDREN, &usage) == 0) result.peak_memory_kib = usage.ru_maxrss;
  return result;
}

program_result run_shell(const std::string& command) {
  program_result result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char chunk[4096];
  // Reads to the end of the output before pclose; closing earlier could end a program that is
  // still writing with SIGPIPE.
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) result.output.append(chunk, got);
  int status = ::pclose(pipe);
  // A shell ended by a signal gives -1, the same as a popen that failed.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

split_result run_qorval_split(const std::string& dir, const std::vector<std::string>& arguments,
                              const std::string& redirect, const std::string& prefix) {
  const temp_dir side;  // standard error's file, away from the files of `dir`
  const std::string err_path = side / "stderr";
  std::string command = command_in(dir, QORVAL_BINARY, arguments, prefix);
  // The redirect comes before the 2> below, so standard error still goes to its file; with ">>OUT"
  // the result's out stays empty.
  if (!redirect.empty()) command += " " + redirect;
  const program_result r = run_shell(command + " 2>" + shell_quote(err_path));
  return {r.status, r.output, read_file(err_path)};
}

file_holder::file_holder(const std::string& path, hold_mode mode) {
  const bool reading = mode == hold_mode::reading;
  // Not passed on to a program the test starts, which would then hold the lock too.
  int fd = ::open(path.c_str(), (reading ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
  // Without LOCK_NB this waits for as long as another holder has a conflicting lock.
  if (fd >= 0 && ::flock(fd, reading ? LOCK_SH : LOCK_EX) != 0) {
    ::close(fd);
    fd = -1;
  }
  handle = fd;
}

file_holder::~file_holder() {
  if (held()) ::close(static_cast<int>(handle));
}

bool linux_devices_reachable() { return true; }

std::optional<std::string> strace_unusable() {
#ifdef QORVAL_UNDER_EMULATOR
  return "the program runs under " QORVAL_UNDER_EMULATOR ", whose calls are not the program's";
#else
  if (std::system("strace -qq -o /dev/null true >/dev/null 2>&1") != 0) return "needs strace, allowed to trace";
  return std::nullopt;
#endif
}

void set_environment(const char* name, const std::optional<std::string>& value) {
  if (value)
    ::setenv(name, value->c_str(), 1);
  else
    ::unsetenv(name);
}

processors_limited::processors_limited(unsigned count) {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return;
  cpu_set_t fewer;
  CPU_ZERO(&fewer);
  unsigned kept = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &set)) continue;
    // Every processor is noted, also those past the count, as the destructor restores the mask
    // from this list.
    before_set_.push_back(cpu);
    if (kept < count) CPU_SET(cpu, &fewer), ++kept;
  }
  // With 2 processors and a count of 4, kept ends at 2 and the mask stays as it was. Programs
  // started later by this thread inherit a smaller mask.
  limited = kept == count && ::sched_setaffinity(0, sizeof fewer, &fewer) == 0;
}

processors_limited::~processors_limited() {
  if (!limited) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int cpu : before_set_) CPU_SET(cpu, &set);
  ::sched_setaffinity(0, sizeof set, &set);
}

}  // namespace qorval::testing
