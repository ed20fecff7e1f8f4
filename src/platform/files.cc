// files.cc - opening the run's files, with the same rules on every system.
#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <limits>

#include "platform/text_stream.h"

namespace qorval {

namespace {

open_result failure(os::file_handle f, int error) {
  (void)os::close(f);  // the failure reported is the one that came first
  return {os::no_file, error, {}};
}

}  // namespace

open_result open_for_reading(const std::string& path) {
  os::file_handle f = os::no_file;
  if (int error = os::open_for_reading(path, f)) return failure(f, error);
  os::file_info info;
  if (int error = os::info_of(f, info)) return failure(f, error);
  if (info.kind == os::file_kind::directory) return failure(f, EISDIR);
  return {f, 0, info.identity, info.kind == os::file_kind::regular};
}

open_result open_bulletin(const std::string& path, const std::vector<file_identity>& held, bool create) {
  os::file_handle f = os::no_file;
  const auto is_held = [&held](const file_identity& identity) {
    return std::find(held.begin(), held.end(), identity) != held.end();
  };
  os::writing_open how;
  if (int error = os::open_for_writing(path, create, f, how)) {
    // Where opening takes share modes (Windows), a file the run holds itself, the callers log or
    // an earlier bulletin, is refused as held by another program: it is told by what it is.
    file_identity identity;
    if (error == EWOULDBLOCK && os::identify_path(path, identity) == 0 && is_held(identity)) error = EBUSY;
    return failure(f, error);
  }
  // A file made here and then failed on goes again, so a failed open leaves nothing behind.
  const auto failed = [&](int error) {
    const int not_removed = how.created ? os::remove_created(f, path) : 0;
    open_result result = failure(f, error);
    result.not_removed = not_removed;
    return result;
  };
  os::file_info info;
  if (int error = os::info_of(f, info)) return failed(error);
  if (info.kind == os::file_kind::directory) return failed(EISDIR);
  if (is_held(info.identity)) return failed(EBUSY);
  if (int error = os::lock_exclusive(f)) return failed(error);
  const bool regular = info.kind == os::file_kind::regular;
  return {f, 0, info.identity, regular, info.size, how.readable && regular, how.created && regular};
}

int remove_created(open_result& bulletin, const std::string& path) { return os::remove_created(bulletin.fd, path); }

int read_start(os::file_handle f, std::size_t limit, std::string& out) {
  // Read in steps, so a short file costs no room for the whole limit.
  constexpr std::size_t step = 1 << 16;
  std::size_t done = 0;
  while (done < limit) {
    const std::size_t wanted = std::min(step, limit - done);
    out.resize(done + wanted);
    const os::io_result got = os::read_at(f, out.data() + done, wanted, done);
    if (got.error != 0) {
      out.clear();
      return got.error;
    }
    done += got.bytes;
    if (got.bytes == 0) break;
  }
  out.resize(done);
  return 0;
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
int put_back(os::file_handle f, std::uint64_t old_length, std::size_t overwritten, const old_content& old) {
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
  const int cut = os::set_length(f, old_length);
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
  if (error == 0) error = os::set_length(f, bytes.size());
  // The first failure is the one reported; putting the old bytes back is all that is left to do.
  if (error != 0) return {error, put_back(f, before.size, written, old)};
  return {};
}

}  // namespace qorval
