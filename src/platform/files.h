// files.h - opening the run's files, with the same rules on every system.
//
// The callers log is opened read-only and shared, so the board can go on reading and appending
// to it. A bulletin is opened for writing, created when missing and locked exclusively without
// waiting, but never emptied: it keeps its bytes until the run replaces them whole, in place.
// No file is ever opened in a way that can block the run (a FIFO without a peer fails). Each
// call returns 0 or an errno-style code.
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
  int not_removed = 0;  // a file this open made and then failed on, left behind: why it could not be taken away
};

/// Opens `path` for reading. A directory, or a path holding a NUL byte, cannot be opened.
[[nodiscard]] open_result open_for_reading(const std::string& path);

/// Opens a bulletin file: created as an ordinary file when missing (unless `create` is false: then
/// a missing file is ENOENT), locked exclusively without waiting, its content left as it is.
/// Fails when the file is one of `held` (the files the run must never write: the configuration,
/// the callers log, the colour scheme and the bulletins opened before), when another program
/// holds it, or when it is a directory. A file it created and then failed on is taken away again.
[[nodiscard]] open_result open_bulletin(const std::string& path, const std::vector<file_identity>& held,
                                        bool create = true);

/// Takes away a bulletin that open_bulletin created, and closes it. Returns 0 or the error.
[[nodiscard]] int remove_created(open_result& bulletin, const std::string& path);

/// The first `limit` bytes of an open file, or all of a shorter one, into `out` (emptied when a
/// read fails). Returns 0 or the error of the read.
[[nodiscard]] int read_start(os::file_handle f, std::size_t limit, std::string& out);

/// The bytes an ordinary bulletin held before the run, so that they can be put back when
/// replacing them fails.
struct old_content {
  bool known = false;  // `bytes` are the file's whole content
  std::string bytes;
  int read_error = 0;  // when not known: why it could not be read (a file this process may only write)
};

/// Reads the whole content of an ordinary file opened by open_bulletin.
[[nodiscard]] old_content read_content(os::file_handle f);

/// How replacing a bulletin went.
struct replacement {
  int error = 0;          // 0: the file holds exactly the new bytes
  int restore_error = 0;  // after an error: 0 when the file holds exactly its old bytes again
};

/// Replaces the whole content of an open bulletin by `bytes`, in place: the same file, so its
/// lock, links, owner and mode stay. An ordinary file first gets the room for the new length, is
/// then overwritten from the start and cut to that length. When the room, a write or the cut
/// fails, the file is given back its old bytes (those overwritten, from `old`) and its old length;
/// when that fails too, or bytes were overwritten whose old value is not known, `restore_error`
/// says why. Any other file (a FIFO, a device) is simply written, and `old` is not used.
/// Allocates nothing.
[[nodiscard]] replacement replace_content(const open_result& bulletin, std::string_view bytes, const old_content& old);

/// Closes `f` when it is open and sets it to no_file. Returns 0 or the error of the close.
[[nodiscard]] inline int close_file(os::file_handle& f) { return os::close(f); }

/// Closes a file that was only read, when it is still open as the scope it guards ends, however
/// that end comes (running out of memory too). A failed close loses nothing there.
struct closing_guard {
  os::file_handle& f;
  ~closing_guard() { (void)close_file(f); }
};

}  // namespace qorval
