// text_stream.h - DOS text-mode streams over an open file.
//
// Reading drops every carriage return and ends at the first Ctrl-Z (0x1A); a line is read whole,
// however long, and only its line feed is removed. Writing turns each line feed into CR LF. A
// failed read or write is reported to the caller with its errno, never taken as the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/large_block.h"
#include "platform/os.h"

namespace qorval {

inline constexpr char ctrl_z = 0x1A;                           // ends a DOS text file
inline constexpr std::size_t default_read_capacity = 1 << 18;  // 256 KiB blocks
// Bytes kept past the data in every buffer, never read into, so a vector search may load a
// little beyond the data without leaving the buffer.
inline constexpr std::size_t read_padding = 64;
inline constexpr std::uint64_t no_offset = ~std::uint64_t{0};

/// How a read, or a whole pass over a file, ended.
enum class read_status {
  line,         // a line was read
  end_of_file,  // the input is used up
  failed,       // a read failed; the error code comes with it
  stopped,      // the pass was stopped before the end by its owner
};

struct read_line_result {
  read_status status = read_status::end_of_file;
  std::string_view line;  // valid until the next read; the line feed removed
  int os_error = 0;       // the error code when status == failed
};

/// Buffered reader. Holds the raw bytes read from `file` in `buffer`; the bytes in [begin, end)
/// are read but not yet handed out, and read_padding bytes always follow `end`. The buffer grows only when one line
/// does not fit, so once it has grown no line costs an allocation.
struct text_reader {
  os::file_handle fd = os::no_file;
  large_vector<char> buffer;
  std::size_t begin = 0;
  std::size_t end = 0;
  bool input_ended = false;  // the file gave its end, or a Ctrl-Z was read
  bool ctrl_z_read = false;  // the input ended at a Ctrl-Z, which stands just after `end`
  int os_error = 0;          // the error code of a failed read; sticks
  // Where the next read starts, for a reader of one range of a file that others read at the same
  // time; no_offset: the file's own position, read on from where it stands.
  std::uint64_t position = no_offset;
};

/// A reader on `fd` whose buffer starts at `capacity` bytes (at least 1). The reader does not own
/// the file.
text_reader make_text_reader(os::file_handle fd, std::size_t capacity = default_read_capacity);

/// Reads the next line whole. Removes the line feed and nothing else, so a last line without one
/// keeps every character. Carriage returns are dropped wherever they stand.
[[nodiscard]] read_line_result read_line(text_reader& in);

/// Reads more of the file into the buffer, moving the unread bytes to its front and growing it
/// when they fill it. Returns false at the end of the input or on a read error (then
/// `in.os_error` is set). Used by read_line and by the callers-log scanner, which searches the
/// raw block itself.
[[nodiscard]] bool fill_buffer(text_reader& in);

/// Appends `text` to `out` as a DOS text file holds it: each line feed as CR LF.
void append_dos_text(std::string& out, std::string_view text);

/// Writes all of `data` to `fd`, retrying short writes. Returns 0 or the error code.
[[nodiscard]] int write_all(os::file_handle fd, std::string_view data);

}  // namespace qorval
