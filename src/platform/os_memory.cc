// os_memory.cc - the operating-system interface with its files in memory, for the fuzz targets
// and the in-process tests (see os_memory.h). Never linked into the program.
//
// The names are one flat table from an absolute path in its plain form ("/", "/board/A.ANS") to
// a shared node, so a hard link is two names of one node; a path is taken apart one name at a
// time, each before the last having to be a folder, as the POSIX form's system does it. Every
// call asks the test seam first, as os_posix.cc does, so a fault a test or fuzzer chooses comes
// back as the system's own failure would.
#include "platform/os_memory.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/os_seam.h"

namespace qorval::os {

namespace {

constexpr std::uint64_t memory_volume = 1;
constexpr std::size_t path_limit = 4096;                           // PATH_MAX, its NUL included
constexpr std::size_t name_limit = 255;                            // NAME_MAX
constexpr std::size_t handle_limit = 1024;                         // the usual limit of open descriptors
constexpr std::uint64_t file_size_limit = std::uint64_t{1} << 32;  // the largest file kept
constexpr file_handle first_file_handle = 3;                       // 0, 1 and 2 are the standard streams

struct node {
  file_kind kind = file_kind::regular;
  std::uint64_t number = 0;
  std::string bytes;     // a regular file's content; what a FIFO's reader gets
  std::string durable;   // a regular file's content on the disk: as of its last sync
  std::string received;  // what was written to a FIFO
  bool readable = true;
  bool writable = true;
  bool reader_waiting = false;  // a FIFO's reader is there, so a writer may open it
  // Another program holds the file's lock until clock_ms reads this.
  std::int64_t locked_elsewhere_until = 0;
  file_handle lock_holder = no_file;
};

struct open_file {
  std::shared_ptr<node> file;  // nullptr: the handle is not open
  std::string path;
  bool can_read = false;
  bool can_write = false;
  bool stream = false;  // standard output or error
  std::uint64_t position = 0;
};

struct file_system {
  std::mutex guard;
  std::map<std::string, std::shared_ptr<node>> names;
  // The names on the disk: as of each folder's last sync. A power cut keeps any mix of these and
  // the names of now.
  std::map<std::string, std::shared_ptr<node>> durable_names;
  std::vector<open_file> handles;
  std::uint64_t next_number = 2;
  std::string folder = "/";
  std::map<std::string, std::string> environment;
  unsigned processors = 1;
  bool terminal = false;
  std::string output, error_output;
};

file_system& state() {
  static file_system fs;
  return fs;
}

std::shared_ptr<node> new_node(file_system& fs, file_kind kind) {
  auto made = std::make_shared<node>();
  made->kind = kind;
  made->number = fs.next_number++;
  return made;
}

void start_empty(file_system& fs) {
  fs.names.clear();
  fs.durable_names.clear();
  fs.next_number = 2;
  fs.handles.assign(first_file_handle, {});
  for (file_handle f : {file_handle{1}, file_handle{2}}) {
    open_file& stream = fs.handles[static_cast<std::size_t>(f)];
    stream.file = new_node(fs, file_kind::other);
    stream.can_write = stream.stream = true;
  }
  fs.names["/"] = new_node(fs, file_kind::directory);
  fs.durable_names = fs.names;
  fs.folder = "/";
  fs.environment.clear();
  fs.processors = 1;
  fs.terminal = false;
  fs.output.clear();
  fs.error_output.clear();
}

// The file system, set up on first use.
file_system& files() {
  static const bool ready = [] {
    start_empty(state());
    return true;
  }();
  (void)ready;
  return state();
}

std::string parent_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string joined(const std::string& folder, std::string_view name) {
  return folder == "/" ? "/" + std::string(name) : folder + "/" + std::string(name);
}

// A path taken apart: where it leads, and what is there.
struct resolved {
  int error = 0;
  std::string path;             // absolute and plain
  std::string parent;           // the folder it is in
  std::shared_ptr<node> found;  // nullptr: nothing is there (the parent is a folder)
  bool as_folder = false;       // it ended in "/", "." or "..", so it can only name a folder
  bool file_as_folder = false;  // ENOTDIR because the last name is a file but ends in "/"
};

resolved resolve(const file_system& fs, std::string_view path) {
  resolved r;
  if (path.empty()) return r.error = ENOENT, r;
  if (path.size() >= path_limit) return r.error = ENAMETOOLONG, r;
  const std::string full = path.front() == '/' ? std::string(path) : fs.folder + "/" + std::string(path);
  std::vector<std::string_view> names;
  for (std::size_t at = 0; at < full.size();) {
    const std::size_t end = std::min(full.find('/', at), full.size());
    if (end > at) names.push_back(std::string_view(full).substr(at, end - at));
    at = end + 1;
  }
  std::string here = "/";
  std::shared_ptr<node> at_node = fs.names.at("/");
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string_view name = names[i];
    const bool last = i + 1 == names.size();
    if (name.size() > name_limit) return r.error = ENAMETOOLONG, r;
    if (name == "." || name == "..") {
      if (name == "..") {
        here = parent_of(here);
        at_node = fs.names.at(here);
      }
      r.as_folder = r.as_folder || last;
      continue;
    }
    const std::string next = joined(here, name);
    const auto found = fs.names.find(next);
    std::shared_ptr<node> next_node = found == fs.names.end() ? nullptr : found->second;
    if (last) {
      r.path = next;
      r.parent = here;
      r.found = next_node;
      break;
    }
    if (next_node == nullptr) return r.error = ENOENT, r;
    if (next_node->kind != file_kind::directory) return r.error = ENOTDIR, r;
    here = next;
    at_node = next_node;
  }
  if (r.path.empty()) {  // the path ended at a folder already walked into
    r.path = here;
    r.parent = parent_of(here);
    r.found = at_node;
  }
  r.as_folder = r.as_folder || path.back() == '/';
  if (r.found != nullptr && r.found->kind != file_kind::directory && r.as_folder)
    r.error = ENOTDIR, r.file_as_folder = true;
  return r;
}

// The same, for a path that must name a file: a missing one is ENOENT.
resolved resolve_existing(const file_system& fs, std::string_view path) {
  resolved r = resolve(fs, path);
  if (r.error == 0 && r.found == nullptr) r.error = ENOENT;
  return r;
}

// A setter's path that must lead somewhere: the program stops, as the test's set-up is wrong.
[[noreturn]] void set_up_failed(const char* what, const std::string& path, int error) {
  std::fprintf(stderr, "os_memory: cannot %s \"%s\": %s\n", what, path.c_str(), std::strerror(error));
  std::abort();
}

resolved resolved_for_setting(file_system& fs, const char* what, const std::string& path, bool must_exist) {
  resolved r = must_exist ? resolve_existing(fs, path) : resolve(fs, path);
  if (r.error != 0) set_up_failed(what, path, r.error);
  return r;
}

void make_named(file_system& fs, const char* what, const std::string& path, std::shared_ptr<node> made) {
  resolved r = resolved_for_setting(fs, what, path, false);
  if (r.found != nullptr) set_up_failed(what, path, EEXIST);
  fs.durable_names[r.path] = made;  // a test's set-up is on the disk
  fs.names[r.path] = std::move(made);
}

// A handle's open file, or nullptr when it is not open.
open_file* open_at(file_system& fs, file_handle f) {
  if (f < 0 || static_cast<std::size_t>(f) >= fs.handles.size()) return nullptr;
  open_file& o = fs.handles[static_cast<std::size_t>(f)];
  return o.file == nullptr ? nullptr : &o;
}

int open_handle(file_system& fs, const resolved& r, bool can_read, bool can_write, file_handle& out) {
  std::size_t slot = first_file_handle;
  while (slot < fs.handles.size() && fs.handles[slot].file != nullptr) ++slot;
  if (slot >= handle_limit) return EMFILE;
  if (slot == fs.handles.size()) fs.handles.emplace_back();
  fs.handles[slot] = {r.found, r.path, can_read, can_write, false, 0};
  out = static_cast<file_handle>(slot);
  return 0;
}

std::lock_guard<std::mutex> hold(file_system& fs) { return std::lock_guard<std::mutex>(fs.guard); }

// Closes a handle without asking the seam, as the POSIX form closes a copy it gives up.
int memory_close(file_handle& f) {
  file_system& fs = files();
  auto held = hold(fs);
  open_file* o = open_at(fs, f);
  const file_handle closing = f;
  f = no_file;
  if (o == nullptr) return EBADF;
  if (o->file->lock_holder == closing) o->file->lock_holder = no_file;
  *o = {};
  return 0;
}

// A call on a path: refused when the path holds a NUL byte, as the system refuses it, else asks
// the seam and does `work(fs)` with the file system held.
template <typename Work>
int perform_on_path(call what, const std::string& path, Work&& work) {
  if (path.find('\0') != std::string::npos) return EINVAL;
  return seam::perform(what, no_file, path, 0, [&](std::uint64_t) {
    file_system& fs = files();
    auto held = hold(fs);
    return work(fs);
  });
}

}  // namespace

// Each call below asks the seam as the POSIX form does (seam::perform, seam::transfer), and does
// its work in memory only when the answer lets it: the part of it a partial answer leaves.
int open_for_reading(const std::string& path, file_handle& out) {
  out = no_file;
  return perform_on_path(call::open_for_reading, path, [&](file_system& fs) {
    const resolved r = resolve_existing(fs, path);
    if (r.error != 0) return r.error;
    if (!r.found->readable) return EACCES;
    return open_handle(fs, r, true, false, out);
  });
}

namespace {

// A new handle on the same file with the same rights, as dup gives (its position its own here:
// only positioned reads are made through it).
int open_again_now(file_handle f, file_handle& out) {
  file_system& fs = files();
  auto held = hold(fs);
  const open_file* o = open_at(fs, f);
  if (o == nullptr || o->stream) return EBADF;
  const open_file copy = *o;  // open_handle may move the table
  resolved r;
  r.path = copy.path;
  r.found = copy.file;
  return open_handle(fs, r, copy.can_read, copy.can_write, out);
}

}  // namespace

int open_again(file_handle f, file_handle& out) {
  out = no_file;
  // A copy the seam fails after it was made (and so asks for again) is closed.
  const int error = seam::perform(call::open_for_reading, f, {}, 0, [&](std::uint64_t) {
    if (out != no_file) (void)memory_close(out);
    return open_again_now(f, out);
  });
  if (error != 0 && out != no_file) (void)memory_close(out);
  return error;
}

namespace {

int open_writing_now(const std::string& path, bool create, file_handle& out, writing_open& how) {
  file_system& fs = files();
  auto held = hold(fs);
  resolved r = resolve(fs, path);
  if (r.file_as_folder) return create ? EISDIR : ENOTDIR;  // as O_CREAT has it
  if (r.error != 0) return r.error;
  if (r.found == nullptr) {
    if (!create) return ENOENT;
    if (r.as_folder) return EISDIR;
    if (!fs.names.at(r.parent)->writable) return EACCES;
    r.found = new_node(fs, file_kind::regular);
    fs.names[r.path] = r.found;
    how = {.created = true, .readable = true};
    return open_handle(fs, r, true, true, out);
  }
  const node& n = *r.found;
  if (n.kind == file_kind::directory) return EISDIR;
  if (!n.writable) return EACCES;
  // A FIFO is opened write-only, which fails at once when nobody reads it (a handle of this
  // process open for reading is a reader too).
  if (n.kind == file_kind::other) {
    const bool read_here = std::any_of(fs.handles.begin(), fs.handles.end(),
                                       [&r](const open_file& o) { return o.file == r.found && o.can_read; });
    return n.reader_waiting || read_here ? open_handle(fs, r, false, true, out) : ENXIO;
  }
  how.readable = n.readable;
  return open_handle(fs, r, n.readable, true, out);
}

}  // namespace

int open_for_writing(const std::string& path, bool create, file_handle& out, writing_open& how) {
  out = no_file;
  how = {};
  if (path.find('\0') != std::string::npos) return EINVAL;
  return seam::perform(call::open_for_writing, no_file, path, 0,
                       [&](std::uint64_t) { return open_writing_now(path, create, out, how); });
}

int remove_created(file_handle& f, const std::string& path, bool only_if_empty) {
  const int error = seam::perform(call::remove_created, f, path, 0, [&](std::uint64_t) {
    file_system& fs = files();
    auto held = hold(fs);
    const open_file* o = open_at(fs, f);
    const resolved r = resolve(fs, path);
    if (o == nullptr) return EBADF;
    if (r.error != 0) return r.error;
    if (r.found == nullptr) return ENOENT;
    if (only_if_empty && !o->file->bytes.empty()) return 0;  // another program wrote it
    if (r.found == o->file) fs.names.erase(r.path);          // another file there now is left be
    return 0;
  });
  (void)close(f);  // as on POSIX: the file is gone, or the error says why not
  return error;
}

int check_creatable(const std::string& path, creation_place& where) {
  where = {};
  return perform_on_path(call::check_creatable, path, [&](file_system& fs) {
    // Taking the path apart walks its folders: a missing one is ENOENT, a file among them ENOTDIR.
    // Its folder is the part before its last slash, as the POSIX form takes it: the current folder
    // for an empty path, the path itself when it ends in a slash.
    if (path.empty()) return fs.names.at(fs.folder)->writable ? 0 : EACCES;
    const resolved r = resolve(fs, path);
    if (r.error != 0) return r.error;
    const bool itself = path.back() == '/' && r.found != nullptr;
    const node& folder = *(itself ? r.found : fs.names.at(r.parent));
    where = {{memory_volume, folder.number}, itself ? std::string() : r.path.substr(r.path.rfind('/') + 1)};
    return folder.writable ? 0 : EACCES;
  });
}

int lock_exclusive(file_handle f) {
  return seam::perform(call::lock_exclusive, f, {}, 0, [f](std::uint64_t) {
    file_system& fs = files();
    auto held = hold(fs);
    open_file* o = open_at(fs, f);
    if (o == nullptr) return EBADF;
    node& n = *o->file;
    const bool held_elsewhere = clock_ms() < n.locked_elsewhere_until;
    if (held_elsewhere || (n.lock_holder != no_file && n.lock_holder != f)) return EWOULDBLOCK;
    n.lock_holder = f;
    return 0;
  });
}

int close(file_handle& f) {
  if (f == no_file) return 0;
  // A close the seam fails has still closed the file, as every close does.
  const int injected = seam::enter(call::close, f, {}, 0, 0).fail;
  if (int error = memory_close(f)) return error;
  // EINTR from close leaves the file closed, as on Linux: nothing is lost.
  return injected == EINTR ? 0 : injected;
}

int info_of(file_handle f, file_info& out) {
  return seam::perform(call::info_of, f, {}, 0, [&](std::uint64_t) {
    file_system& fs = files();
    auto held = hold(fs);
    const open_file* o = open_at(fs, f);
    if (o == nullptr) return EBADF;
    const node& n = *o->file;
    out.identity = {memory_volume, n.number};
    out.kind = n.kind;
    out.size = n.kind == file_kind::regular ? n.bytes.size() : 0;
    return 0;
  });
}

int identify_path(const std::string& path, file_info& out) {
  out = {};
  return perform_on_path(call::identify_path, path, [&](file_system& fs) {
    const resolved r = resolve_existing(fs, path);
    if (r.error != 0) return r.error;
    const node& n = *r.found;
    out = {{memory_volume, n.number}, n.kind, n.kind == file_kind::regular ? n.bytes.size() : 0};
    return 0;
  });
}

namespace {

// Copies from `bytes` at `offset`, as a read of a regular file or a FIFO does.
io_result copied(const std::string& bytes, char* into, std::size_t size, std::uint64_t offset) {
  if (offset >= bytes.size()) return {0, 0};
  const std::size_t count = std::min<std::size_t>(size, bytes.size() - static_cast<std::size_t>(offset));
  std::memcpy(into, bytes.data() + offset, count);
  return {count, 0};
}

// What a read or write of the open file cannot do: 0 when it can.
int unusable(const open_file* o, bool writing) {
  if (o == nullptr || !(writing ? o->can_write : o->can_read)) return EBADF;
  if (o->file->kind == file_kind::directory) return EISDIR;
  return 0;
}

// Writes into a regular file's bytes at `offset`, lengthening it (with NUL bytes up to the offset).
io_result stored(node& n, const char* data, std::size_t size, std::uint64_t offset) {
  if (offset > file_size_limit || size > file_size_limit - offset) return {0, EFBIG};
  const std::size_t at = static_cast<std::size_t>(offset);
  if (n.bytes.size() < at + size) n.bytes.resize(at + size, '\0');
  std::memcpy(n.bytes.data() + at, data, size);
  return {size, 0};
}

}  // namespace

io_result read(file_handle f, char* into, std::size_t size) {
  for (;;) {
    if (interrupt_received() != 0) return {0, EINTR};
    const io_result got = seam::transfer_once(call::read, f, size, 0, [&](std::size_t n) {
      file_system& fs = files();
      auto held = hold(fs);
      open_file* o = open_at(fs, f);
      if (int refused = unusable(o, false)) return io_result{0, refused};
      const io_result moved = copied(o->file->bytes, into, n, o->position);
      o->position += moved.bytes;
      return moved;
    });
    if (got.error != EINTR) return got;
  }
}

io_result read_at(file_handle f, char* into, std::size_t size, std::uint64_t offset) {
  return seam::transfer(call::read_at, f, size, offset, [&](std::size_t n) {
    file_system& fs = files();
    auto held = hold(fs);
    const open_file* o = open_at(fs, f);
    if (o != nullptr && o->file->kind == file_kind::other) return io_result{0, ESPIPE};
    if (int refused = unusable(o, false)) return io_result{0, refused};
    return copied(o->file->bytes, into, n, offset);
  });
}

// As on POSIX, an attempt cut short by EINTR is made again until an interrupt has been received.
io_result write(file_handle f, const char* data, std::size_t size) {
  return seam::transfer_until_interrupted(call::write, f, size, 0, [&](std::size_t n) {
    file_system& fs = files();
    auto held = hold(fs);
    open_file* o = open_at(fs, f);
    if (int refused = unusable(o, true)) return io_result{0, refused};
    if (o->stream) {
      (f == 1 ? fs.output : fs.error_output).append(data, n);
      return io_result{n, 0};
    }
    if (o->file->kind == file_kind::other) {
      o->file->received.append(data, n);
      return io_result{n, 0};
    }
    const io_result put = stored(*o->file, data, n, o->position);
    o->position += put.bytes;
    return put;
  });
}

io_result write_at(file_handle f, const char* data, std::size_t size, std::uint64_t offset) {
  return seam::transfer(call::write_at, f, size, offset, [&](std::size_t n) {
    file_system& fs = files();
    auto held = hold(fs);
    open_file* o = open_at(fs, f);
    if (o != nullptr && o->file->kind == file_kind::other) return io_result{0, ESPIPE};
    if (int refused = unusable(o, true)) return io_result{0, refused};
    return stored(*o->file, data, n, offset);
  });
}

int reserve(file_handle f, std::uint64_t length) {
  if (length == 0) return 0;
  const int error = seam::perform(call::reserve, f, {}, length, [f](std::uint64_t n) {
    file_system& fs = files();
    auto held = hold(fs);
    open_file* o = open_at(fs, f);
    if (o == nullptr || !o->can_write) return EBADF;
    if (o->file->kind != file_kind::regular) return ESPIPE;
    if (n > file_size_limit) return EFBIG;
    // The room is had at once, and like posix_fallocate it lengthens a shorter file.
    if (o->file->bytes.size() < n) o->file->bytes.resize(static_cast<std::size_t>(n), '\0');
    return 0;
  });
  // As in the POSIX form: a file system that cannot allocate ahead is not short of space.
  if (error == EOPNOTSUPP || error == EINVAL) return 0;
  return error;
}

int set_length(file_handle f, std::uint64_t length) {
  return seam::perform(call::set_length, f, {}, length, [f](std::uint64_t n) {
    file_system& fs = files();
    auto held = hold(fs);
    open_file* o = open_at(fs, f);
    if (o == nullptr) return EBADF;
    if (!o->can_write || o->file->kind != file_kind::regular) return EINVAL;
    if (n > file_size_limit) return EFBIG;
    o->file->bytes.resize(static_cast<std::size_t>(n), '\0');
    return 0;
  });
}

// What was written, and the length, reach the disk.
int sync_file(file_handle f) {
  return seam::perform(call::sync_file, f, {}, 0, [f](std::uint64_t) {
    file_system& fs = files();
    auto held = hold(fs);
    const open_file* o = open_at(fs, f);
    if (o == nullptr) return EBADF;
    if (o->file->kind != file_kind::regular) return EINVAL;
    o->file->durable = o->file->bytes;
    return 0;
  });
}

// The names made and taken away in the folder reach the disk.
int sync_folder(const std::string& path) {
  return perform_on_path(call::sync_folder, path, [&](file_system& fs) {
    const resolved r = resolve(fs, path);
    if (r.error != 0) return r.error;
    const std::string& folder = r.parent;
    const auto in_folder = [&folder](const std::string& name) {
      return !name.empty() && parent_of(name) == folder && name != "/";
    };
    std::erase_if(fs.durable_names, [&](const auto& named) { return in_folder(named.first); });
    for (const auto& [name, n] : fs.names)
      if (in_folder(name)) fs.durable_names[name] = n;
    return 0;
  });
}

// The split scan's workers: threads of the standard library, the stack size left to it (the
// files in memory run in tests and fuzzers, never under a memory limit).
int start_thread(void (*body)(void*), void* context, std::size_t, thread_handle& out) {
  out = {.body = body, .context = context};
  return seam::perform(call::start_thread, no_file, {}, 0, [&](std::uint64_t) {
    try {
      auto* thread = new std::thread([&out] { out.body(out.context); });
      out.id = reinterpret_cast<std::uintptr_t>(thread);
      out.started = true;
      return 0;
    } catch (const std::system_error&) {
      return EAGAIN;
    }
  });
}

void join_thread(thread_handle& t) {
  if (!t.started) return;
  auto* thread = reinterpret_cast<std::thread*>(static_cast<std::uintptr_t>(t.id));
  thread->join();
  delete thread;
  t.started = false;
}

file_handle standard_output() { return 1; }
file_handle standard_error() { return 2; }

bool is_terminal(file_handle f) {
  file_system& fs = files();
  auto held = hold(fs);
  return f == 1 && fs.terminal;
}

std::optional<std::string> terminal_type(file_handle) { return environment("TERM"); }

void begin_live_console(file_handle) {}
void end_live_console(file_handle) {}

std::optional<std::string> environment(const char* name) {
  file_system& fs = files();
  auto held = hold(fs);
  const auto found = fs.environment.find(name);
  if (found == fs.environment.end()) return std::nullopt;
  return found->second;
}

std::vector<std::string> arguments(int argc, char** argv) {
  std::vector<std::string> out;
  for (int i = 1; i < argc; ++i) out.emplace_back(argv[i]);
  return out;
}

unsigned usable_processors() {
  file_system& fs = files();
  auto held = hold(fs);
  return fs.processors;
}

void prepare_process_output() {}
void prepare_process_memory() {}
// The files are in memory, and so is everything else: a block comes from malloc, where a
// sanitizer watches it.
void* map_memory(std::size_t bytes) { return std::malloc(bytes); }
void unmap_memory(void* block, std::size_t) noexcept { std::free(block); }
void trim_memory() noexcept {}

void catch_interrupts() {}

// Time is the seam's virtual clock, hook or none: no test of this form waits.
std::int64_t clock_ms() { return seam::virtual_clock_ms(); }
void pause_ms(std::int64_t ms) { seam::pause_virtually(ms); }
void pause_through_interrupt(std::int64_t ms) { seam::pause_virtually(ms, true); }

void end_by_signal(int signal) { throw memory::ended_by_signal{signal}; }

std::string error_text(int error) { return std::strerror(error); }

std::string local_time_text() { return "2026-12-21 23:59:00"; }

bool is_relative_path(std::string_view path) { return path.empty() || path.front() != '/'; }

bool backslash_separates_folders() { return false; }

system_family running_on() { return system_family::posix; }

std::string current_directory() {
  file_system& fs = files();
  auto held = hold(fs);
  return fs.folder;
}

namespace memory {

void reset() {
  {
    file_system& fs = files();
    auto held = hold(fs);
    start_empty(fs);
  }
  set_fault_hook(nullptr, nullptr);  // which also forgets the interrupt received
}

void make_folder(const std::string& path) {
  file_system& fs = files();
  auto held = hold(fs);
  make_named(fs, "make the folder", path, new_node(fs, file_kind::directory));
}

void make_folders(const std::string& path) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string along = path.substr(0, slash);
    if (!along.empty() && !exists(along)) make_folder(along);
    if (slash == std::string::npos) return;
  }
}

void put_file(const std::string& path, std::string_view bytes) {
  file_system& fs = files();
  auto held = hold(fs);
  resolved r = resolved_for_setting(fs, "write the file", path, false);
  if (r.found == nullptr) {
    r.found = new_node(fs, file_kind::regular);
    fs.names[r.path] = r.found;
    fs.durable_names[r.path] = r.found;
  }
  if (r.found->kind != file_kind::regular) set_up_failed("write the file", path, EISDIR);
  r.found->bytes.assign(bytes);
  r.found->durable.assign(bytes);
}

void make_fifo(const std::string& path, bool reader_waiting, std::string_view bytes) {
  file_system& fs = files();
  auto held = hold(fs);
  auto made = new_node(fs, file_kind::other);
  made->reader_waiting = reader_waiting;
  made->bytes.assign(bytes);
  make_named(fs, "make the FIFO", path, std::move(made));
}

void link(const std::string& existing, const std::string& new_path) {
  file_system& fs = files();
  auto held = hold(fs);
  resolved from = resolved_for_setting(fs, "link", existing, true);
  if (from.found->kind == file_kind::directory) set_up_failed("link", existing, EPERM);
  make_named(fs, "link", new_path, from.found);
}

void remove(const std::string& path) {
  file_system& fs = files();
  auto held = hold(fs);
  resolved r = resolved_for_setting(fs, "remove", path, true);
  fs.names.erase(r.path);
  fs.durable_names.erase(r.path);  // a test's set-up is on the disk
}

void set_access(const std::string& path, bool readable, bool writable) {
  file_system& fs = files();
  auto held = hold(fs);
  resolved r = resolved_for_setting(fs, "set the access of", path, true);
  r.found->readable = readable;
  r.found->writable = writable;
}

void hold_lock(const std::string& path) { hold_lock_until(path, std::numeric_limits<std::int64_t>::max()); }

void hold_lock_until(const std::string& path, std::int64_t clock_ms) {
  file_system& fs = files();
  auto held = hold(fs);
  resolved_for_setting(fs, "lock", path, true).found->locked_elsewhere_until = clock_ms;
}

void set_current_folder(const std::string& path) {
  file_system& fs = files();
  auto held = hold(fs);
  resolved r = resolved_for_setting(fs, "go into", path, true);
  if (r.found->kind != file_kind::directory) set_up_failed("go into", path, ENOTDIR);
  fs.folder = r.path;
}

void set_environment(const std::string& name, std::optional<std::string> value) {
  file_system& fs = files();
  auto held = hold(fs);
  if (value)
    fs.environment[name] = *value;
  else
    fs.environment.erase(name);
}

void set_usable_processors(unsigned count) {
  file_system& fs = files();
  auto held = hold(fs);
  fs.processors = std::max(count, 1u);
}

void set_terminal(bool standard_output_is_terminal) {
  file_system& fs = files();
  auto held = hold(fs);
  fs.terminal = standard_output_is_terminal;
}

void deliver_interrupt(int signal) { seam::note_interrupt(signal); }

void power_cut(const std::function<bool()>& keep) {
  file_system& fs = files();
  auto held = hold(fs);
  // The names: each that differs from the disk's is the new one or the old one.
  std::map<std::string, std::shared_ptr<node>> after = fs.durable_names;
  std::vector<std::string> changed;
  for (const auto& [name, n] : fs.names) {
    auto on_disk = fs.durable_names.find(name);
    if (on_disk == fs.durable_names.end() || on_disk->second != n) changed.push_back(name);
  }
  for (const auto& [name, n] : fs.durable_names)
    if (!fs.names.contains(name)) changed.push_back(name);
  std::sort(changed.begin(), changed.end());
  for (const std::string& name : changed) {
    if (!keep()) continue;
    auto now = fs.names.find(name);
    if (now == fs.names.end())
      after.erase(name);
    else
      after[name] = now->second;
  }
  // The content: the disk's, with the new length or the old, and each page new or old.
  constexpr std::size_t page = 4096;
  std::vector<node*> seen;
  for (const auto& [name, n] : after) {
    if (n->kind != file_kind::regular || std::find(seen.begin(), seen.end(), n.get()) != seen.end()) continue;
    seen.push_back(n.get());
    std::string bytes = n->durable;
    const std::size_t length = n->bytes.size() != bytes.size() && keep() ? n->bytes.size() : bytes.size();
    bytes.resize(std::max(length, n->bytes.size()), '\0');
    for (std::size_t at = 0; at < n->bytes.size(); at += page) {
      const std::size_t count = std::min(page, n->bytes.size() - at);
      const bool same = at + count <= n->durable.size() && n->bytes.compare(at, count, n->durable, at, count) == 0;
      if (!same && keep()) bytes.replace(at, count, n->bytes, at, count);
    }
    bytes.resize(length);
    n->bytes = n->durable = bytes;
  }
  fs.names = after;
  fs.durable_names = std::move(after);
  for (std::size_t h = first_file_handle; h < fs.handles.size(); ++h) fs.handles[h] = {};
  for (const auto& [name, n] : fs.names) n->lock_holder = no_file;
}

std::optional<std::string> file_bytes(const std::string& path) {
  file_system& fs = files();
  auto held = hold(fs);
  const resolved r = resolve(fs, path);
  if (r.error != 0 || r.found == nullptr || r.found->kind != file_kind::regular) return std::nullopt;
  return r.found->bytes;
}

std::string fifo_received(const std::string& path) {
  file_system& fs = files();
  auto held = hold(fs);
  const resolved r = resolve(fs, path);
  if (r.error != 0 || r.found == nullptr) return {};
  return r.found->received;
}

bool exists(const std::string& path) {
  file_system& fs = files();
  auto held = hold(fs);
  const resolved r = resolve(fs, path);
  return r.error == 0 && r.found != nullptr;
}

std::string listing() {
  file_system& fs = files();
  auto held = hold(fs);
  std::string out;
  for (const auto& [name, n] : fs.names) {
    out += name + " " + std::to_string(static_cast<int>(n->kind)) + " " + std::to_string(n->number) + " " +
           std::to_string(n->readable) + std::to_string(n->writable) + " " + std::to_string(n->bytes.size()) + " " +
           std::to_string(n->received.size()) + "\n";
    out += n->bytes + n->received + "\n";
  }
  return out;
}

std::vector<std::string> names_in(const std::string& path) {
  file_system& fs = files();
  auto held = hold(fs);
  const std::string prefix = path.ends_with('/') ? path : path + "/";
  std::vector<std::string> out;
  for (auto it = fs.names.lower_bound(prefix); it != fs.names.end() && it->first.starts_with(prefix); ++it)
    if (it->first.find('/', prefix.size()) == std::string::npos) out.push_back(it->first.substr(prefix.size()));
  return out;
}

std::string path_of(file_handle f) {
  file_system& fs = files();
  auto held = hold(fs);
  const open_file* o = open_at(fs, f);
  return o == nullptr ? std::string() : o->path;
}

std::size_t open_handles() {
  file_system& fs = files();
  auto held = hold(fs);
  return static_cast<std::size_t>(std::count_if(fs.handles.begin() + first_file_handle, fs.handles.end(),
                                                [](const open_file& o) { return o.file != nullptr; }));
}

std::string standard_output_bytes() {
  file_system& fs = files();
  auto held = hold(fs);
  return fs.output;
}

std::string standard_error_bytes() {
  file_system& fs = files();
  auto held = hold(fs);
  return fs.error_output;
}

}  // namespace memory

}  // namespace qorval::os
