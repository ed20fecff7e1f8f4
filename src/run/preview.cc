// preview.cc - a check's rows, and a bulletin shown on the operator's terminal.
#include "run/preview.h"

#include <cerrno>
#include <cstdint>
#include <new>

#include "bulletin/show.h"
#include "bulletin/text.h"
#include "platform/files.h"
#include "platform/os.h"
#include "platform/text_stream.h"
#include "screen/cp437.h"
#include "screen/terminal.h"

namespace qorval {

namespace {

constexpr std::size_t show_block_size = 64 * 1024;

int tell(const std::string& line) {
  (void)write_all(os::standard_error(), line + "\n");
  return 1;
}

}  // namespace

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

namespace {

// How the showing of a file ended.
struct show_end {
  int read_error = 0;
  int write_error = 0;
  bool out_of_memory = false;
};

// The file read and shown a block at a time, to its end, a Ctrl-Z, a failure or an interrupt
// (a read gives up once one has been received); the colours set back at the end.
show_end show_blocks(os::file_handle in, os::file_handle out, bool colour) {
  show_end end;
  show_state state;
  state.colour = colour;
  std::string block(show_block_size, '\0');
  std::string text;
  while (!state.ended && end.read_error == 0 && end.write_error == 0) {
    const os::io_result got = os::read(in, block.data(), block.size());
    end.read_error = got.error;
    if (got.bytes == 0 && got.error == 0) break;
    text.clear();
    show_bytes(state, std::string_view(block).substr(0, got.bytes), text);
    end.write_error = write_all(out, text);
  }
  if (end.write_error == 0) {
    text.clear();
    end_show(state, text);
    end.write_error = write_all(out, text);
  }
  return end;
}

}  // namespace

int show_file(const std::string& path) {
  os::catch_interrupts();
  open_result file = open_for_reading(path);
  if (file.fd == os::no_file)
    return tell(shown_file_failure_line(true, path, folder_of(path, os::current_directory()), file.os_error));
  const closing_guard closing{file.fd};
  const os::file_handle out = os::standard_output();
  show_end end;
  // A console shows UTF-8 only once it is told to (Windows); the setting is put back below.
  const bool console = os::is_terminal(out);
  if (console) os::begin_live_console(out);
  try {
    const display shown = detect_display(out);
    end = show_blocks(file.fd, out, shown.mode == display_mode::live && shown.colour);
  } catch (const std::bad_alloc&) {
    end.out_of_memory = true;
  }
  if (console) os::end_live_console(out);
  if (int signal = os::interrupt_received()) os::end_by_signal(signal);
  if (end.out_of_memory) {
    (void)write_all(os::standard_error(), out_of_memory_line);
    return 1;
  }
  if (end.write_error != 0) return tell(output_failure_line(end.write_error));
  if (end.read_error != 0)
    return tell(shown_file_failure_line(false, path, folder_of(path, os::current_directory()), end.read_error));
  return 0;
}

}  // namespace qorval
