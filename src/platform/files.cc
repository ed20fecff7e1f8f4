// files.cc - opening the run's files on a system without DOS sharing modes.
#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qorval {

namespace {

open_result failure(int fd, int os_error) {
  if (fd >= 0) ::close(fd);
  return {-1, os_error, {}};
}

// Opening with O_NONBLOCK keeps a FIFO from holding the run; reads and writes then block as usual.
bool clear_nonblocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

int open_retrying(const std::string& path, int flags, mode_t mode) {
  int fd;
  do fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

open_result open_for_reading(const std::string& path) {
  if (path.find('\0') != std::string::npos) return failure(-1, EINVAL);
  int fd = open_retrying(path, O_RDONLY, 0);
  if (fd < 0) return failure(-1, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return failure(fd, errno);
  if (S_ISDIR(st.st_mode)) return failure(fd, EISDIR);
  if (!clear_nonblocking(fd)) return failure(fd, errno);
  return {fd, 0, {st.st_dev, st.st_ino}};
}

open_result open_bulletin(const std::string& path, const std::vector<file_identity>& held) {
  if (path.find('\0') != std::string::npos) return failure(-1, EINVAL);
  // No O_TRUNC: the file is emptied only once it is known to be ours and locked.
  int fd = open_retrying(path, O_WRONLY | O_CREAT, 0666);
  if (fd < 0) return failure(-1, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return failure(fd, errno);
  file_identity identity{st.st_dev, st.st_ino};
  if (std::find(held.begin(), held.end(), identity) != held.end()) return failure(fd, EBUSY);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return failure(fd, errno);
  // Only an ordinary file can be emptied; a device such as /dev/null is written as it is.
  if (S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) return failure(fd, errno);
  if (!clear_nonblocking(fd)) return failure(fd, errno);
  return {fd, 0, identity};
}

bool identify_file(const std::string& path, file_identity& identity) {
  struct stat st {};
  if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &st) != 0) return false;
  identity = {st.st_dev, st.st_ino};
  return true;
}

int close_file(int& fd) {
  if (fd < 0) return 0;
  int result = ::close(fd) == 0 ? 0 : errno;
  fd = -1;
  // EINTR from close leaves the descriptor closed on Linux; the data may still have gone out.
  return result == EINTR ? 0 : result;
}

std::string current_directory() {
  std::string folder(256, '\0');
  for (;;) {
    if (::getcwd(folder.data(), folder.size()) != nullptr) return folder.substr(0, folder.find('\0'));
    if (errno != ERANGE) return {};
    folder.resize(folder.size() * 2);
  }
}

std::string error_text(int error) { return std::strerror(error); }

}  // namespace qorval

