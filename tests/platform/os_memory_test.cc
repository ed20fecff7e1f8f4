// The in-memory form of the platform interface against the POSIX form: the same calls on a real
// temporary folder and in memory give the same results, errors included, so a fuzzer cannot pass
// on files that behave otherwise; and the whole run on the example board in memory gives the
// golden bulletins.
#include "platform/os_memory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "fault_hook.h"
#include "platform/os.h"
#include "platform/os_forms.h"
#include "run/run.h"
#include "temp_dir.h"

namespace qorval {
namespace {

namespace memory = os::memory;
using testing::os_calls;

// What a board holds before a row's calls.
enum class entry_kind { folder, file, fifo, fifo_with_reader, link };
// Entries are made in the order listed, so a folder has to come before the files in it and a link
// after the file it is another name of. Paths are relative to the board's folder: the real board
// joins them to it, and the memory board makes that folder the current one.
struct entry {
  std::string path;
  entry_kind kind = entry_kind::file;
  std::string bytes{};  // a file's content; for a link, the path it is another name of
  // Both boards apply these last, after the bytes are in place: first the lock, then the rights. A
  // file that may not be read can therefore still be filled and locked while the board is being
  // set up.
  bool readable = true, writable = true, locked_elsewhere = false;
};

// A call's number, as a planned answer names it.
constexpr int number_of(os::call c) { return static_cast<int>(c); }

// The numeric value of an operation opens its line in the transcript that play builds. Both
// transcripts come from this one enum, so inserting or reordering values changes the printed
// numbers but not the comparison.
enum class op {
  open_read,
  open_write,
  lock,
  close,
  info,
  identify,
  read,
  read_at,
  write,
  write_at,
  reserve,
  set_length,
  interrupted,
  open_again,     // a handle of its own (to slot) to the file the handle in slot `number` is open on
  open_existing,  // open_for_writing without creating
  remove_created,
  check_creatable
};
// Fields left out of an initializer keep their defaults, so {op::info, "", 0} has number 0. What
// number means depends on the operation: the buffer size for read, the offset for read_at and
// write_at, the length for reserve and set_length, and the source slot for open_again.
struct step {
  op what;
  std::string text{};        // the path, or the bytes written
  int slot = 0;              // which handle: 0 to 3, or not_open for a handle that is not open
  std::uint64_t number = 0;  // the size read, the offset, the length
};
// It lies outside the slots 0 to 3, and play tests for it before indexing the handle array. A new
// slot number must stay below the array's size and differ from this value.
constexpr int not_open = 9;

// A row holds no expected results. The POSIX form's transcript is the reference, so a new rule
// needs just a board and the calls to make on it, plus the paths to look at if the files left
// behind matter.
struct rules_row {
  const char* name;
  std::vector<entry> board;
  std::vector<step> steps;
  std::vector<std::string> looked_at{};            // paths whose bytes are compared afterwards
  bool needs_access_rights = false;                // meaningless for root, whom no right stops
  std::vector<testing::planned_answer> answers{};  // the seam's, for the calls of the row
};

// Bytes outside 0x20 to 0x7E become \xNN, so control characters and line ends can be seen in a
// failure message: "a\r\n" is shown as a\x0D\x0A.
std::string shown(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    // Plain char may be signed. Without the cast, byte 0xFF would be -1 and would be formatted as
    // a full-width negative number instead of \xFF.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F) {
      // Four visible characters and the terminating NUL need five bytes, so the longest escape
      // fits.
      char hex[6];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

// The text is copied into a string at once, because strerror may reuse its buffer on the next
// call.
std::string error_name(int error) { return error == 0 ? "0" : std::string(std::strerror(error)); }

// The row's calls through one form, each with what it gave; "@" at the start of a path is the
// board's folder, the current folder.
std::vector<std::string> play(const os_calls& calls, const rules_row& row, const std::string& folder) {
  std::vector<std::string> said;
  // The calls are handed the address of this local plan, so it must stay alive until
  // set_answers(nullptr) below. A row without answers sets no plan at all.
  testing::answer_plan plan{row.answers, {}};
  calls.set_answers(row.answers.empty() ? nullptr : &plan);
  // All slots start out as -1. A step that uses a slot before anything was opened in it, or after
  // its close, is a legitimate part of a row: what the form answers is compared like any other
  // result.
  std::intptr_t handles[4] = {-1, -1, -1, -1};
  std::vector<std::pair<std::uint64_t, std::uint64_t>> identities;
  // Volume and file numbers differ between a real disk and memory, so a pair is replaced by its
  // position in order of first appearance. In the row on spellings and names, A and its other
  // spellings and its link L all give identity 0, D/B then gives 1, D and D/ give 2, and the
  // board's folder gives 3.
  auto identity_number = [&identities](const testing::form_info& info) {
    const std::pair<std::uint64_t, std::uint64_t> identity{info.volume, info.file};
    auto found = std::find(identities.begin(), identities.end(), identity);
    // insert returns an iterator to the new element, so the subtraction below stays valid even
    // when the vector has moved its storage.
    if (found == identities.end()) found = identities.insert(found, identity);
    return "identity " + std::to_string(found - identities.begin());
  };
  for (const step& s : row.steps) {
    // Stands for a handle that no step opened. It is made afresh for each step, so nothing a call
    // stores in it reaches a later one.
    std::intptr_t dummy = 999;
    std::intptr_t& f = s.slot == not_open ? dummy : handles[s.slot];
    // "@/A" becomes the folder's path followed by "/A", and "@" alone becomes the folder itself.
    // This is how a row names absolute paths although the temporary folder's name is not known
    // until the test runs.
    const std::string path = !s.text.empty() && s.text[0] == '@' ? folder + s.text.substr(1) : s.text;
    std::string line =
        std::to_string(static_cast<int>(s.what)) + " " + shown(s.text) + " #" + std::to_string(s.slot) + ": ";
    std::string buffer(s.what == op::read_at ? 64 : static_cast<std::size_t>(s.number),
                       '\0');  // read_at: 64 bytes at the offset
    testing::form_info info;
    testing::form_io io;
    switch (s.what) {
      case op::open_read:
        line += error_name(calls.open_for_reading(path, f));
        break;
      case op::open_write:
      case op::open_existing: {
        // The value goes into the transcript next to the error, so the two forms must agree on it
        // too. The two operations differ in the second argument alone: op::open_write passes true
        // and may create the file, op::open_existing passes false.
        int how = 0;
        line += error_name(calls.open_for_writing(path, s.what == op::open_write, f, how));
        line += " how " + std::to_string(how);
        break;
      }
      case op::remove_created:
        line += error_name(calls.remove_created(f, path));
        break;
      case op::check_creatable:
        line += error_name(calls.check_creatable(path));
        break;
      case op::lock:
        line += error_name(calls.lock_exclusive(f));
        break;
      case op::close:
        line += error_name(calls.close(f));
        break;
      case op::info:
        line += error_name(calls.info_of(f, info));
        // Kind, size and identity are added even when info_of failed, so the forms are also
        // compared on what a failed call leaves in info.
        line +=
            " kind " + std::to_string(info.kind) + " size " + std::to_string(info.size) + " " + identity_number(info);
        break;
      case op::identify:
        line += error_name(calls.identify_path(path, info));
        // A call that leaves both numbers at zero has no identity to report. Skipping it keeps
        // such a path from taking a place in the list and shifting the numbers of later files.
        if (info.volume != 0 || info.file != 0) line += " " + identity_number(info);
        break;
      case op::read:
        io = calls.read(f, buffer.data(), buffer.size());
        break;
      case op::read_at:
        io = calls.read_at(f, buffer.data(), buffer.size(), s.number);
        break;
      case op::write:
        // The bytes come from the step's text and their count from its size, so embedded control
        // characters are written as they stand; number is not used here.
        io = calls.write(f, s.text.data(), s.text.size());
        break;
      case op::write_at:
        io = calls.write_at(f, s.text.data(), s.text.size(), s.number);
        break;
      case op::reserve:
        line += error_name(calls.reserve(f, s.number));
        break;
      case op::set_length:
        line += error_name(calls.set_length(f, s.number));
        break;
      case op::interrupted:
        // This is a signal number, or 0 when none was received, so it is printed as it is and not
        // through error_name.
        line += std::to_string(calls.interrupt_received());
        break;
      case op::open_again: {
        // This step needs two handles: f receives the new one and source is the one it is made
        // from. source gets a dummy of its own, so that a not-open source is not the same variable
        // as the destination.
        std::intptr_t dummy_source = 999;
        std::intptr_t& source = s.number == not_open ? dummy_source : handles[s.number];
        line += error_name(calls.open_again(source, f));
        break;
      }
    }
    // Error and count are both printed, since a transfer may report a failure after moving some
    // bytes. For reads, the first io.bytes of the buffer are shown and its zero filling is left
    // out.
    if (s.what == op::read || s.what == op::read_at || s.what == op::write || s.what == op::write_at) {
      line += error_name(io.error) + " bytes " + std::to_string(io.bytes);
      if (s.what == op::read || s.what == op::read_at) line += " \"" + shown(buffer.substr(0, io.bytes)) + "\"";
    }
    said.push_back(line);
  }
  // The plan is withdrawn before the cleanup, so no planned answer can apply to these closes.
  // Closing all four slots, opened or not, is what lets the test expect no open handles after a
  // row.
  calls.set_answers(nullptr);
  for (std::intptr_t& f : handles) (void)calls.close(f);
  return said;
}

// The row's board in a real folder. Held open while the row is played: a FIFO's reader, a lock
// of another program's.
struct posix_board {
  // An flock lock belongs to the open file description, not to the process. A lock taken through a
  // descriptor opened here therefore refuses the handles play opens, just as another program's
  // would, and lasts until the destructor closes the descriptor.
  std::vector<int> held;
  // The path is kept as the row spells it, because looked_at finds the reader by that name.
  // O_NONBLOCK lets the reader's open return before there is a writer, and its presence is what
  // allows a non-blocking open for writing to succeed.
  std::vector<std::pair<std::string, int>> fifo_readers;
  // Each entry is created, then locked, then given its rights. Changing the rights first would
  // make the open for the lock fail on an entry without read permission.
  posix_board(const rules_row& row, const std::string& folder) {
    for (const entry& e : row.board) {
      const std::string path = folder + "/" + e.path;
      switch (e.kind) {
        case entry_kind::folder:
          std::filesystem::create_directory(path);
          break;
        case entry_kind::file: {
          const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
          EXPECT_EQ(static_cast<ssize_t>(e.bytes.size()), ::write(fd, e.bytes.data(), e.bytes.size()));
          ::close(fd);
          break;
        }
        case entry_kind::fifo:
        case entry_kind::fifo_with_reader:
          EXPECT_EQ(0, ::mkfifo(path.c_str(), 0644));
          if (e.kind == entry_kind::fifo_with_reader)
            fifo_readers.emplace_back(e.path, ::open(path.c_str(), O_RDONLY | O_NONBLOCK));
          break;
        case entry_kind::link:
          // Here bytes is a path in the board, so the folder is put in front of it as well. The
          // result is a hard link: two names of one file, with a single identity.
          EXPECT_EQ(0, ::link((folder + "/" + e.bytes).c_str(), path.c_str()));
          break;
      }
      if (e.locked_elsewhere) {
        held.push_back(::open(path.c_str(), O_RDONLY));
        EXPECT_EQ(0, ::flock(held.back(), LOCK_EX | LOCK_NB));
      }
      if (!e.readable || !e.writable) {
        // A folder keeps its search bits, so names in it can still be reached. With readable true
        // and writable false a folder gets 0555 and refuses new names, while a file gets 0444.
        // chmod sets the mode exactly, without the umask that applies at creation.
        const mode_t mode =
            (e.kind == entry_kind::folder ? 0111 : 0) | (e.readable ? 0444 : 0) | (e.writable ? 0222 : 0);
        EXPECT_EQ(0, ::chmod(path.c_str(), mode));
      }
    }
  }
  // What is at each path now, and what the FIFOs' readers got.
  std::vector<std::string> looked_at(const rules_row& row, const std::string& folder) const {
    // The wording of these texts must match memory_looked_at to the letter, since the test
    // compares the two lists as strings.
    std::vector<std::string> seen;
    for (const std::string& name : row.looked_at) {
      const std::string path = folder + "/" + name;
      std::string text = name + ": ";
      struct stat st {};
      if (::stat(path.c_str(), &st) != 0)
        text += "nothing";
      else if (S_ISDIR(st.st_mode))
        text += "a folder";
      else if (S_ISFIFO(st.st_mode)) {
        const auto reader =
            std::find_if(fifo_readers.begin(), fifo_readers.end(), [&](const auto& r) { return r.first == name; });
        char got[256];
        // play has closed its handles by now, and what was written waits in the pipe because this
        // reader is still open. A read that finds nothing may return 0 or -1; the clamp below
        // turns both into an empty text, as does a FIFO without a reader.
        const ssize_t n = reader == fifo_readers.end() ? 0 : ::read(reader->second, got, sizeof got);
        text += "a FIFO whose reader got \"" + shown({got, static_cast<std::size_t>(std::max<ssize_t>(n, 0))}) + "\"";
      } else {
        ::chmod(path.c_str(), st.st_mode | S_IRUSR);  // the test reads what the run could only write
        std::ifstream in(path, std::ios::binary);
        text +=
            "\"" + shown(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>())) + "\"";
      }
      seen.push_back(text);
    }
    return seen;
  }
  // Closing the descriptors lets the locks go and drops anything unread in the FIFOs, so looked_at
  // has to be called while the board is still alive.
  ~posix_board() {
    for (int fd : held) ::close(fd);
    for (const auto& reader : fifo_readers) ::close(reader.second);
  }
};

// Mirrors posix_board in memory. The folder gets the same path as the real one and becomes the
// current folder, so absolute, relative and "@" paths in a row mean the same in both forms.
void make_memory_board(const rules_row& row, const std::string& folder) {
  memory::reset();
  memory::make_folders(folder);
  memory::set_current_folder(folder);
  for (const entry& e : row.board) {
    switch (e.kind) {
      case entry_kind::folder:
        memory::make_folder(e.path);
        break;
      case entry_kind::file:
        memory::put_file(e.path, e.bytes);
        break;
      case entry_kind::fifo:
        memory::make_fifo(e.path, false);
        break;
      case entry_kind::fifo_with_reader:
        memory::make_fifo(e.path, true);
        break;
      case entry_kind::link:
        memory::link(e.bytes, e.path);
        break;
    }
    if (e.locked_elsewhere) memory::hold_lock(e.path);
    if (!e.readable || !e.writable) memory::set_access(e.path, e.readable, e.writable);
  }
}

// The order of the tests matters. A regular file is recognized by having bytes, a missing name is
// ruled out next, and then a folder is told apart by opening it. What remains is taken to be a
// FIFO.
std::vector<std::string> memory_looked_at(const rules_row& row) {
  std::vector<std::string> seen;
  for (const std::string& name : row.looked_at) {
    std::string text = name + ": ";
    const std::optional<std::string> bytes = memory::file_bytes(name);
    // Reset for each name and closed at the end of each round, so looking at a folder leaves no
    // handle behind to upset the test's count of open ones.
    os::file_handle f = os::no_file;
    os::file_info info;
    if (bytes)
      text += "\"" + shown(*bytes) + "\"";
    else if (!memory::exists(name))
      text += "nothing";
    else if (os::open_for_reading(name, f) == 0 && os::info_of(f, info) == 0 && info.kind == os::file_kind::directory)
      text += "a folder";
    else
      text += "a FIFO whose reader got \"" + shown(memory::fifo_received(name)) + "\"";
    (void)os::close(f);
    seen.push_back(text);
  }
  return seen;
}

// One character more than the 255 bytes common file systems allow in a name. It is defined above
// the table because the rows copy it while they are initialized, and objects in one source file
// are initialized in order of definition.
const std::string long_name(256, 'n');

// Steps in a row share their slots and files, so their order is part of the rule. In the row on
// positioned writes, "abc" at 0 and "Z" at 5 leave six bytes, with two zero bytes between them,
// and the cut to 2 then leaves "ab". Texts with a NUL in them are built with an explicit length,
// since a plain literal would end at the NUL.
const std::vector<rules_row> rules = {
    {"a regular file is read byte for byte, Ctrl-Z and line ends as they are",
     {{"A", entry_kind::file, "one\r\ntwo\x1a\nend"}},
     {{op::open_read, "A", 0},
      {op::info, "", 0},
      {op::read, "", 0, 5},
      {op::read, "", 0, 64},
      {op::read, "", 0, 64},
      {op::read_at, "", 0, 4},
      {op::read_at, "", 0, 13},
      {op::read_at, "", 0, 99},
      {op::close, "", 0},
      {op::close, "", 0}},
     {"A"}},
    {"a folder opens for reading but is no file, and never opens for writing",
     {{"D", entry_kind::folder}},
     {{op::open_read, "D", 0},
      {op::info, "", 0},
      {op::read, "", 0, 8},
      {op::read_at, "", 0, 0},
      {op::open_write, "D", 1},
      {op::open_write, "D/", 1},
      {op::open_write, "@/D", 1},
      {op::open_read, "D/.", 2},
      {op::info, "", 2},
      {op::open_read, ".", 3},
      {op::info, "", 3}},
     {"D"}},
    {"what is missing, and a path with a NUL or too long a name",
     {{"F", entry_kind::file, "f"}},
     {{op::open_read, "nothing", 0},
      {op::open_read, "nothing/x", 0},
      {op::open_write, "nothing/x", 0},
      {op::identify, "nothing", 0},
      {op::open_read, "", 0},
      {op::open_write, "", 0},
      {op::identify, "", 0},
      {op::open_read, std::string("F\0G", 3), 0},
      {op::open_write, std::string("H\0", 2), 0},
      {op::identify, std::string("F\0", 2), 0},
      {op::open_read, long_name, 0},
      {op::open_write, long_name, 0},
      {op::identify, "D/" + std::string(5000, 'p'), 0}},
     {"nothing", "H"}},
    {"a file is no folder",
     {{"F", entry_kind::file, "f"}},
     {{op::open_read, "F/", 0},
      {op::open_read, "F/x", 0},
      {op::open_read, "F/.", 0},
      {op::open_read, "F/..", 0},
      {op::open_write, "F/x", 0},
      {op::open_write, "F/", 0},
      {op::identify, "F/", 0},
      {op::open_write, "new/", 0}},
     {"F", "new"}},
    {"one file under every spelling and every name is one identity, two files are two",
     {{"A", entry_kind::file, "a"},
      {"D", entry_kind::folder},
      {"D/B", entry_kind::file, "b"},
      {"L", entry_kind::link, "A"}},
     {{op::identify, "A", 0},
      {op::identify, "./A", 0},
      {op::identify, "D/../A", 0},
      {op::identify, "@/A", 0},
      {op::identify, "@//D/..//A", 0},
      {op::identify, "L", 0},
      {op::identify, "D/B", 0},
      {op::identify, "D", 0},
      {op::identify, "D/", 0},
      {op::identify, "@", 0},
      {op::open_read, "L", 0},
      {op::info, "", 0},
      {op::open_write, "D/../A", 1},
      {op::info, "", 1}}},
    {"writing creates a regular file and never empties one; positioned writes, reserve and the cut",
     {{"E", entry_kind::file, "keep me"}},
     {{op::open_write, "N", 0},
      {op::info, "", 0},
      {op::write_at, "abc", 0, 0},
      {op::write_at, "Z", 0, 5},
      {op::info, "", 0},
      {op::read_at, "", 0, 0},
      {op::set_length, "", 0, 2},
      {op::set_length, "", 0, 4},
      {op::read_at, "", 0, 0},
      {op::reserve, "", 0, 10},
      {op::info, "", 0},
      {op::reserve, "", 0, 3},
      {op::reserve, "", 0, 0},
      {op::info, "", 0},
      {op::open_write, "E", 1},
      {op::info, "", 1},
      {op::write_at, "\r\n\x1a", 1, 2},
      {op::read_at, "", 1, 0},
      {op::close, "", 0},
      {op::close, "", 1}},
     {"N", "E"}},
    {"a lock held by another handle or program is refused, and let go with its handle",
     {{"A", entry_kind::file, "a"}, {"H", entry_kind::file, "h", true, true, true}},
     {{op::open_write, "A", 0},
      {op::lock, "", 0},
      {op::lock, "", 0},
      {op::open_write, "A", 1},
      {op::lock, "", 1},
      {op::close, "", 0},
      {op::lock, "", 1},
      {op::open_write, "H", 2},
      {op::lock, "", 2},
      {op::open_read, "H", 3},
      {op::lock, "", 3}},
     {"A", "H"}},
    {"a FIFO is not regular: it opens for writing only with a reader, and takes no positioned call",
     {{"P", entry_kind::fifo}, {"Q", entry_kind::fifo_with_reader}},
     {{op::open_write, "P", 0},
      {op::open_write, "Q", 0},
      {op::info, "", 0},
      {op::write, "new\r\n", 0},
      {op::write_at, "x", 0, 0},
      {op::read_at, "", 0, 0},
      {op::reserve, "", 0, 4},
      {op::set_length, "", 0, 0},
      {op::lock, "", 0},
      {op::open_read, "P", 1},
      {op::info, "", 1},
      {op::read_at, "", 1, 0},
      {op::open_write, "P", 2},
      {op::info, "", 2}},
     {"P", "Q"}},
    {"a handle refuses what it was not opened for, and one not open refuses everything",
     {{"A", entry_kind::file, "a"}},
     {{op::open_read, "A", 0},
      {op::write, "x", 0},
      {op::write_at, "x", 0, 0},
      {op::reserve, "", 0, 8},
      {op::set_length, "", 0, 0},
      {op::read, "", not_open, 4},
      {op::read_at, "", not_open, 0},
      {op::write, "x", not_open},
      {op::write_at, "x", not_open, 0},
      {op::info, "", not_open},
      {op::lock, "", not_open},
      {op::reserve, "", not_open, 4},
      {op::set_length, "", not_open, 0}},
     {"A"}},
    {"access rights: a file that may only be written, one that may only be read, a folder closed to new names",
     {{"W", entry_kind::file, "w", false, true},
      {"R", entry_kind::file, "r", true, false},
      {"C", entry_kind::folder, "", true, false},
      {"Q", entry_kind::fifo_with_reader, "", true, false}},
     {{op::open_read, "W", 0},
      {op::open_write, "W", 0},
      {op::info, "", 0},
      {op::read_at, "", 0, 0},
      {op::write_at, "new", 0, 0},
      {op::open_write, "R", 1},
      {op::open_read, "R", 1},
      {op::open_write, "C/new", 2},
      {op::open_write, "Q", 3},
      {op::check_creatable, "C/new", 0},
      {op::check_creatable, "C/", 0}},
     {"W", "R", "C/new"},
     true},
    {"a missing file is created only when asked, taken away again while its name is its own, and a "
     "folder is looked at for a new file",
     {{"A", entry_kind::file, "a"}, {"D", entry_kind::folder}},
     {{op::open_existing, "N", 0},
      {op::open_existing, "A", 0},
      {op::close, "", 0},
      {op::open_write, "N", 0},
      {op::open_write, "D/M", 1},
      {op::open_write, "A", 2},
      {op::remove_created, "N", 0},
      {op::remove_created, "A", 1},
      {op::identify, "N", 0},
      {op::identify, "D/M", 0},
      {op::check_creatable, "new", 0},
      {op::check_creatable, "D/new", 0},
      {op::check_creatable, "missing/new", 0},
      {op::check_creatable, "A/new", 0},
      {op::check_creatable, "", 0},
      {op::check_creatable, "D/", 0},
      {op::check_creatable, std::string("D\0/x", 4), 0}},
     {"N", "A", "D/M"}},
    {"a handle of its own to an open file reads it at offsets and outlives the first",
     {{"A", entry_kind::file, "logged"}},
     {{op::open_read, "A", 0},
      {op::open_again, "", 1, 0},
      {op::read_at, "", 1, 2},
      {op::info, "", 1},
      {op::info, "", 0},
      {op::close, "", 0},
      {op::read_at, "", 1, 0},
      {op::open_again, "", 2, not_open},
      {op::open_write, "A", 3},
      {op::open_again, "", 2, 3},
      {op::write_at, "L", 2, 0},
      {op::read_at, "", 1, 0}},
     {"A"}},
    {"the seam's answers: a transfer cut short then failed or not, a reserve that lengthens the file "
     "and then fails, a close that fails but closes, an interrupt at a call",
     {{"A", entry_kind::file, "0123456789"}},
     {{op::open_write, "A", 0},
      {op::lock, "", 0},
      {op::write_at, "abcdef", 0, 0},
      {op::write_at, "ghij", 0, 0},
      {op::read_at, "", 0, 0},
      {op::read_at, "", 0, 0},
      {op::reserve, "", 0, 40},
      {op::info, "", 0},
      {op::reserve, "", 0, 50},
      {op::info, "", 0},
      {op::set_length, "", 0, 4},
      {op::info, "", 0},
      {op::close, "", 0},
      {op::open_write, "A", 1},
      {op::lock, "", 1},
      {op::interrupted},
      {op::read_at, "", 1, 0},
      {op::interrupted},
      {op::open_read, "A", 2},
      {op::read, "", 2, 8}},
     {"A"},
     false,
     {{number_of(os::call::write_at), 1, EIO, 2},
      {number_of(os::call::write_at), 2, EINTR, 3},
      {number_of(os::call::read_at), 1, EIO, 4},
      {number_of(os::call::read_at), 2, EINTR, 5},
      {number_of(os::call::reserve), 1, ENOSPC, 20},
      {number_of(os::call::reserve), 2, EINVAL},
      {number_of(os::call::set_length), 1, EIO},
      {number_of(os::call::close), 1, EIO},
      {number_of(os::call::read_at), 3, 0, std::nullopt, os::terminate_signal}}},
};

// Whether a file's mode stops this process, as it stops a user: not for root with the capabilities
// that override file modes. CTest runs this test a second time without them (os_memory.*.unprivileged).
bool file_modes_bind() {
  testing::temp_dir dir("qorval-modes-");
  const std::string path = dir / "unreadable";
  // Mode 0 governs later opens, not the one that creates the file, so this succeeds even though
  // nobody is granted any right. If it fails there is nothing to probe, and the answer is false.
  const int made = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0);
  if (made < 0) return false;
  ::close(made);
  const int opened = ::open(path.c_str(), O_RDONLY);
  // Just EACCES shows that the mode was what stopped the open; any other error counts as not
  // bound. The result is worked out before dir is destroyed, so errno is still that of the open.
  if (opened < 0) return errno == EACCES;
  ::close(opened);
  return false;
}

// Plays each row twice under the same folder path, first on disk and then in memory, and compares
// the transcripts line by line and then what is left at the listed paths.
TEST(os_memory, every_rule_is_the_posix_forms) {
  // The run without those capabilities says so, so that a wrapper that failed to drop them is seen.
  const bool modes_bind = file_modes_bind();
  if (std::getenv("QORVAL_FILE_MODES_BIND") != nullptr) {
    ASSERT_TRUE(modes_bind) << "file modes do not stop this process: the capabilities that override them are held";
  }
  // The POSIX form is compiled a second time under a namespace of its own, so both forms can be
  // linked into this program. os_calls gives them one shape, which lets play run unchanged on
  // either.
  const os_calls posix = testing::posix_form_calls();
  const os_calls in_memory = QORVAL_FORM_CALLS(qorval);
  // The process's current folder is global state. It is moved into the temporary folder for the
  // real run, because rows use bare names such as "A", and is put back before the memory run.
  const std::filesystem::path was = std::filesystem::current_path();
  for (const rules_row& row : rules) {
    SCOPED_TRACE(row.name);
    if (row.needs_access_rights && !modes_bind) continue;  // root reads and writes anything
    testing::temp_dir dir("qorval-rules-");
    std::filesystem::current_path(dir.path);
    // Declared outside the block so that the results outlive the board, whose locks and FIFO
    // readers are closed at the block's end.
    std::vector<std::string> on_disk, looked_at_on_disk;
    {
      posix_board board(row, dir.path);
      on_disk = play(posix, row, dir.path);
      looked_at_on_disk = board.looked_at(row, dir.path);
    }
    std::filesystem::current_path(was);
    // Gives back the rights a row took away, so that the folder's contents can be removed; a
    // folder left at 0555 would refuse to have entries deleted. Rows may have removed or never
    // changed a path, so the result is ignored.
    for (const entry& e : row.board) ::chmod((dir / e.path).c_str(), e.kind == entry_kind::folder ? 0755 : 0644);
    make_memory_board(row, dir.path);
    const std::vector<std::string> in_files = play(in_memory, row, dir.path);
    // The loop below indexes both lists by one counter, so a difference in length has to stop the
    // test here. The number in a failure message is the position of the step in its row, counted
    // from 0.
    ASSERT_EQ(on_disk.size(), in_files.size());
    for (std::size_t i = 0; i < on_disk.size(); ++i) EXPECT_EQ(on_disk[i], in_files[i]) << "call " << i;
    EXPECT_EQ(looked_at_on_disk, memory_looked_at(row));
    // Both play and memory_looked_at close what they opened, so a count above zero points to a
    // handle that the memory form did not let go.
    EXPECT_EQ(0u, memory::open_handles());
  }
}

// Reads from the real disk through the standard library, in binary so that line ends stay as they
// are. A file that cannot be opened gives an empty string.
std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The program in-process on the example board in memory: the golden bulletins, the transcript on
// standard output, nothing on standard error, every file closed.
TEST(os_memory, the_program_on_the_example_board_in_memory_gives_the_golden_bulletins) {
  memory::reset();
  // The program is given no path, so the board's folder has to be the current one before it
  // starts.
  memory::make_folder("/board");
  memory::set_current_folder("/board");
  for (const char* name : {"QORVAL.CFG", "QORVAL.CLR", "CALLERS.LOG"})
    memory::put_file(name, file_text(std::string(QORVAL_SOURCE_DIR "/examples/") + name));
  // argv needs writable characters, which a string literal does not offer. The array ends in a
  // null pointer, as main's does.
  std::string program = "qorval";
  char* argv[] = {program.data(), nullptr};
  ASSERT_EQ(0, run_program(1, argv)) << memory::standard_error_bytes();
  // An output that was not written fails too, since an empty optional is not equal to any string.
  // EXPECT_TRUE reports the file's name without printing both contents.
  for (const char* name : {"TOPTEN.ANS", "TOPTEN.ASC", "TOPTEN.RIP"})
    EXPECT_TRUE(memory::file_bytes(name) == file_text(std::string(QORVAL_TEST_DATA "/example-") + name)) << name;
  EXPECT_EQ("", memory::standard_error_bytes());
  // This checks for one piece of the transcript, not for the whole of it.
  EXPECT_NE(std::string::npos, memory::standard_output_bytes().find("Quennelworks Presents!"));
  EXPECT_EQ(0u, memory::open_handles());
}

// What the fuzz target leans on besides the files: an interrupt is kept from its first signal,
// stops a read, and ends the program by that signal, thrown as ended_by_signal.
TEST(os_memory, an_interrupt_stops_reads_and_ends_the_program_by_its_first_signal) {
  memory::reset();
  memory::put_file("/A", "abc");
  os::file_handle f = os::no_file;
  ASSERT_EQ(0, os::open_for_reading("/A", f));
  memory::deliver_interrupt(os::terminate_signal);
  // The second signal must not replace the first, so the next line still expects terminate_signal.
  memory::deliver_interrupt(os::interrupt_signal);
  EXPECT_EQ(os::terminate_signal, os::interrupt_received());
  char got[4];
  // The file has three bytes ready, yet the sequential read gives up. The positioned read after it
  // takes no notice of the interrupt and returns those 3 of the 4 bytes asked for.
  EXPECT_EQ(EINTR, os::read(f, got, sizeof got).error);
  EXPECT_EQ(3u, os::read_at(f, got, sizeof got, 0).bytes);
  EXPECT_EQ(0, os::close(f));
  try {
    // In memory this throws instead of ending the process, so the failure on the next line is
    // reached only if the call returns.
    os::end_by_signal(os::interrupt_received());
    ADD_FAILURE() << "end_by_signal came back";
  } catch (const memory::ended_by_signal& ended) {
    EXPECT_EQ(os::terminate_signal, ended.signal);
  }
  {  // a write cut short by EINTR gives up once interrupted, as on POSIX, rather than try for ever
    const testing::scoped_fault_hook cut(
        [](const os::seam_call& c) { return os::fault{.error = c.what == os::call::write ? EINTR : 0}; });
    memory::deliver_interrupt(os::terminate_signal);  // setting a hook forgets the interrupt
    EXPECT_EQ(EINTR, os::write(2, "x", 1).error);
  }
  // Clears the received interrupt, so that it does not carry over into a test run later in this
  // process.
  memory::reset();
  EXPECT_EQ(0, os::interrupt_received());
}

// Time in memory is the virtual clock, hook or none: a pause moves it at once (not when an
// interrupt has been received), and a lock another program holds until a time is EWOULDBLOCK up
// to that time and free from it on.
TEST(os_memory, a_lock_held_until_a_time_is_given_back_as_pauses_reach_it) {
  memory::reset();
  memory::put_file("/B", "held");
  // The lock ends at 1000 on the virtual clock. The try at 0 and the one at 999 are refused, and
  // the pause of 1 brings the clock to 1000, where the lock is free.
  memory::hold_lock_until("/B", 1000);
  os::file_handle f = os::no_file;
  ASSERT_EQ(0, os::open_for_writing("/B", f));
  EXPECT_EQ(0, os::clock_ms());
  EXPECT_EQ(EWOULDBLOCK, os::lock_exclusive(f));
  os::pause_ms(999);
  EXPECT_EQ(999, os::clock_ms());
  EXPECT_EQ(EWOULDBLOCK, os::lock_exclusive(f));
  os::pause_ms(1);
  EXPECT_EQ(0, os::lock_exclusive(f));
  EXPECT_EQ(0, os::close(f));
  memory::deliver_interrupt(os::interrupt_signal);
  // The interrupt is already there when this pause starts, so the clock stays at 1000 and does not
  // go on to 6000.
  os::pause_ms(5000);
  EXPECT_EQ(1000, os::clock_ms());
  memory::reset();
  EXPECT_EQ(0, os::clock_ms());
}

}  // namespace
}  // namespace qorval
