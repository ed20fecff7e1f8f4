// os_posix.cc - the operating-system interface on a POSIX system.
#include "platform/os.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qorval::os {

namespace {

int as_descriptor(file_handle f) { return static_cast<int>(f); }

// Opening with O_NONBLOCK keeps a FIFO without a peer from holding the run (it fails or opens at
// once); the flag is cleared afterwards, so reads and writes block as usual.
int open_without_blocking(const std::string& path, int flags, mode_t mode, file_handle& out) {
  out = no_file;
  if (path.find('\0') != std::string::npos) return EINVAL;
  int fd;
  do fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    int error = errno;
    ::close(fd);
    return error;
  }
  out = fd;
  return 0;
}

file_identity identity_of(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace

int open_for_reading(const std::string& path, file_handle& out) {
  return open_without_blocking(path, O_RDONLY, 0, out);
}

int open_for_writing(const std::string& path, file_handle& out) {
  // No O_TRUNC: a file is emptied only by set_length, once it is known to be ours and locked.
  return open_without_blocking(path, O_WRONLY | O_CREAT, 0666, out);
}

int lock_exclusive(file_handle f) { return ::flock(as_descriptor(f), LOCK_EX | LOCK_NB) == 0 ? 0 : errno; }

int close(file_handle& f) {
  if (f == no_file) return 0;
  int result = ::close(as_descriptor(f)) == 0 ? 0 : errno;
  f = no_file;
  // EINTR from close leaves the descriptor closed on Linux; the data may still have gone out.
  return result == EINTR ? 0 : result;
}

int info_of(file_handle f, file_info& out) {
  struct stat st {};
  if (::fstat(as_descriptor(f), &st) != 0) return errno;
  out.identity = identity_of(st);
  out.kind = S_ISREG(st.st_mode) ? file_kind::regular : S_ISDIR(st.st_mode) ? file_kind::directory : file_kind::other;
  out.size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
  return 0;
}

int identify_path(const std::string& path, file_identity& out) {
  if (path.find('\0') != std::string::npos) return EINVAL;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno;
  out = identity_of(st);
  return 0;
}

io_result read(file_handle f, char* into, std::size_t size) {
  for (;;) {
    ssize_t got = ::read(as_descriptor(f), into, size);
    if (got >= 0) return {static_cast<std::size_t>(got), 0};
    if (errno != EINTR) return {0, errno};
  }
}

io_result read_at(file_handle f, char* into, std::size_t size, std::uint64_t offset) {
  for (;;) {
    ssize_t got = ::pread(as_descriptor(f), into, size, static_cast<off_t>(offset));
    if (got >= 0) return {static_cast<std::size_t>(got), 0};
    if (errno != EINTR) return {0, errno};
  }
}

io_result write(file_handle f, const char* data, std::size_t size) {
  for (;;) {
    ssize_t put = ::write(as_descriptor(f), data, size);
    if (put >= 0) return {static_cast<std::size_t>(put), 0};
    if (errno != EINTR) return {0, errno};
  }
}

io_result write_at(file_handle f, const char* data, std::size_t size, std::uint64_t offset) {
  for (;;) {
    ssize_t put = ::pwrite(as_descriptor(f), data, size, static_cast<off_t>(offset));
    if (put >= 0) return {static_cast<std::size_t>(put), 0};
    if (errno != EINTR) return {0, errno};
  }
}

int reserve(file_handle f, std::uint64_t length) {
  if (length == 0) return 0;
  int error;
  do error = ::posix_fallocate(as_descriptor(f), 0, static_cast<off_t>(length));
  while (error == EINTR);
  // A file system that cannot allocate ahead (EOPNOTSUPP, or EINVAL from some) is not short of
  // space: nothing is reserved, and a later write reports ENOSPC itself if it comes to that.
  if (error == EOPNOTSUPP || error == EINVAL) return 0;
  return error;
}

int set_length(file_handle f, std::uint64_t length) {
  int result;
  do result = ::ftruncate(as_descriptor(f), static_cast<off_t>(length));
  while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : errno;
}

file_handle standard_output() { return STDOUT_FILENO; }
file_handle standard_error() { return STDERR_FILENO; }

bool is_terminal(file_handle f) { return ::isatty(as_descriptor(f)) == 1; }

// A POSIX terminal takes ECMA-48 and UTF-8 as it is: nothing to set up or put back.
void begin_live_console(file_handle) {}
void end_live_console(file_handle) {}

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::vector<std::string> arguments(int argc, char** argv) {
  std::vector<std::string> out;
  for (int i = 1; i < argc; ++i) out.emplace_back(argv[i]);
  return out;
}

unsigned usable_processors() {
#ifdef __linux__
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
#endif
  long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

bool processor_has_avx2() {
#if defined(__x86_64__) || defined(__i386__)
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

void prepare_process_output() { std::signal(SIGPIPE, SIG_IGN); }

std::string error_text(int error) { return std::strerror(error); }

}  // namespace qorval::os
