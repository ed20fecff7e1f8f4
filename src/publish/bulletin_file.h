// bulletin_file.h - replacing a bulletin's whole content in place, with its old text given back
// when that fails.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace qorval {

/// Opens a bulletin file: created as an ordinary file when missing (unless `create` is false: then
/// a missing file is ENOENT), locked exclusively without waiting, its content left as it is.
/// Busy (EWOULDBLOCK): another program holds it locked (or, where opening takes share modes,
/// open), or the path named another file by the time the lock was had: it may be tried again.
/// EBUSY: the
/// file is one of `held` (the files the run must never write), whose identity the result gives.
/// A lock call that fails for another reason sets lock_failed. A file this open made and then
/// failed on is taken away again, but only while this open holds its lock: another run that
/// opened it meanwhile and locked it first fills it.
[[nodiscard]] open_result open_bulletin(const std::string& path, const std::vector<file_identity>& held,
                                        bool create = true);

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

}  // namespace qorval
