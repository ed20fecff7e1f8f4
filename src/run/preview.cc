// preview.cc - a check's rows.
#include "run/preview.h"

#include <cerrno>
#include <cstdint>
#include <new>

#include "bulletin/text.h"
#include "platform/os.h"
#include "platform/text_stream.h"
#include "screen/cp437.h"

namespace qorval {

std::string check_rows_text(const std::vector<poster_record>& rows) {
  std::string out(check_rows_heading);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const poster_record& p = rows[r];
    out += std::to_string(r + 1);
    out += '\t';
    for (char c : clean_log_text(name_of(p))) out += cp437_to_utf8(static_cast<unsigned char>(c));
    const std::uint64_t counts[] = {p.private_count, p.public_count, p.netmail_count, p.total_count};
    for (std::uint64_t count : counts) out += '\t' + std::to_string(count);
    out += '\n';
  }
  return out;
}

int write_check_rows(check_summary& check) {
  if (check.failed || check.interrupted || os::interrupt_received() != 0) return 0;
  int error = ENOMEM;
  try {
    error = write_all(os::standard_output(), check_rows_text(check.rows));
  } catch (const std::bad_alloc&) {
  }
  check.rows_error = error == EPIPE ? 0 : error;
  return check.rows_error;
}

}  // namespace qorval
