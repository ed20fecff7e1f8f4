// files.cc - opening the run's files, with the same rules on every system.
#include "platform/files.h"

#include <algorithm>
#include <cerrno>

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
  return {f, 0, info.identity};
}

open_result open_bulletin(const std::string& path, const std::vector<file_identity>& held) {
  os::file_handle f = os::no_file;
  if (int error = os::open_for_writing(path, f)) return failure(f, error);
  os::file_info info;
  if (int error = os::info_of(f, info)) return failure(f, error);
  if (info.kind == os::file_kind::directory) return failure(f, EISDIR);
  if (std::find(held.begin(), held.end(), info.identity) != held.end()) return failure(f, EBUSY);
  if (int error = os::lock_exclusive(f)) return failure(f, error);
  // Only an ordinary file can be emptied; a device such as /dev/null is written as it is.
  if (info.kind == os::file_kind::regular)
    if (int error = os::set_length(f, 0)) return failure(f, error);
  return {f, 0, info.identity};
}

}  // namespace qorval
