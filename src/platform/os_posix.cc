// os_posix.cc - the operating-system interface on a POSIX system.
#include <fcntl.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/os.h"
#include "platform/os_seam.h"

namespace qorval::os {

// Offsets and sizes are 64-bit on every system: a 32-bit one is built with _FILE_OFFSET_BITS=64.
static_assert(sizeof(off_t) == 8, "a file position past 2 GiB needs a 64-bit off_t");

namespace {

int as_descriptor(file_handle f) { return static_cast<int>(f); }

extern "C" void note_signal(int signal) { seam::note_interrupt(signal); }

// A system call's -1 as its error code.
int error_of(int result) { return result == -1 ? errno : 0; }

io_result moved(ssize_t bytes) {
  if (bytes < 0) return {0, errno};
  return {static_cast<std::size_t>(bytes), 0};
}

// Opening with O_NONBLOCK keeps a FIFO without a peer from holding the run (it fails or opens at
// once); the flag is cleared afterwards, so reads and writes block as usual.
int open_without_blocking(call what, const std::string& path, int flags, mode_t mode, file_handle& out) {
  out = no_file;
  if (path.find('\0') != std::string::npos) return EINVAL;
  int fd = -1, status = 0;
  int error = seam::perform(what, no_file, path, 0, [&](std::uint64_t) {
    fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode);
    return error_of(fd);
  });
  if (error != 0) return error;
  error = seam::perform(what, fd, path, 0, [&](std::uint64_t) { return error_of(status = ::fcntl(fd, F_GETFL)); });
  if (error == 0)
    error = seam::perform(what, fd, path, 0,
                          [&](std::uint64_t) { return error_of(::fcntl(fd, F_SETFL, status & ~O_NONBLOCK)); });
  if (error != 0) {
    // With O_EXCL the file is this call's own: a failure after making it leaves no new file.
    if ((flags & O_EXCL) != 0) ::unlink(path.c_str());
    ::close(fd);
    return error;
  }
  out = fd;
  return 0;
}

int status_of(int fd, struct stat& st) {
  return seam::perform(call::info_of, fd, {}, 0, [&](std::uint64_t) { return error_of(::fstat(fd, &st)); });
}

// One read that does not wait for data: EAGAIN when a FIFO's writer has written nothing yet.
io_result read_without_waiting(int fd, char* into, std::size_t size) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags == -1 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == -1) return {0, errno};
  const io_result got = moved(::read(fd, into, size));
  (void)::fcntl(fd, F_SETFL, flags);
  return got;
}

file_identity identity_of(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace

int open_for_reading(const std::string& path, file_handle& out) {
  return open_without_blocking(call::open_for_reading, path, O_RDONLY, 0, out);
}

int open_again(file_handle f, file_handle& out) {
  out = no_file;
  int fd = -1;
  // A copy the seam fails after the system has made it (and so asks for again) is closed.
  const int error = seam::perform(call::open_for_reading, f, {}, 0, [&](std::uint64_t) {
    if (fd >= 0) ::close(fd);
    return error_of(fd = ::fcntl(as_descriptor(f), F_DUPFD_CLOEXEC, 0));
  });
  if (error != 0) {
    if (fd >= 0) ::close(fd);
    return error;
  }
  out = fd;
  return 0;
}

namespace {

// Read-write first, for an ordinary file; a FIFO opened so would have a reader (this process)
// and so is opened again write-only, which fails at once when nobody reads it, and so is a file
// this process may not read. `extra` is O_CREAT or nothing.
int open_as_it_is(const std::string& path, int extra, file_handle& out, writing_open& how) {
  int error = open_without_blocking(call::open_for_writing, path, O_RDWR | extra, 0666, out);
  if (error == 0) {
    struct stat st {};
    error = status_of(as_descriptor(out), st);
    if (error == 0 && S_ISREG(st.st_mode)) {
      how.readable = true;
      return 0;
    }
    ::close(as_descriptor(out));
    out = no_file;
    if (error != 0) return error;
  } else if (error != EACCES && error != EPERM) {
    return error;
  }
  return open_without_blocking(call::open_for_writing, path, O_WRONLY | extra, 0666, out);
}

}  // namespace

int open_for_writing(const std::string& path, bool create, file_handle& out, writing_open& how) {
  how = {};
  // No O_TRUNC: a bulletin is cut only by set_length, after its new text has been written.
  if (create) {
    int error = open_without_blocking(call::open_for_writing, path, O_RDWR | O_CREAT | O_EXCL, 0666, out);
    if (error == 0) {
      how = {.created = true, .readable = true};
      return 0;
    }
    if (error != EEXIST) return error;
  }
  int error = open_as_it_is(path, 0, out, how);
  // A symbolic link to no file yet, which O_EXCL does not follow: its file is made through it, as
  // any open would, and is this open's own to take away again.
  if (error == ENOENT && create) {
    error = open_as_it_is(path, O_CREAT, out, how);
    how.created = error == 0;
  }
  return error;
}

int remove_created(file_handle& f, const std::string& path, bool only_if_empty) {
  const int fd = as_descriptor(f);
  const int error = seam::perform(call::remove_created, f, path, 0, [&](std::uint64_t) {
    struct stat named {
    }, held{};
    if (::fstat(fd, &held) != 0 || ::lstat(path.c_str(), &named) != 0) return errno;
    if (only_if_empty && held.st_size != 0) return 0;  // another program wrote it
    // A file made through a symbolic link is the link's target, which goes; the link stays. The
    // C library's room holds the target's name: the run's end takes none of its own.
    if (!S_ISLNK(named.st_mode)) {
      if (identity_of(named) != identity_of(held)) return 0;  // another file there now: left be
      return error_of(::unlink(path.c_str()));
    }
    char* target = ::realpath(path.c_str(), nullptr);
    if (target == nullptr) return errno == ENOENT ? 0 : errno;
    int failed = ::lstat(target, &named) != 0 ? errno : 0;
    if (failed == 0 && identity_of(named) == identity_of(held)) failed = error_of(::unlink(target));
    std::free(target);
    return failed;
  });
  (void)close(f);  // the file is gone, or the error says why not
  return error;
}

namespace {

// The folder part of a path, as the system takes it: "." for a bare name, "/" for one in the root.
std::string folder_part(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

int check_creatable(const std::string& path, creation_place& where) {
  where = {};
  if (path.find('\0') != std::string::npos) return EINVAL;
  return seam::perform(call::check_creatable, no_file, path, 0, [&](std::uint64_t) {
    // A symbolic link to no file yet is followed to where the file would be made, as the open
    // follows it; as many links as the system follows.
    std::string target = path;
    for (int links = 0;; ++links) {
      struct stat st {};
      if (::lstat(target.c_str(), &st) != 0) {
        if (errno != ENOENT) return errno;
        break;
      }
      if (!S_ISLNK(st.st_mode)) break;  // there already: its own folder
      if (links == 40) return ELOOP;
      std::string to(PATH_MAX, '\0');
      const ssize_t length = ::readlink(target.c_str(), to.data(), to.size());
      if (length < 0) return errno;
      to.resize(static_cast<std::size_t>(length));
      target = to.starts_with('/') ? to : folder_part(target) + "/" + to;
    }
    const std::string folder = folder_part(target);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    const std::size_t slash = target.rfind('/');
    where = {identity_of(st), slash == std::string::npos ? target : target.substr(slash + 1)};
    return error_of(::access(folder.c_str(), W_OK | X_OK));
  });
}

int lock_exclusive(file_handle f) {
  return seam::perform(call::lock_exclusive, f, {}, 0,
                       [f](std::uint64_t) { return error_of(::flock(as_descriptor(f), LOCK_EX | LOCK_NB)); });
}

int close(file_handle& f) {
  if (f == no_file) return 0;
  // A close that fails has still closed the descriptor; so does one the seam fails.
  const int injected = seam::enter(call::close, f, {}, 0, 0).fail;
  int result = ::close(as_descriptor(f)) == 0 ? injected : errno;
  f = no_file;
  // EINTR from close leaves the descriptor closed on Linux; the data may still have gone out.
  return result == EINTR ? 0 : result;
}

int info_of(file_handle f, file_info& out) {
  struct stat st {};
  if (int error = status_of(as_descriptor(f), st)) return error;
  out.identity = identity_of(st);
  out.kind = S_ISREG(st.st_mode) ? file_kind::regular : S_ISDIR(st.st_mode) ? file_kind::directory : file_kind::other;
  out.size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
  return 0;
}

int identify_path(const std::string& path, file_info& out) {
  out = {};
  if (path.find('\0') != std::string::npos) return EINVAL;
  struct stat st {};
  if (int error = seam::perform(call::identify_path, no_file, path, 0,
                                [&](std::uint64_t) { return error_of(::stat(path.c_str(), &st)); }))
    return error;
  out.identity = identity_of(st);
  out.kind = S_ISREG(st.st_mode) ? file_kind::regular : S_ISDIR(st.st_mode) ? file_kind::directory : file_kind::other;
  out.size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
  return 0;
}

io_result read(file_handle f, char* into, std::size_t size) {
  const int fd = as_descriptor(f);
  if (fd < 0) return {0, EBADF};  // poll would wait on it for nothing
  for (;;) {
    if (interrupt_received() != 0) return {0, EINTR};
    // Waiting for data here rather than in read closes the gap between looking at the flag and
    // blocking: a signal that lands in it is seen at the latest when the wait times out.
    pollfd ready{fd, POLLIN, 0};
    int waited = ::poll(&ready, 1, 250);
    if (waited < 0 && errno == EINTR) continue;
    // Linux's poll waits on a FIFO that no program has opened for writing yet, where read(2)
    // gives the end of the input: after a wait that saw nothing, a FIFO is read without waiting,
    // so one with no writer ends as it does in read(2), and one whose writer is slow waits on.
    const bool timed_out = waited == 0;
    struct stat st {};
    if (timed_out && (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode))) continue;
    const io_result got = seam::transfer_once(call::read, f, size, 0, [&](std::size_t n) {
      return timed_out ? read_without_waiting(fd, into, n) : moved(::read(fd, into, n));
    });
    if (timed_out && (got.error == EAGAIN || got.error == EWOULDBLOCK)) continue;
    if (got.error != EINTR) return got;
  }
}

io_result read_at(file_handle f, char* into, std::size_t size, std::uint64_t offset) {
  return seam::transfer(call::read_at, f, size, offset, [&](std::size_t n) {
    return moved(::pread(as_descriptor(f), into, n, static_cast<off_t>(offset)));
  });
}

io_result write(file_handle f, const char* data, std::size_t size) {
  const int fd = as_descriptor(f);
  if (fd < 0) return {0, EBADF};  // poll would wait on it for nothing
  // A wait or a write that the interrupt itself cut short gets one more quarter of a second: a
  // reader that is slow, not stalled, still gets every byte.
  bool cut_by_interrupt = false;
  for (;;) {
    // A pipe or a device whose reader has stalled must not hold an interrupted run. Waiting
    // until the file takes bytes here rather than in write closes the gap between looking at the
    // flag and blocking, and no more is written at once than a pipe that takes bytes takes
    // without waiting, so no write blocks once the wait said it would not (unless another
    // writer fills the pipe in between).
    pollfd ready{fd, POLLOUT, 0};
    const int waited = ::poll(&ready, 1, 250);
    if (waited == 0 || (waited < 0 && errno == EINTR)) {
      if (interrupt_received() != 0) {
        if (waited == 0 || cut_by_interrupt) return {0, EINTR};
        cut_by_interrupt = true;
      }
      continue;
    }
    const io_result put = seam::transfer_once(call::write, f, std::min<std::size_t>(size, PIPE_BUF), 0,
                                              [&](std::size_t n) { return moved(::write(fd, data, n)); });
    if (put.error != EINTR || put.bytes != 0) return put;  // bytes that went out are told first
    if (interrupt_received() != 0) {
      if (cut_by_interrupt) return put;
      cut_by_interrupt = true;
    }
  }
}

io_result write_at(file_handle f, const char* data, std::size_t size, std::uint64_t offset) {
  return seam::transfer(call::write_at, f, size, offset, [&](std::size_t n) {
    return moved(::pwrite(as_descriptor(f), data, n, static_cast<off_t>(offset)));
  });
}

int reserve(file_handle f, std::uint64_t length) {
  if (length == 0) return 0;
  const int error = seam::perform(call::reserve, f, {}, length, [f](std::uint64_t n) {
    return ::posix_fallocate(as_descriptor(f), 0, static_cast<off_t>(n));
  });
  // A file system that cannot allocate ahead (EOPNOTSUPP, or EINVAL from some) is not short of
  // space: nothing is reserved, and a later write reports ENOSPC itself if it comes to that.
  if (error == EOPNOTSUPP || error == EINVAL) return 0;
  return error;
}

int set_length(file_handle f, std::uint64_t length) {
  return seam::perform(call::set_length, f, {}, length,
                       [f](std::uint64_t n) { return error_of(::ftruncate(as_descriptor(f), static_cast<off_t>(n))); });
}

int sync_file(file_handle f) {
  return seam::perform(call::sync_file, f, {}, 0,
                       [f](std::uint64_t) { return error_of(::fdatasync(as_descriptor(f))); });
}

int sync_folder(const std::string& path) {
  if (path.find('\0') != std::string::npos) return EINVAL;
  // The folder's name in room of its own, as the run's end allocates nothing.
  char folder[PATH_MAX];
  const std::size_t slash = path.rfind('/');
  const std::size_t length = slash == std::string::npos ? 1 : slash == 0 ? 1 : slash;
  if (length >= sizeof folder) return ENAMETOOLONG;
  if (slash == std::string::npos)
    folder[0] = '.';
  else
    std::memcpy(folder, path.data(), length);
  folder[length] = '\0';
  return seam::perform(call::sync_folder, no_file, path, 0, [&folder](std::uint64_t) {
    const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int error = error_of(::fsync(fd));
    if (error == EINVAL) error = 0;  // a file system whose folders cannot be synced
    ::close(fd);
    return error;
  });
}

file_handle standard_output() { return STDOUT_FILENO; }
file_handle standard_error() { return STDERR_FILENO; }

bool is_terminal(file_handle f) { return ::isatty(as_descriptor(f)) == 1; }

std::optional<std::string> terminal_type(file_handle) { return environment("TERM"); }

// A POSIX terminal takes ECMA-48 and UTF-8 as it is: nothing to set up or put back.
void begin_live_console(file_handle) {}
void end_live_console(file_handle) {}

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string local_time_text() {
  const time_t now = ::time(nullptr);
  struct tm local {};
  char text[32] = "";
  if (::localtime_r(&now, &local) != nullptr) ::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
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

namespace {

extern "C" void* run_thread(void* started) {
  const thread_handle& t = *static_cast<const thread_handle*>(started);
  t.body(t.context);
  return nullptr;
}

}  // namespace

int start_thread(void (*body)(void*), void* context, std::size_t stack_size, thread_handle& out) {
  out = {.body = body, .context = context};
  static_assert(sizeof(pthread_t) <= sizeof out.id);
  return seam::perform(call::start_thread, no_file, {}, 0, [&](std::uint64_t) {
    // The stack is this thread's own mapping, a guard page below it (stacks grow down on every
    // system QORVAL runs on), so that join_thread can give it back: glibc keeps the stacks of
    // ended threads for later ones, and a failed split scan would leave them to the one pass.
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t least = PTHREAD_STACK_MIN;
    const std::size_t size = (std::max(seam::stack_for_build(stack_size), least) + page - 1) / page * page;
    // ThreadSanitizer keeps its own data at the top of a stack it is given and wants more room
    // than a worker needs: under a sanitizer the C library makes the stack.
    const bool own_stack = !seam::sanitized_build();
    void* mapped = nullptr;
    if (own_stack) {
      mapped = ::mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (mapped == MAP_FAILED) return EAGAIN;
      if (::mprotect(mapped, page, PROT_NONE) != 0) {
        const int error = errno;
        ::munmap(mapped, size + page);
        return error;
      }
    }
    pthread_attr_t attributes;
    int error = ::pthread_attr_init(&attributes);
    if (error == 0) {
      error = own_stack ? ::pthread_attr_setstack(&attributes, static_cast<char*>(mapped) + page, size)
                        : ::pthread_attr_setstacksize(&attributes, size);
      // A new thread takes the signal mask of the thread that starts it: with the interrupts
      // blocked there, they are always taken here.
      sigset_t interrupts, before;
      sigemptyset(&interrupts);
      for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&interrupts, signal);
      if (error == 0) error = ::pthread_sigmask(SIG_BLOCK, &interrupts, &before);
      if (error == 0) {
        pthread_t thread{};
        error = ::pthread_create(&thread, &attributes, run_thread, &out);
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        if (error == 0) {
          std::memcpy(&out.id, &thread, sizeof thread);
          out.stack = mapped;
          out.stack_mapped = own_stack ? size + page : 0;
          out.started = true;
        }
      }
      ::pthread_attr_destroy(&attributes);
    }
    if (error != 0 && own_stack) ::munmap(mapped, size + page);
    return error;
  });
}

void join_thread(thread_handle& t) {
  if (!t.started) return;
  pthread_t thread{};
  std::memcpy(&thread, &t.id, sizeof thread);
  ::pthread_join(thread, nullptr);
  if (t.stack_mapped != 0) ::munmap(t.stack, t.stack_mapped);
  t.started = false;
  t.stack = nullptr;
  t.stack_mapped = 0;
}

// A thread that allocates may otherwise get a heap of its own, whose reserved address space is
// never given back.
void prepare_process_memory() {
#ifdef __GLIBC__
  ::mallopt(M_ARENA_MAX, 1);
#endif
}

void trim_memory() noexcept {
#ifdef __GLIBC__
  ::malloc_trim(0);
#endif
}

void* map_memory(std::size_t bytes) {
  if (seam::sanitized_build()) return std::malloc(bytes);
  void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return block == MAP_FAILED ? nullptr : block;
}

void unmap_memory(void* block, std::size_t bytes) noexcept {
  if (seam::sanitized_build())
    std::free(block);
  else
    ::munmap(block, bytes);
}

// A write past the file-size limit then fails with EFBIG, as a full disk fails one, and the
// bulletin gets its old text back; a closed standard output gives EPIPE.
void prepare_process_output() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

void catch_interrupts() {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction now {};
    if (::sigaction(signal, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) continue;
    struct sigaction noting {};
    noting.sa_handler = note_signal;
    // While one is noted the other two wait, so the first one received is the one kept.
    sigemptyset(&noting.sa_mask);
    for (int other : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&noting.sa_mask, other);
    noting.sa_flags = 0;  // no SA_RESTART: a blocked read comes back with EINTR
    ::sigaction(signal, &noting, nullptr);
  }
}

static_assert(SIGHUP == hangup_signal && SIGINT == interrupt_signal && SIGTERM == terminate_signal);

std::int64_t clock_ms() {
  if (seam::hook_set()) return seam::virtual_clock_ms();
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

// A signal taken on this thread cuts a sleep short (no SA_RESTART); one that lands after the flag
// was read and before the sleep began does not, which the short steps bound. Simpler than a
// self-pipe, for a wait that lasts seconds.
namespace {
void sleep_step(std::int64_t ms) {
  const timespec sleep{0, static_cast<long>(ms * 1000000)};
  ::nanosleep(&sleep, nullptr);
}
}  // namespace

void pause_ms(std::int64_t ms) { seam::pause_in_steps(ms, sleep_step); }

void pause_through_interrupt(std::int64_t ms) { seam::pause_in_steps(ms, sleep_step, true); }

void end_by_signal(int signal) {
  std::signal(signal, SIG_DFL);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal);
  ::sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);  // not reached when the default action ends the process
}

std::string error_text(int error) { return std::strerror(error); }

bool is_relative_path(std::string_view path) { return path.empty() || path.front() != '/'; }

bool backslash_separates_folders() { return false; }

system_family running_on() { return system_family::posix; }

std::string current_directory() {
  std::string folder(256, '\0');
  for (;;) {
    if (::getcwd(folder.data(), folder.size()) != nullptr) return folder.substr(0, folder.find('\0'));
    if (errno != ERANGE) return {};
    folder.resize(folder.size() * 2);
  }
}

}  // namespace qorval::os
