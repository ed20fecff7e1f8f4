// journal.cc - the run's journal, its bytes and its file.
#include "publish/journal.h"

#include <cerrno>

namespace qorval {

namespace {

constexpr char begin_tag = 'B';
constexpr char created_tag = 'C';
constexpr char replacing_tag = 'R';

void put_number(std::string& out, std::uint64_t value) {
  for (int byte = 0; byte < 8; ++byte) out += static_cast<char>((value >> (8 * byte)) & 0xFF);
}

void put_text(std::string& out, std::string_view text) {
  put_number(out, text.size());
  out += text;
}

void put_identity(std::string& out, const os::file_identity& identity) {
  put_number(out, identity.volume);
  put_number(out, identity.file);
}

// FNV-1a, 64-bit: enough to tell a section that reached the disk whole from one cut short or
// mixed with older bytes.
std::uint64_t checksum(std::string_view bytes) {
  std::uint64_t sum = 0xcbf29ce484222325u;
  for (char c : bytes) {
    sum ^= static_cast<unsigned char>(c);
    sum *= 0x100000001b3u;
  }
  return sum;
}

std::string section(char tag, std::string_view body) {
  std::string out(1, tag);
  put_number(out, body.size());
  out += body;
  put_number(out, checksum(out));
  return out;
}

// Reads the body of a section from its bytes; every read past the end fails and stays failed.
struct reader {
  std::string_view bytes;
  bool failed = false;

  std::uint64_t number() {
    if (bytes.size() < 8) return fail();
    std::uint64_t value = 0;
    for (int byte = 7; byte >= 0; --byte) value = value << 8 | static_cast<unsigned char>(bytes[byte]);
    bytes.remove_prefix(8);
    return value;
  }
  std::string text() {
    const std::uint64_t size = number();
    if (failed || size > bytes.size()) return fail(), std::string();
    const auto length = static_cast<std::size_t>(size);  // no more than the bytes there
    std::string out(bytes.substr(0, length));
    bytes.remove_prefix(length);
    return out;
  }
  os::file_identity identity() {
    const std::uint64_t volume = number();
    return {volume, number()};
  }
  bool flag() { return number() != 0; }
  std::uint64_t fail() {
    failed = true;
    bytes = {};
    return 0;
  }
};

bool read_begin(std::string_view body, journal_content& out) {
  reader r{body};
  out.began_at = r.text();
  for (journal_bulletin& b : out.bulletins) {
    b.enabled = r.flag();
    b.path = r.text();
    b.existed = r.flag();
  }
  return !r.failed && r.bytes.empty();
}

bool read_created(std::string_view body, journal_content& out) {
  reader r{body};
  const std::uint64_t which = r.number();
  const os::file_identity identity = r.identity();
  if (r.failed || !r.bytes.empty() || which >= journal_bulletins) return false;
  out.created.emplace_back(static_cast<std::size_t>(which), identity);
  return true;
}

bool read_replacing(std::string_view body, journal_content& out) {
  reader r{body};
  const std::uint64_t count = r.number();
  if (count > journal_bulletins) return false;
  for (std::uint64_t i = 0; i < count; ++i) {
    journal_replacing b;
    const std::uint64_t which = r.number();
    b.which = static_cast<std::size_t>(which);
    b.identity = r.identity();
    b.created = r.flag();
    b.old_text = r.text();
    b.new_text = r.text();
    if (r.failed || which >= journal_bulletins) return false;
    out.replacing.push_back(std::move(b));
  }
  return r.bytes.empty();
}

}  // namespace

std::string journal_path(const std::string& bulletin_path) { return bulletin_path + "-journal"; }

std::string encode_begin(std::string_view began_at, const std::array<journal_bulletin, journal_bulletins>& bulletins) {
  std::string body;
  put_text(body, began_at);
  for (const journal_bulletin& b : bulletins) {
    put_number(body, b.enabled);
    put_text(body, b.path);
    put_number(body, b.existed);
  }
  return std::string(journal_first_line) + section(begin_tag, body);
}

std::string encode_created(std::size_t which, const os::file_identity& identity) {
  std::string body;
  put_number(body, which);
  put_identity(body, identity);
  return section(created_tag, body);
}

std::string encode_replacing(const std::vector<journal_replacing>& bulletins) {
  std::string body;
  put_number(body, bulletins.size());
  for (const journal_replacing& b : bulletins) {
    put_number(body, b.which);
    put_identity(body, b.identity);
    put_number(body, b.created);
    put_text(body, b.old_text);
    put_text(body, b.new_text);
  }
  return section(replacing_tag, body);
}

journal_content decode_journal(std::string_view bytes) {
  journal_content out;
  // A first line cut short, or whose bytes a power cut left as NUL (the file's length reached the
  // disk and its bytes did not), is the start of a journal that never got further.
  if (!bytes.starts_with(journal_first_line)) {
    for (std::size_t at = 0; at < bytes.size() && at < journal_first_line.size(); ++at)
      out.ours = out.ours && (bytes[at] == journal_first_line[at] || bytes[at] == '\0');
    return out;
  }
  bytes.remove_prefix(journal_first_line.size());
  for (bool first = true;; first = false) {
    constexpr std::size_t frame = 1 + 8 + 8;  // tag, length, checksum
    if (bytes.size() < frame) return out;
    reader length{bytes.substr(1, 8)};
    const std::uint64_t number = length.number();
    if (number > bytes.size() - frame) return out;
    const auto size = static_cast<std::size_t>(number);  // no more than the bytes there
    const std::string_view framed = bytes.substr(0, 9 + size);
    reader sum{bytes.substr(9 + size, 8)};
    if (sum.number() != checksum(framed)) return out;
    const char tag = bytes[0];
    const std::string_view body = framed.substr(9);
    bytes.remove_prefix(frame + size);
    // The begin section comes first and only there; the replacing section ends the journal.
    if (first != (tag == begin_tag)) return out;
    if (tag == begin_tag) {
      if (!read_begin(body, out)) return out;
      out.begun = true;
    } else if (tag == created_tag) {
      if (!read_created(body, out)) return out;
    } else if (tag == replacing_tag) {
      out.whole = read_replacing(body, out);
      if (!out.whole) out.replacing.clear();
      return out;
    } else {
      return out;
    }
  }
}

namespace {

int write_section(run_journal& journal, std::string_view section) {
  for (std::size_t done = 0; done < section.size();) {
    const os::io_result put = os::write_at(journal.fd, section.data() + done, section.size() - done, journal.length);
    done += put.bytes;
    journal.length += put.bytes;
    if (put.error != 0) return put.error;
    if (put.bytes == 0) return EIO;
  }
  return os::sync_file(journal.fd);
}

}  // namespace

void append_to_journal(run_journal& journal, std::string_view section) {
  if (journal.fd == os::no_file || journal.failed != 0) return;
  journal.failed = write_section(journal, section);
}

int end_journal(run_journal& journal) {
  if (journal.fd == os::no_file) return 0;
  const int removed = os::remove_created(journal.fd, journal.path, false);
  const bool whole = journal.whole;
  journal.whole = false;
  if (removed == 0) return os::sync_folder(journal.path);
  // Still there: cut to nothing, which means nothing to do, once it is known to be this run's
  // journal still and no other run has taken it.
  os::file_handle again = os::no_file;
  os::writing_open how;
  if (os::open_for_writing(journal.path, false, again, how) != 0) return removed;
  os::file_info now;
  int cut = os::lock_exclusive(again);
  if (cut == 0) cut = os::info_of(again, now);
  if (cut == 0 && now.identity != journal.identity) cut = ENOENT;
  if (cut == 0) cut = os::set_length(again, 0);
  if (cut == 0) cut = os::sync_file(again);
  (void)os::close(again);
  // One that never held the new texts puts nothing back: the next run takes it away.
  return cut == 0 || !whole ? 0 : removed;
}

}  // namespace qorval
