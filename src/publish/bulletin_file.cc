// bulletin_file.cc - replacing a bulletin's whole content in place.
#include "publish/bulletin_file.h"

#include <algorithm>
#include <cerrno>
#include <limits>

#include "platform/text_stream.h"

namespace qorval {

open_result open_bulletin(const std::string& path, const std::vector<file_identity>& held, bool create) {
  os::file_handle f = os::no_file;
  const auto is_held = [&held](const file_identity& identity) {
    return std::find(held.begin(), held.end(), identity) != held.end();
  };
  os::writing_open how;
  if (int error = os::open_for_writing(path, create, f, how)) {
    // Where opening takes share modes (Windows), a file the run holds itself is refused as held
    // by another program: it is told by what it is.
    open_result result = open_failed(f, error);
    if (error == EWOULDBLOCK && os::identify_path(path, result.identity) == 0 && is_held(result.identity))
      result.os_error = EBUSY;
    result.busy = result.os_error == EWOULDBLOCK;
    return result;
  }
  // A file made here goes again once its lock is had.
  const auto failed = [&](int error, bool locked) {
    const int not_removed = how.created && (locked || os::lock_exclusive(f) == 0) ? os::remove_created(f, path) : 0;
    open_result result = open_failed(f, error);
    result.not_removed = not_removed;
    return result;
  };
  os::file_info info;
  if (int error = os::info_of(f, info)) return failed(error, false);
  if (info.kind == os::file_kind::directory) return failed(EISDIR, false);
  if (is_held(info.identity)) {
    open_result result = failed(EBUSY, false);
    result.identity = info.identity;
    return result;
  }
  if (int error = os::lock_exclusive(f)) {
    open_result result = open_failed(f, error);  // another has it, or none can: not this open's to take away
    result.busy = error == EWOULDBLOCK;
    result.made_busy = result.busy && how.created;
    result.lock_failed = !result.busy;
    return result;
  }
  // The path must still name the file locked: a bulletin another program put in its place while
  // the lock was waited for is the one to take.
  file_identity now;
  const int named = os::identify_path(path, now);
  if (named != 0 && named != ENOENT) return failed(named, true);
  if (named != 0 || now != info.identity) {
    open_result result = open_failed(f, EWOULDBLOCK);
    result.busy = true;
    result.made_busy = how.created;
    return result;
  }
  const bool regular = info.kind == os::file_kind::regular;
  return {f, 0, info.identity, regular, info.size, how.readable && regular, how.created && regular};
}

old_content read_content(os::file_handle f) {
  old_content old;
  old.read_error = read_start(f, std::numeric_limits<std::size_t>::max(), old.bytes);
  old.known = old.read_error == 0;
  return old;
}

namespace {

// Writes `bytes` from the start of `f`. `done` says how many went out, whatever happened.
int write_all_at(os::file_handle f, std::string_view bytes, std::size_t& done) {
  for (done = 0; done < bytes.size();) {
    const os::io_result put = os::write_at(f, bytes.data() + done, bytes.size() - done, done);
    done += put.bytes;  // a part may have gone out before the failure
    if (put.error != 0) return put.error;
    if (put.bytes == 0) return EIO;
  }
  return 0;
}

// Undoes a replacement that failed after `overwritten` bytes from the start had gone out: they
// get their old values back, and the file its old length, cutting off any room or new bytes past
// it. Only the overwritten part is written, so a file-size limit or a full disk that stopped the
// new text cannot stop its undoing. Returns 0 when the file holds exactly its old bytes.
int put_back(os::file_handle f, std::uint64_t old_length, std::uint64_t overwritten, const old_content& old) {
  int error = 0;
  const std::size_t changed = static_cast<std::size_t>(std::min<std::uint64_t>(overwritten, old_length));
  if (changed != 0 && !old.known) {
    error = old.read_error != 0 ? old.read_error : EIO;
  } else if (changed != 0) {
    std::size_t unused = 0;
    error = write_all_at(f, std::string_view(old.bytes).substr(0, changed), unused);
  }
  // The length is given back whatever came of the bytes: the old text is never followed by
  // reserved room or by the rest of the new one.
  int cut = os::set_length(f, old_length);
  if (cut == 0) cut = os::sync_file(f);
  return error != 0 ? error : cut;
}

}  // namespace

replacement replace_content(const open_result& bulletin, std::string_view bytes, const old_content& old) {
  const os::file_handle f = bulletin.fd;
  if (!bulletin.regular) return {write_all(f, bytes), 0};
  os::file_info before;
  if (int error = os::info_of(f, before)) return {error, 0};  // nothing touched yet
  // Room that was had in part may have lengthened the file: put_back cuts it off.
  if (int error = os::reserve(f, bytes.size())) return {error, put_back(f, before.size, 0, old)};
  std::size_t written = 0;
  int error = write_all_at(f, bytes, written);
  // Once the file has been cut to the new length, the old bytes past it are gone too.
  std::uint64_t overwritten = written;
  if (error == 0) {
    overwritten = std::max<std::uint64_t>(written, before.size);
    error = os::set_length(f, bytes.size());
  }
  // Reported written only once it is on the disk: a sync that fails is a write that failed.
  if (error == 0) error = os::sync_file(f);
  // The first failure is the one reported; putting the old bytes back is all that is left to do.
  if (error != 0) return {error, put_back(f, before.size, overwritten, old)};
  return {};
}

}  // namespace qorval
