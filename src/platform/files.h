// files.h - opening the run's files, with the same rules on every system.
//
// The callers log is opened read-only and shared, so the board can go on reading and appending
// to it. A bulletin is opened write-only, created when missing, locked exclusively without
// waiting, and only then emptied, so a bulletin another program holds keeps its bytes. No file is
// ever opened in a way that can block the run (a FIFO without a peer fails). Each call returns 0
// or an errno-style code.
#pragma once

#include <string>
#include <vector>

#include "platform/os.h"

namespace qorval {

using os::file_identity;

struct open_result {
  os::file_handle fd = os::no_file;  // no_file on failure
  int os_error = 0;                  // the error code on failure
  file_identity identity;
};

/// Opens `path` for reading. A directory, or a path holding a NUL byte, cannot be opened.
[[nodiscard]] open_result open_for_reading(const std::string& path);

/// Opens a bulletin file: created as an ordinary file when missing, locked exclusively without
/// waiting, then emptied. Fails, leaving the file's content as it was, when the file is one of
/// `held` (the callers log or an earlier bulletin), when another program holds it, or when it is a
/// directory.
[[nodiscard]] open_result open_bulletin(const std::string& path, const std::vector<file_identity>& held);

/// Closes `f` when it is open and sets it to no_file. Returns 0 or the error of the close.
[[nodiscard]] inline int close_file(os::file_handle& f) { return os::close(f); }

}  // namespace qorval
