// os.h - every call QORVAL makes to the operating system, behind one interface.
//
// One whole implementation file for each system (os_posix.cc, os_windows.cc), chosen by the
// build; nothing above the platform layer calls the system or needs an #ifdef. Every function
// that can fail returns an errno-style code (0 on success; Windows error codes are mapped to the
// nearest errno value), and [[nodiscard]] keeps a caller from dropping it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qorval::os {

/// A descriptor on POSIX, a HANDLE on Windows.
using file_handle = std::intptr_t;
inline constexpr file_handle no_file = -1;

/// Which file an open handle is, however its path was spelled: device and inode on POSIX,
/// volume serial number and file index on Windows. Both 64-bit.
struct file_identity {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  bool operator==(const file_identity&) const = default;
};

enum class file_kind { regular, directory, other };  // other: a FIFO, a device, a socket

struct file_info {
  file_identity identity;
  file_kind kind = file_kind::other;
  std::uint64_t size = 0;  // bytes, for a regular file
};

struct io_result {
  std::size_t bytes = 0;  // bytes moved; 0 with error 0 is the end of the input
  int error = 0;
};

/// Opens an existing file read-only, letting other programs read and write it (deny-none).
/// Never blocks on a FIFO without a writer.
[[nodiscard]] int open_for_reading(const std::string& path, file_handle& out);
/// Opens a file write-only, created as an ordinary file when missing, never emptied here.
/// POSIX: plain open (0666 before the umask), never blocking on a FIFO without a reader.
/// Windows: share mode 0, so no other program can open it while it is held.
[[nodiscard]] int open_for_writing(const std::string& path, file_handle& out);
/// POSIX: an exclusive advisory lock, taken without waiting (EWOULDBLOCK when another holds it).
/// Windows: the share mode of open_for_writing already excludes everyone: returns 0.
[[nodiscard]] int lock_exclusive(file_handle f);
[[nodiscard]] int close(file_handle& f);  // sets f to no_file; closing no_file is 0

[[nodiscard]] int info_of(file_handle f, file_info& out);
/// The identity of the file a path names, without opening it for the run.
[[nodiscard]] int identify_path(const std::string& path, file_identity& out);

[[nodiscard]] io_result read(file_handle f, char* into, std::size_t size);  // retries EINTR
[[nodiscard]] io_result read_at(file_handle f, char* into, std::size_t size, std::uint64_t offset);
[[nodiscard]] io_result write(file_handle f, const char* data, std::size_t size);  // retries EINTR
[[nodiscard]] io_result write_at(file_handle f, const char* data, std::size_t size, std::uint64_t offset);
/// Makes sure `length` bytes from the start are allocated on disk (ENOSPC when they cannot be).
[[nodiscard]] int reserve(file_handle f, std::uint64_t length);
/// Cuts or extends a regular file to `length` bytes.
[[nodiscard]] int set_length(file_handle f, std::uint64_t length);

/// Standard output and standard error.
file_handle standard_output();
file_handle standard_error();
/// Whether `f` is an interactive terminal (POSIX isatty; Windows GetConsoleMode, so NUL is not).
bool is_terminal(file_handle f);
/// Gets a live console ready for ECMA-48 drawing of UTF-8 text (Windows: virtual terminal
/// processing and the UTF-8 code page, remembered), and puts back what was there before.
void begin_live_console(file_handle f);
void end_live_console(file_handle f);

/// A variable of the environment, when it is set.
std::optional<std::string> environment(const char* name);
/// The program's arguments after its name, in UTF-8 (Windows: from the wide command line).
std::vector<std::string> arguments(int argc, char** argv);
/// The processors this process may run on (its affinity), at least 1.
unsigned usable_processors();
/// Whether the processor, and the system that saves its registers, can run AVX2 code (false on
/// a processor that is not x86).
bool processor_has_avx2();
/// A closed standard output must not end the run (POSIX: SIGPIPE ignored).
void prepare_process_output();
/// The system's words for an error code (strerror).
std::string error_text(int error);

}  // namespace qorval::os
