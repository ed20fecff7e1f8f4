// files.cc - opening the run's files, with the same rules on every system.
#include "platform/files.h"

#include <algorithm>
#include <cerrno>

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
    if (how.created) (void)os::remove_created(f, path);
    return failure(f, error);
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
  out.resize(limit);
  std::size_t done = 0;
  while (done < limit) {
    const os::io_result got = os::read_at(f, out.data() + done, limit - done, done);
    if (got.error != 0) return got.error;
    if (got.bytes == 0) break;
    done += got.bytes;
  }
  out.resize(done);
  return 0;
}

bool read_content(os::file_handle f, std::string& out) {
  constexpr std::size_t step = 1 << 16;
  std::size_t done = 0;
  for (;;) {
    out.resize(done + step);
    const os::io_result got = os::read_at(f, out.data() + done, step, done);
    if (got.error != 0) return false;
    done += got.bytes;
    if (got.bytes == 0) break;
  }
  out.resize(done);
  return true;
}

namespace {

int write_all_at(os::file_handle f, std::string_view bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const os::io_result put = os::write_at(f, bytes.data() + done, bytes.size() - done, done);
    if (put.error != 0) return put.error;
    if (put.bytes == 0) return EIO;
    done += put.bytes;
  }
  return 0;
}

}  // namespace

int replace_content(const open_result& bulletin, std::string_view bytes, const std::string* old) {
  const os::file_handle f = bulletin.fd;
  if (!bulletin.regular) return write_all(f, bytes);
  os::file_info before;
  if (int error = os::info_of(f, before)) return error;
  if (int error = os::reserve(f, bytes.size())) {
    // Room that was had in part may have lengthened the file: it is cut back.
    (void)os::set_length(f, before.size);
    return error;
  }
  int error = write_all_at(f, bytes);
  if (error == 0) error = os::set_length(f, bytes.size());
  if (error != 0 && old != nullptr) {
    // The first failure is the one reported; putting the old bytes back is all that is left to do.
    if (write_all_at(f, *old) == 0) (void)os::set_length(f, old->size());
  }
  return error;
}

}  // namespace qorval
