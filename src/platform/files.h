// files.h - opening the run's files on a system without DOS sharing modes.
//
// The callers log is opened read-only with no lock, so the board can go on reading and appending
// to it. A bulletin is opened write-only, created when missing, locked with an exclusive advisory
// lock taken without waiting, and only then emptied, so a bulletin another program holds keeps its
// bytes. No file is ever opened in a way that can block the run (a FIFO without a peer fails).
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace qorval {

/// Which file a descriptor is, however its path was spelled.
struct file_identity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const file_identity&) const = default;
};

struct open_result {
  int fd = -1;       // -1 on failure
  int os_error = 0;  // errno on failure
  file_identity identity;
};

/// Opens `path` for reading. A directory, or a path holding a NUL byte, cannot be opened.
open_result open_for_reading(const std::string& path);

/// Opens a bulletin file: created as an ordinary file (0666 before the umask) when missing,
/// locked exclusively without waiting, then emptied. Fails, leaving the file's content as it was,
/// when the file is one of `held` (the callers log or an earlier bulletin), when another program
/// holds a lock on it, or when it is a directory.
open_result open_bulletin(const std::string& path, const std::vector<file_identity>& held);

/// Closes `fd` when it is open and sets it to -1. Returns 0 or the errno of the close.
int close_file(int& fd);

/// The identity of the file at `path`, when there is one.
bool identify_file(const std::string& path, file_identity& identity);

/// The folder relative paths are taken from; empty when it cannot be told.
std::string current_directory();

/// The system's words for an errno value (strerror).
std::string error_text(int error);

}  // namespace qorval
