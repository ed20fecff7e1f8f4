// os_windows.cc - the operating system interface on Windows.
//
// Paths are UTF-8 inside QORVAL and UTF-16 at the API. Files are opened in binary: the DOS text
// conversion is QORVAL's own. The callers log is opened letting every other program read, write
// and delete it; a bulletin is opened with no sharing at all, so no other program can open it
// while the run holds it. Windows error codes come back as the nearest errno value, so the run
// and its messages are the same on every system.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// The headers above come first: shellapi.h needs their types.
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <shellapi.h>
#include <stdio.h>

#include <bit>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/os.h"
#include "platform/os_seam.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace qorval::os {

namespace {

constexpr UINT utf8_code_page = 65001;
constexpr UINT dos_code_page = 437;
// ReadFile and WriteFile take a 32-bit count; a larger request moves this much and says so.
constexpr std::size_t largest_transfer = std::size_t{1} << 30;

HANDLE handle_of(file_handle f) { return reinterpret_cast<HANDLE>(f); }
file_handle handle_to_file(HANDLE h) {
  return h == nullptr || h == INVALID_HANDLE_VALUE ? no_file : reinterpret_cast<file_handle>(h);
}

// The errno value nearest to a Windows error. A bulletin that another program holds open gives
// EWOULDBLOCK, as a lock held elsewhere does on POSIX.
int errno_of(DWORD error) {
  struct mapping {
    DWORD windows;
    int posix;
  };
  static constexpr mapping table[] = {
      {ERROR_FILE_NOT_FOUND, ENOENT},
      {ERROR_PATH_NOT_FOUND, ENOENT},
      {ERROR_INVALID_DRIVE, ENOENT},
      {ERROR_BAD_NETPATH, ENOENT},
      {ERROR_BAD_NET_NAME, ENOENT},
      {ERROR_BAD_PATHNAME, ENOENT},
      {ERROR_ACCESS_DENIED, EACCES},
      {ERROR_WRITE_PROTECT, EROFS},
      {ERROR_SHARING_VIOLATION, EWOULDBLOCK},
      {ERROR_LOCK_VIOLATION, EWOULDBLOCK},
      {ERROR_DISK_FULL, ENOSPC},
      {ERROR_HANDLE_DISK_FULL, ENOSPC},
      {ERROR_TOO_MANY_OPEN_FILES, EMFILE},
      {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
      {ERROR_OUTOFMEMORY, ENOMEM},
      {ERROR_DIRECTORY, EISDIR},
      {ERROR_INVALID_NAME, EINVAL},
      {ERROR_INVALID_PARAMETER, EINVAL},
      {ERROR_NO_UNICODE_TRANSLATION, EINVAL},
      {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
      {ERROR_INVALID_HANDLE, EBADF},
      {ERROR_BROKEN_PIPE, EPIPE},
      {ERROR_NO_DATA, EPIPE},
      {ERROR_FILE_EXISTS, EEXIST},
      {ERROR_ALREADY_EXISTS, EEXIST},
  };
  for (const mapping& m : table)
    if (m.windows == error) return m.posix;
  return EIO;
}

int last_error() { return errno_of(GetLastError()); }

// UTF-8 to UTF-16. A text that is not UTF-8 is taken as code page 437, the board's own
// character set, so a configuration written on DOS still names its files. A NUL byte cannot be
// part of a path.
int to_wide(std::string_view text, std::wstring& out) {
  out.clear();
  if (text.find('\0') != std::string_view::npos || text.size() > INT_MAX) return EINVAL;
  if (text.empty()) return 0;
  const int size = static_cast<int>(text.size());
  UINT code_page = utf8_code_page;
  DWORD flags = MB_ERR_INVALID_CHARS;
  int length = MultiByteToWideChar(code_page, flags, text.data(), size, nullptr, 0);
  if (length == 0) {
    code_page = dos_code_page;
    flags = 0;
    length = MultiByteToWideChar(code_page, flags, text.data(), size, nullptr, 0);
    if (length == 0) return EINVAL;
  }
  out.resize(static_cast<std::size_t>(length));
  if (MultiByteToWideChar(code_page, flags, text.data(), size, out.data(), length) != length) return EINVAL;
  return 0;
}

std::string to_utf8(const wchar_t* text, std::size_t size) {
  if (size == 0 || size > INT_MAX) return {};
  const int wide = static_cast<int>(size);
  int length = WideCharToMultiByte(utf8_code_page, 0, text, wide, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(utf8_code_page, 0, text, wide, out.data(), length, nullptr, nullptr);
  return out;
}

// FILE_FLAG_BACKUP_SEMANTICS lets a directory be opened, so it can be told apart from a file it
// would not be allowed to open and refused as a directory. The file's attributes are always
// readable through the handle: they are not subject to the share modes.
int open_path(const std::string& path, DWORD access, DWORD sharing, DWORD disposition, HANDLE& out) {
  out = INVALID_HANDLE_VALUE;
  std::wstring wide;
  if (int error = to_wide(path, wide)) return error;
  if (wide.empty()) return ENOENT;
  out = CreateFileW(wide.c_str(), access | FILE_READ_ATTRIBUTES, sharing, nullptr, disposition,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (out != INVALID_HANDLE_VALUE) return 0;
  int error = last_error();
  // A directory the user may not write into refuses a write open as access denied.
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (error == EACCES && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    error = EISDIR;
  return error;
}

int describe(HANDLE h, file_info& out) {
  out = {};
  DWORD type = GetFileType(h);
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) return last_error();
  if (type != FILE_TYPE_DISK) return 0;  // a console, NUL, a pipe: kind other, no identity
  BY_HANDLE_FILE_INFORMATION about{};
  if (!GetFileInformationByHandle(h, &about)) return last_error();
  out.identity.volume = about.dwVolumeSerialNumber;
  out.identity.file = (std::uint64_t{about.nFileIndexHigh} << 32) | about.nFileIndexLow;
  const bool directory = (about.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  out.kind = directory ? file_kind::directory : file_kind::regular;
  if (!directory) out.size = (std::uint64_t{about.nFileSizeHigh} << 32) | about.nFileSizeLow;
  return 0;
}

int refuse_directory(HANDLE h, file_handle& out) {
  file_info info;
  int error = describe(h, info);
  if (error == 0 && info.kind == file_kind::directory) error = EISDIR;
  if (error != 0) {
    CloseHandle(h);
    return error;
  }
  out = reinterpret_cast<file_handle>(h);
  return 0;
}

OVERLAPPED at_offset(std::uint64_t offset) {
  OVERLAPPED o{};
  o.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  o.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return o;
}

DWORD transfer_size(std::size_t size) { return static_cast<DWORD>(size < largest_transfer ? size : largest_transfer); }

// The end of a pipe whose writer has gone, or a read at or past the end of a file, is the end
// of the input.
io_result read_from(file_handle f, char* into, std::size_t size, OVERLAPPED* where) {
  DWORD moved = 0;
  if (ReadFile(handle_of(f), into, transfer_size(size), &moved, where)) return {moved, 0};
  DWORD error = GetLastError();
  if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return {0, 0};
  return {moved, errno_of(error)};
}

io_result write_to(file_handle f, const char* data, std::size_t size, OVERLAPPED* where) {
  DWORD moved = 0;
  if (WriteFile(handle_of(f), data, transfer_size(size), &moved, where)) return {moved, 0};
  return {moved, last_error()};
}

int set_end_of_file(file_handle f, std::uint64_t length) {
  if (length > static_cast<std::uint64_t>(LLONG_MAX)) return EFBIG;
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
  return SetFileInformationByHandle(handle_of(f), FileEndOfFileInfo, &end, sizeof end) ? 0 : last_error();
}

// What the live console had before the run changed it. The console's mode is the process's own
// state on Windows; the run sets it once at its start and puts it back once at its end.
struct console_state {
  bool saved = false;
  DWORD mode = 0;
  UINT code_page = 0;
};
console_state saved_console;

BOOL WINAPI note_control_event(DWORD event) {
  const bool closing = event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
  const int signal = event == CTRL_C_EVENT       ? interrupt_signal
                     : event == CTRL_BREAK_EVENT ? terminate_signal
                                                 : hangup_signal;
  seam::note_interrupt(signal);
  // Returning from a close event ends the process at once: the run is given the few seconds the
  // system allows to finish through end_by_signal.
  if (closing) Sleep(INFINITE);
  return TRUE;
}

// A read from a pipe waits here, not in ReadFile, so that an interrupt ends the wait.
constexpr DWORD pipe_wait_ms = 20;
int wait_for_pipe(HANDLE h) {
  for (;;) {
    if (interrupt_received() != 0) return EINTR;
    DWORD available = 0;
    if (!PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr)) return 0;  // ReadFile says why
    if (available > 0) return 0;
    Sleep(pipe_wait_ms);
  }
}

}  // namespace

int open_for_reading(const std::string& path, file_handle& out) {
  out = no_file;
  HANDLE h = INVALID_HANDLE_VALUE;
  constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  if (int error = seam::perform(call::open_for_reading, no_file, path, 0, [&](std::uint64_t) {
        return open_path(path, GENERIC_READ, share_all, OPEN_EXISTING, h);
      }))
    return error;
  return refuse_directory(h, out);
}

// The new handle's own file object: the system serialises the synchronous reads of one file
// object, not those of two. Its identity is checked, so that a system that reopens by the path
// (wine does) never gives a rotated log's successor.
int open_again(file_handle f, file_handle& out) {
  out = no_file;
  constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE h = INVALID_HANDLE_VALUE;
  // A handle the seam fails after the system has made it (and so asks for again) is closed.
  int error = seam::perform(call::open_for_reading, f, {}, 0, [&](std::uint64_t) {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    h = ReOpenFile(handle_of(f), GENERIC_READ, share_all, 0);
    return h == INVALID_HANDLE_VALUE ? last_error() : 0;
  });
  file_info first, again;
  if (error == 0) error = describe(handle_of(f), first);
  if (error == 0) error = describe(h, again);
  if (error == 0 && again.identity != first.identity) error = ENOENT;
  if (error != 0) {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    return error;
  }
  out = reinterpret_cast<file_handle>(h);
  return 0;
}

int open_for_writing(const std::string& path, bool create, file_handle& out, writing_open& how) {
  out = no_file;
  how = {};
  // Share mode 0: nobody else may read, write or delete the file until it is closed. Read and
  // write, so the old bytes can be read back; write alone where reading is denied. A new file is
  // made with CREATE_NEW, so that it is known for new, and with DELETE access, so that its delete
  // disposition can take it away again.
  HANDLE h = INVALID_HANDLE_VALUE;
  const auto open_with = [&](DWORD access, DWORD disposition) {
    return seam::perform(call::open_for_writing, no_file, path, 0,
                         [&](std::uint64_t) { return open_path(path, access, 0, disposition, h); });
  };
  int error = EEXIST;
  if (create) {
    error = open_with(GENERIC_READ | GENERIC_WRITE | DELETE, CREATE_NEW);
    if (error == 0) how = {.created = true, .readable = true};
  }
  if (error == EEXIST) {
    error = open_with(GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
    if (error == 0) how.readable = true;
    if (error == EACCES) error = open_with(GENERIC_WRITE, OPEN_EXISTING);
  }
  if (error != 0) return error;
  return refuse_directory(h, out);
}

int remove_created(file_handle& f, const std::string& path, bool only_if_empty) {
  const HANDLE h = handle_of(f);
  const int error = seam::perform(call::remove_created, f, path, 0, [h, only_if_empty](std::uint64_t) {
    file_info info;
    if (int failed = describe(h, info)) return failed;
    if (only_if_empty && info.size != 0) return 0;  // another program wrote it
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition) ? 0 : last_error();
  });
  const int closing = close(f);  // the file goes with its last handle
  // A file that was there was opened without the right to delete it through the handle: it goes
  // by its path once closed.
  if (error == EACCES && !only_if_empty) {
    return seam::perform(call::remove_created, no_file, path, 0, [&path](std::uint64_t) {
      std::wstring wide;
      if (int failed = to_wide(path, wide)) return failed;
      return DeleteFileW(wide.c_str()) ? 0 : last_error();
    });
  }
  return error != 0 ? error : closing;
}

int check_creatable(const std::string& path, creation_place& where) {
  where = {};
  // The folder without its last separator, which a file's attributes do not take, but a root
  // ("\", "C:\") whole.
  const std::size_t slash = path.find_last_of("\\/");
  const bool root = slash == 0 || (slash == 2 && path[1] == ':');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, root ? slash + 1 : slash);
  return seam::perform(call::check_creatable, no_file, path, 0, [&](std::uint64_t) {
    std::wstring wide;
    if (int error = to_wide(folder, wide)) return error;
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return last_error();
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return ENOTDIR;
    HANDLE h;
    constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    if (int error = open_path(folder, 0, share_all, OPEN_EXISTING, h)) return error;
    file_info info;
    const int error = describe(h, info);
    CloseHandle(h);
    if (error != 0) return error;
    // Names are one file in any letter case; the ASCII letters are enough to make two spellings
    // of one name meet.
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    for (char& c : name)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    where = {info.identity, name};
    return 0;
  });
}

int lock_exclusive(file_handle f) {
  return seam::perform(call::lock_exclusive, f, {}, 0, [](std::uint64_t) { return 0; });
}

// A close the seam fails still closes the handle, then reports the error.
int close(file_handle& f) {
  if (f == no_file) return 0;
  const int injected = seam::enter(call::close, f, {}, 0, 0).fail;
  int error = CloseHandle(handle_of(f)) ? injected : last_error();
  f = no_file;
  return error == EINTR ? 0 : error;
}

int info_of(file_handle f, file_info& out) {
  out = {};
  return seam::perform(call::info_of, f, {}, 0, [&](std::uint64_t) { return describe(handle_of(f), out); });
}

int identify_path(const std::string& path, file_info& out) {
  out = {};
  HANDLE h;
  // No access asked for, only the file's attributes: this works even on a file another program
  // holds with no sharing.
  constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  if (int error = seam::perform(call::identify_path, no_file, path, 0,
                                [&](std::uint64_t) { return open_path(path, 0, share_all, OPEN_EXISTING, h); }))
    return error;
  file_info info;
  int error = describe(h, info);
  CloseHandle(h);
  if (error == 0) out = info;
  return error;
}

// Once an interrupt has been received a read gives up with EINTR, also while it waits on a pipe.
io_result read(file_handle f, char* into, std::size_t size) {
  for (;;) {
    if (interrupt_received() != 0) return {0, EINTR};
    const io_result got = seam::transfer_once(call::read, f, size, 0, [&](std::size_t n) -> io_result {
      if (GetFileType(handle_of(f)) == FILE_TYPE_PIPE)
        if (int waited = wait_for_pipe(handle_of(f))) return {0, waited};
      return read_from(f, into, n, nullptr);
    });
    if (got.error != EINTR) return got;
  }
}

// On a handle opened for ordinary (not overlapped) I/O this also moves the file's position to the
// end of the range read; callers that read at offsets never rely on the position.
io_result read_at(file_handle f, char* into, std::size_t size, std::uint64_t offset) {
  return seam::transfer(call::read_at, f, size, offset, [&](std::size_t n) {
    OVERLAPPED where = at_offset(offset);
    return read_from(f, into, n, &where);
  });
}

// WriteFile is never cut short by a signal; an EINTR from the seam is made again until an
// interrupt has been received, as on POSIX, so that the run's lines on standard error are tried
// again in the same way on every system.
io_result write(file_handle f, const char* data, std::size_t size) {
  return seam::transfer_until_interrupted(call::write, f, size, 0,
                                          [&](std::size_t n) { return write_to(f, data, n, nullptr); });
}

io_result write_at(file_handle f, const char* data, std::size_t size, std::uint64_t offset) {
  return seam::transfer(call::write_at, f, size, offset, [&](std::size_t n) {
    OVERLAPPED where = at_offset(offset);
    return write_to(f, data, n, &where);
  });
}

// Extends a shorter file to `length` bytes, as posix_fallocate does: the file system allocates
// the clusters then (NTFS reports a full disk here), not when the bytes are written.
int reserve(file_handle f, std::uint64_t length) {
  return seam::perform(call::reserve, f, {}, length, [f](std::uint64_t n) {
    file_info info;
    if (int error = describe(handle_of(f), info)) return error;
    if (info.kind != file_kind::regular || info.size >= n) return 0;
    return set_end_of_file(f, n);
  });
}

int set_length(file_handle f, std::uint64_t length) {
  return seam::perform(call::set_length, f, {}, length, [f](std::uint64_t n) { return set_end_of_file(f, n); });
}

int sync_file(file_handle f) {
  return seam::perform(call::sync_file, f, {}, 0,
                       [f](std::uint64_t) { return FlushFileBuffers(handle_of(f)) ? 0 : last_error(); });
}

// NTFS keeps its own journal of the names in a folder: nothing to sync.
int sync_folder(const std::string& path) {
  return seam::perform(call::sync_folder, no_file, path, 0, [](std::uint64_t) { return 0; });
}

std::string local_time_text() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", now.wYear, now.wMonth, now.wDay, now.wHour,
                now.wMinute, now.wSecond);
  return text;
}

file_handle standard_output() { return handle_to_file(GetStdHandle(STD_OUTPUT_HANDLE)); }
file_handle standard_error() { return handle_to_file(GetStdHandle(STD_ERROR_HANDLE)); }

bool is_terminal(file_handle f) {
  DWORD mode = 0;
  return f != no_file && GetConsoleMode(handle_of(f), &mode) != 0;
}

namespace {

// Whether a console in virtual terminal mode acts on a sequence: an SGR reset, which changes
// nothing on the screen of one that does, leaves its cursor where it was. A console that takes the
// mode but keeps the bytes as text (wine's) moves the cursor over them: its cells are blanked
// and the cursor put back, so nothing of the test stays on the screen.
bool console_acts_on_sequences(HANDLE h) {
  constexpr char reset[] = "\x1b[m";
  constexpr DWORD reset_size = sizeof reset - 1;
  CONSOLE_SCREEN_BUFFER_INFO before{}, after{};
  if (!GetConsoleScreenBufferInfo(h, &before)) return false;
  DWORD written = 0;
  if (!WriteFile(h, reset, reset_size, &written, nullptr)) return false;
  if (!GetConsoleScreenBufferInfo(h, &after)) return false;
  const COORD at = before.dwCursorPosition, now = after.dwCursorPosition;
  if (now.X == at.X && now.Y == at.Y) return true;
  DWORD blanked = 0;
  FillConsoleOutputCharacterW(h, L' ', reset_size, at, &blanked);
  FillConsoleOutputAttribute(h, before.wAttributes, reset_size, at, &blanked);
  SetConsoleCursorPosition(h, at);
  return false;
}

}  // namespace

// A console draws ECMA-48 when it accepts virtual terminal processing and then acts on a
// sequence rather than showing it: tried, then put back. TERM, when set, names the type of such a
// console ("dumb" asks for the transcript); a console that does not draw the sequences has none.
std::optional<std::string> terminal_type(file_handle f) {
  DWORD mode = 0;
  HANDLE h = handle_of(f);
  if (f == no_file || !GetConsoleMode(h, &mode)) return environment("TERM");
  if (!SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) return std::nullopt;
  const bool draws = console_acts_on_sequences(h);
  SetConsoleMode(h, mode);
  if (!draws) return std::nullopt;
  if (std::optional<std::string> term = environment("TERM")) return term;
  return "vt100";
}

void begin_live_console(file_handle f) {
  DWORD mode = 0;
  if (f == no_file || !GetConsoleMode(handle_of(f), &mode)) return;
  saved_console = {true, mode, GetConsoleOutputCP()};
  SetConsoleMode(handle_of(f), mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  SetConsoleOutputCP(utf8_code_page);
}

void end_live_console(file_handle f) {
  if (!saved_console.saved || f == no_file) return;
  SetConsoleMode(handle_of(f), saved_console.mode);
  if (saved_console.code_page != 0) SetConsoleOutputCP(saved_console.code_page);
  saved_console = {};
}

std::optional<std::string> environment(const char* name) {
  std::wstring wide_name;
  if (name == nullptr || to_wide(name, wide_name) != 0 || wide_name.empty()) return std::nullopt;
  SetLastError(NO_ERROR);
  DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (size == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();  // set to the empty text
  }
  std::wstring value(size, L'\0');
  DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
  if (length >= size) return std::nullopt;  // changed between the two calls
  return to_utf8(value.data(), length);
}

// The command line in UTF-16, split by the system's own rules; argv from the C runtime is in the
// ANSI code page and would lose the characters it cannot hold.
std::vector<std::string> arguments(int argc, char** argv) {
  std::vector<std::string> out;
  int count = 0;
  if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 1; i < count; ++i) out.push_back(to_utf8(wide[i], std::wcslen(wide[i])));
    LocalFree(wide);
    return out;
  }
  for (int i = 1; i < argc; ++i) out.emplace_back(argv[i]);
  return out;
}

unsigned usable_processors() {
  DWORD_PTR process = 0, system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return 1;
  int count = std::popcount(static_cast<std::uint64_t>(process));
  return count > 0 ? static_cast<unsigned>(count) : 1u;
}

namespace {

unsigned __stdcall run_thread(void* started) {
  const thread_handle& t = *static_cast<const thread_handle*>(started);
  t.body(t.context);
  return 0;
}

}  // namespace

// The stack size is the room reserved for the thread's stack, not the part committed at once.
int start_thread(void (*body)(void*), void* context, std::size_t stack_size, thread_handle& out) {
  out = {.body = body, .context = context};
  return seam::perform(call::start_thread, no_file, {}, 0, [&](std::uint64_t) {
    errno = 0;  // _beginthreadex sets it only on some of its failures
    const std::uintptr_t thread = _beginthreadex(nullptr, static_cast<unsigned>(seam::stack_for_build(stack_size)),
                                                 run_thread, &out, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == 0) return errno != 0 ? errno : EAGAIN;
    out.id = thread;
    out.started = true;
    return 0;
  });
}

void join_thread(thread_handle& t) {
  if (!t.started) return;
  const HANDLE thread = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(t.id));
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  t.started = false;
}

// Each thread already allocates from the process's one heap.
void prepare_process_memory() {}

void trim_memory() noexcept {}

void* map_memory(std::size_t bytes) {
  if (seam::sanitized_build()) return std::malloc(bytes);
  return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void unmap_memory(void* block, std::size_t) noexcept {
  if (seam::sanitized_build())
    std::free(block);
  else
    VirtualFree(block, 0, MEM_RELEASE);
}

// A closed pipe is an ordinary write error on Windows; nothing ends the process. Standard output
// and error are put in binary so that nothing written through the C runtime gains a CR.
void prepare_process_output() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

// The same words as on POSIX for the errors the run meets, so its messages read alike on every
// system; the C runtime's words for the rest.
std::string error_text(int error) {
  struct words {
    int error;
    const char* text;
  };
  static constexpr words table[] = {
      {ENOENT, "No such file or directory"},
      {EACCES, "Permission denied"},
      {EROFS, "Read-only file system"},
      {EWOULDBLOCK, "Resource temporarily unavailable"},
      {EBUSY, "Device or resource busy"},
      {ENOSPC, "No space left on device"},
      {EMFILE, "Too many open files"},
      {ENOMEM, "Cannot allocate memory"},
      {EISDIR, "Is a directory"},
      {EINVAL, "Invalid argument"},
      {ENAMETOOLONG, "File name too long"},
      {EBADF, "Bad file descriptor"},
      {EPIPE, "Broken pipe"},
      {EEXIST, "File exists"},
      {EFBIG, "File too large"},
      {EIO, "Input/output error"},
  };
  for (const words& w : table)
    if (w.error == error) return w.text;
  return std::strerror(error);
}

bool is_relative_path(std::string_view path) {
  const auto slash = [](char c) { return c == '\\' || c == '/'; };
  if (!path.empty() && slash(path.front())) return false;  // \\server\share, \board, /board
  return !(path.size() >= 3 && path[1] == ':' && slash(path[2]));
}

bool backslash_separates_folders() { return true; }

system_family running_on() { return system_family::windows; }

std::string current_directory() {
  DWORD size = GetCurrentDirectoryW(0, nullptr);
  if (size == 0) return {};
  std::wstring folder(size, L'\0');
  DWORD length = GetCurrentDirectoryW(size, folder.data());
  if (length == 0 || length >= size) return {};
  return to_utf8(folder.data(), length);
}

// Ctrl-C is SIGINT, Ctrl-Break SIGTERM, closing the console window, logging off and shutting
// down SIGHUP. A process started with Ctrl-C turned off (a new process group) is not sent it.
void catch_interrupts() { SetConsoleCtrlHandler(note_control_event, TRUE); }

// The performance counter rather than GetTickCount64, whose steps of about 16 ms would make a
// pause of 10 ms look like none or two.
std::int64_t clock_ms() {
  if (seam::hook_set()) return seam::virtual_clock_ms();
  LARGE_INTEGER count{}, frequency{};
  QueryPerformanceCounter(&count);
  QueryPerformanceFrequency(&frequency);
  const std::int64_t per_second = frequency.QuadPart;
  return count.QuadPart / per_second * 1000 + count.QuadPart % per_second * 1000 / per_second;
}

// The console's control handler runs on a thread of its own and cannot cut a Sleep short: the
// short steps bound how long an interrupt waits to be seen.
namespace {
void sleep_step(std::int64_t ms) { Sleep(static_cast<DWORD>(ms)); }
}  // namespace

void pause_ms(std::int64_t ms) { seam::pause_in_steps(ms, sleep_step); }

void pause_through_interrupt(std::int64_t ms) { seam::pause_in_steps(ms, sleep_step, true); }

// The exit code of a console program that Ctrl-C stopped, whichever interrupt it was.
void end_by_signal(int) { ExitProcess(STATUS_CONTROL_C_EXIT); }

}  // namespace qorval::os
