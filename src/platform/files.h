// files.h - opening the run's files, with the same rules on every system.
//
// The callers log, the configuration and the colour scheme are opened read-only and shared, so
// the board can go on reading and appending to them. No file is ever opened in a way that can
// block the run (a FIFO without a peer fails). Each call returns 0 or an errno-style code.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/os.h"

namespace qorval {

using os::file_identity;

struct open_result {
  os::file_handle fd = os::no_file;  // no_file on failure
  int os_error = 0;                  // the error code on failure
  file_identity identity;
  bool regular = false;    // an ordinary file, rather than a FIFO or a device
  std::uint64_t size = 0;  // an ordinary file's length when it was opened
  // A bulletin: opened so that its bytes can be read (not a file this process may only write),
  // and whether this open made it, so that a run that does not fill it can take it away again.
  bool readable = false;
  bool created = false;
  int not_removed = 0;       // a file this open made and then failed on, left behind: why it could not be taken away
  bool lock_failed = false;  // a bulletin's lock call failed, for another reason than another's lock
  bool busy = false;         // another program holds the bulletin: it may be tried again
  bool made_busy = false;    // busy, in a file this open made: its name still has to reach the disk
};

/// A failed open: `f` is closed when open, and the result carries `error`.
[[nodiscard]] open_result open_failed(os::file_handle& f, int error);

/// Opens `path` for reading. A directory, or a path holding a NUL byte, cannot be opened.
[[nodiscard]] open_result open_for_reading(const std::string& path);

/// The first `limit` bytes of an open file, or all of a shorter one, into `out` (emptied when a
/// read fails). Returns 0 or the error of the read.
[[nodiscard]] int read_start(os::file_handle f, std::size_t limit, std::string& out);

/// Closes `f` when it is open and sets it to no_file. Returns 0 or the error of the close.
[[nodiscard]] inline int close_file(os::file_handle& f) { return os::close(f); }

/// Closes a file that was only read, when it is still open as the scope it guards ends, however
/// that end comes (running out of memory too). A failed close loses nothing there.
struct closing_guard {
  os::file_handle& f;
  ~closing_guard() { (void)close_file(f); }
};

}  // namespace qorval
