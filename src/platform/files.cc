// files.cc - opening the run's files, with the same rules on every system.
#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>

#include "platform/text_stream.h"

namespace qorval {

open_result open_failed(os::file_handle& f, int error) {
  (void)os::close(f);  // the failure reported is the one that came first
  return {os::no_file, error, {}};
}

open_result open_for_reading(const std::string& path) {
  os::file_handle f = os::no_file;
  if (int error = os::open_for_reading(path, f)) return open_failed(f, error);
  os::file_info info;
  if (int error = os::info_of(f, info)) return open_failed(f, error);
  if (info.kind == os::file_kind::directory) return open_failed(f, EISDIR);
  return {f, 0, info.identity, info.kind == os::file_kind::regular};
}

int read_start(os::file_handle f, std::size_t limit, std::string& out) {
  // Read in steps, so a short file costs no room for the whole limit; each step goes through a
  // buffer left uncleared, so a short file costs no time to clear a whole step either.
  constexpr std::size_t step = 1 << 16;
  const std::unique_ptr<char[]> block(new char[step]);
  out.clear();
  std::size_t done = 0;
  while (done < limit) {
    const std::size_t wanted = std::min(step, limit - done);
    const os::io_result got = os::read_at(f, block.get(), wanted, done);
    if (got.error != 0) {
      out.clear();
      return got.error;
    }
    out.append(block.get(), got.bytes);
    done += got.bytes;
    if (got.bytes == 0) break;
  }
  return 0;
}

}  // namespace qorval
