// text_stream.cc - DOS text-mode streams over an open file.
#include "platform/text_stream.h"

#include <cerrno>
#include <cstring>

namespace qorval {

// Reads an open file as lines and writes text back out. Unread bytes stand in [begin, end) of one
// buffer; read_line looks there for a line feed and calls fill_buffer while there is none. The end
// of the input and an error both stick in the reader, so later fills return at once. A returned
// line points into the buffer, where its carriage returns were squeezed out, and so holds only
// until the next read.
text_reader make_text_reader(os::file_handle fd, std::size_t capacity) {
  text_reader in;
  in.fd = fd;
  in.buffer.resize((capacity == 0 ? 1 : capacity) + read_padding);
  return in;
}

bool fill_buffer(text_reader& in) {
  if (in.input_ended || in.os_error != 0) return false;
  if (in.begin > 0) {
    std::memmove(in.buffer.data(), in.buffer.data() + in.begin, in.end - in.begin);
    in.end -= in.begin;
    in.begin = 0;
  }
  std::size_t capacity = in.buffer.size() - read_padding;
  // The unread bytes fill all the room. Without growing, the read would ask for 0 bytes, and its 0
  // would pass for the end of the input.
  if (in.end == capacity) {
    capacity *= 2;
    in.buffer.resize(capacity + read_padding);
  }
  // Taken after the resize, which may move the buffer.
  char* const into = in.buffer.data() + in.end;
  const os::io_result got = in.position == no_offset ? os::read(in.fd, into, capacity - in.end)
                                                     : os::read_at(in.fd, into, capacity - in.end, in.position);
  if (got.error != 0) {
    in.os_error = got.error;
    return false;
  }
  if (in.position != no_offset) in.position += got.bytes;
  if (got.bytes == 0) {
    in.input_ended = true;
    return false;
  }
  char* fresh = in.buffer.data() + in.end;
  std::size_t kept = got.bytes;
  // A Ctrl-Z ends the file: nothing from it on is data, and nothing more is read.
  if (void* stop = std::memchr(fresh, ctrl_z, got.bytes)) {
    kept = static_cast<std::size_t>(static_cast<char*>(stop) - fresh);
    in.input_ended = true;
    in.ctrl_z_read = true;
  }
  in.end += kept;
  return kept > 0;
}

// Removes the carriage returns from [first, last) in place; returns the new last.
static char* drop_carriage_returns(char* first, char* last) {
  // From the first carriage return on, `out` trails `p`: "A\rB\r" becomes "AB".
  char* out = static_cast<char*>(std::memchr(first, '\r', static_cast<std::size_t>(last - first)));
  if (out == nullptr) return last;
  for (char* p = out + 1; p < last; ++p)
    if (*p != '\r') *out++ = *p;
  return out;
}

read_line_result read_line(text_reader& in) {
  // Bytes already searched are not searched again: with 10 unread bytes and no line feed, the next
  // search starts 10 past the new begin.
  std::size_t searched = in.begin;
  for (;;) {
    char* base = in.buffer.data();
    if (void* lf = std::memchr(base + searched, '\n', in.end - searched)) {
      char* first = base + in.begin;
      char* last = static_cast<char*>(lf);
      in.begin = static_cast<std::size_t>(last - base) + 1;
      last = drop_carriage_returns(first, last);
      return {read_status::line, {first, static_cast<std::size_t>(last - first)}, 0};
    }
    std::size_t unread = in.end - in.begin;
    if (!fill_buffer(in)) {
      // The error comes before the leftover bytes, so a line cut short by a failed read is not
      // given out as the last one.
      if (in.os_error != 0) return {read_status::failed, {}, in.os_error};
      // A last line without a line feed keeps every character.
      if (in.end == in.begin) return {read_status::end_of_file, {}, 0};
      char* first = in.buffer.data() + in.begin;
      char* last = drop_carriage_returns(first, in.buffer.data() + in.end);
      in.begin = in.end;
      return {read_status::line, {first, static_cast<std::size_t>(last - first)}, 0};
    }
    searched = in.begin + unread;  // fill_buffer moved the unread bytes to the front
  }
}

int write_all(os::file_handle fd, std::string_view data) {
  while (!data.empty()) {
    const os::io_result put = os::write(fd, data.data(), data.size());
    if (put.error != 0) return put.error;
    // No progress and no error would loop forever, so it counts as a failure.
    if (put.bytes == 0) return EIO;
    data.remove_prefix(put.bytes);
  }
  return 0;
}

void append_dos_text(std::string& out, std::string_view text) {
  for (;;) {
    std::size_t lf = text.find('\n');
    if (lf == std::string_view::npos) {
      out.append(text);
      break;
    }
    out.append(text.substr(0, lf));
    out.append("\r\n");
    text.remove_prefix(lf + 1);
  }
}

}  // namespace qorval
