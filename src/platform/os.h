// os.h - every call QORVAL makes to the operating system, behind one interface.
//
// One whole implementation file for each system (os_posix.cc, os_windows.cc), chosen by the
// build, beside os_common.cc for what is the same on both (the test seam and its virtual clock,
// the interrupt received, the processor check) and os_seam.h, how each implementation asks the
// seam. A third form, os_memory.cc (os_memory.h), keeps its files in memory for the fuzz targets
// and in-process tests; the program never links it. Nothing above the platform layer calls the
// system or needs an #ifdef. Every function that can fail returns an errno-style code (0 on
// success; Windows error codes are mapped to the nearest errno value), and [[nodiscard]] keeps a
// caller from dropping it.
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
/// A handle of its own to the file `f` is open on, for reading at offsets beside the reads on
/// `f`; never through a path, which may by now name another file (a rotated log). The seam names
/// it open_for_reading. POSIX: dup, as pread on one descriptor waits on no other. Windows:
/// ReOpenFile, a handle whose reads do not wait on those of `f` (the system takes the reads on
/// one handle one at a time), refused with ENOENT when it reaches another file than f's, as a
/// reopening by the path does after a rename. Closed with close.
[[nodiscard]] int open_again(file_handle f, file_handle& out);
/// How open_for_writing found the file.
struct writing_open {
  bool created = false;   // it did not exist: this open made it, empty
  bool readable = false;  // opened for reading too
};
/// Opens a file for writing, never emptied here; a missing one is created as an ordinary file
/// when `create` is set, and is ENOENT otherwise. An ordinary file that may be read is opened
/// read-write, so its old bytes can be read back and put back when replacing them fails; any other
/// file (a FIFO, a device) is opened write-only. A file this open created can be taken away again
/// with remove_created. POSIX: plain open (0666 before the umask), never blocking on a FIFO
/// without a reader; a new file is made with O_EXCL, so that it is known to be new. Windows: share
/// mode 0, so no other program can open it while it is held; GENERIC_READ | GENERIC_WRITE, or
/// GENERIC_WRITE alone when reading is denied; a new file is made with CREATE_NEW and DELETE
/// access, for its delete disposition.
[[nodiscard]] int open_for_writing(const std::string& path, bool create, file_handle& out, writing_open& how);
/// The same, creating a missing file, for a caller that needs nothing more.
[[nodiscard]] inline int open_for_writing(const std::string& path, file_handle& out) {
  writing_open how;
  return open_for_writing(path, true, out, how);
}
/// Takes away a file that open_for_writing created (or, with `only_if_empty` false, any file it
/// opened), and closes `f`; returns 0 or why the file could not be taken away. With `only_if_empty`, a file that holds
/// bytes now stays (0 is returned): another program wrote it, and it is not this run's to take away. POSIX: the path is
/// unlinked while it still
/// names the open file (another program may have put a file of its own there), or, when the path
/// is a symbolic link, the file it leads to; a close that fails after that is not told, since the
/// file is gone. Windows: the handle's delete disposition is set, so the file goes as the handle
/// is closed, and a failed close is told; a file opened without the right to delete it by its
/// handle (one that was there) is closed and then deleted by its path.
[[nodiscard]] int remove_created(file_handle& f, const std::string& path, bool only_if_empty = true);
/// Where a file made at a path would be: its folder, by identity, and its name in that folder
/// (in upper case on Windows, whose names are the same file in any letter case). Two paths that
/// would make one file give the same place however they are spelt.
struct creation_place {
  file_identity folder;
  std::string name;
  friend bool operator==(const creation_place&, const creation_place&) = default;
};
/// Whether a file could be created at `path`, as open_for_writing would create it: its folder
/// exists, is a folder and may be written (ENOENT, ENOTDIR or EACCES when not), without creating
/// anything; `where` says where the file would be. A symbolic link to no file yet is followed, as
/// the open follows it. POSIX: access(2) on the folder, for the real user. Windows: the folder's
/// attributes; whether its access list lets this process create files there shows only when one
/// is.
[[nodiscard]] int check_creatable(const std::string& path, creation_place& where);
[[nodiscard]] inline int check_creatable(const std::string& path) {
  creation_place unused;
  return check_creatable(path, unused);
}
/// POSIX: an exclusive advisory lock, taken without waiting (EWOULDBLOCK when another holds it).
/// Windows: the share mode of open_for_writing already excludes everyone: returns 0.
/// A file another program holds is EWOULDBLOCK in every form, and only that: from lock_exclusive
/// on POSIX and in memory, from open_for_writing on Windows (a sharing or lock violation; every
/// other failure keeps its own code). So a caller can tell contention, worth trying again after
/// a pause, from a failure that will not pass.
[[nodiscard]] int lock_exclusive(file_handle f);
[[nodiscard]] int close(file_handle& f);  // sets f to no_file; closing no_file is 0

[[nodiscard]] int info_of(file_handle f, file_info& out);
/// What the file a path names is (its identity, its kind and an ordinary file's length), without
/// opening it for the run.
[[nodiscard]] int identify_path(const std::string& path, file_info& out);
[[nodiscard]] inline int identify_path(const std::string& path, file_identity& out) {
  file_info info;
  const int error = identify_path(path, info);
  out = info.identity;
  return error;
}

/// Retries EINTR, except once an interrupt has been received (see catch_interrupts): then it
/// gives up with EINTR, also while it waits for data on a pipe or terminal (within a quarter of
/// a second of the interrupt). A FIFO that no program holds open for writing gives the end of the
/// input, as read(2) has it, even one no program has opened for writing yet (POSIX: within a
/// quarter of a second, as Linux's poll waits on such a FIFO).
[[nodiscard]] io_result read(file_handle f, char* into, std::size_t size);
[[nodiscard]] io_result read_at(file_handle f, char* into, std::size_t size, std::uint64_t offset);
/// Retries EINTR, except once an interrupt has been received: then it gives up with EINTR when
/// the file takes no bytes within a quarter of a second (a FIFO or a device whose reader has
/// stalled), so an interrupted run ends; a file that takes them, standard error say, still gets
/// them. May write fewer bytes than asked (POSIX: at most PIPE_BUF at once). Windows: a write to a
/// pipe whose reader has stalled is not cut short by an interrupt (it would take CancelSynchronousIo
/// from the console handler), as the README says.
[[nodiscard]] io_result write(file_handle f, const char* data, std::size_t size);
[[nodiscard]] io_result write_at(file_handle f, const char* data, std::size_t size, std::uint64_t offset);
/// Makes sure `length` bytes from the start are allocated on disk (ENOSPC when they cannot be).
[[nodiscard]] int reserve(file_handle f, std::uint64_t length);
/// Cuts or extends a regular file to `length` bytes.
[[nodiscard]] int set_length(file_handle f, std::uint64_t length);
/// Returns once what was written to an ordinary file, and its length, are on the disk, so a
/// power cut after it cannot take them back. POSIX: fdatasync; Windows: FlushFileBuffers.
[[nodiscard]] int sync_file(file_handle f);
/// Returns once the names in the folder that holds `path` are on the disk: a file made or
/// taken away there stays made or taken away after a power cut. POSIX: fsync on the folder (a
/// file system that cannot sync a folder, EINVAL, has nothing to sync). Windows: nothing to do,
/// as NTFS keeps its own journal of names; 0 without calling the system.
[[nodiscard]] int sync_folder(const std::string& path);

/// Standard output and standard error.
file_handle standard_output();
file_handle standard_error();
/// Whether `f` is an interactive terminal (POSIX isatty; Windows GetConsoleMode, so NUL is not).
bool is_terminal(file_handle f);
/// The type of the terminal `f`, which says whether it draws ECMA-48: POSIX the TERM variable;
/// Windows, for a console that takes virtual terminal processing (Windows 10 and later) and acts
/// on a sequence written to try it (an SGR reset), TERM when it is set, else "vt100"; nothing for
/// an older console or one that shows the sequences as text (wine's).
std::optional<std::string> terminal_type(file_handle f);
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
/// A closed standard output must not end the run, nor a file-size limit: a write past it fails
/// with EFBIG (POSIX: SIGPIPE and SIGXFSZ ignored).
void prepare_process_output();
/// One heap serves every thread: a heap of a thread's own holds 64 MiB of address space for as
/// long as the process runs, which a split scan that ran out would take from the one pass. glibc
/// only; elsewhere nothing.
void prepare_process_memory();
/// A block of `bytes` mapped on its own (page-aligned), or nullptr when the system has no room;
/// unmap_memory gives it straight back. A build with a sanitizer takes it from malloc instead,
/// so the sanitizer still watches it.
void* map_memory(std::size_t bytes);
void unmap_memory(void* block, std::size_t bytes) noexcept;
/// Gives the system back the free room at the top of the C library's heap, which it may keep
/// after many small blocks were freed (glibc: malloc_trim); elsewhere nothing.
void trim_memory() noexcept;
/// The system's words for an error code (strerror).
std::string error_text(int error);
/// The local date and time now, as "2027-01-05 01:38:20", for the operator to read; the
/// in-memory form gives a fixed time.
std::string local_time_text();
/// The folder relative paths are taken from (the current directory); empty when it cannot be
/// told.
std::string current_directory();
/// Whether `path` is taken from the current directory: POSIX, one that does not begin with "/";
/// Windows, one that begins with neither a slash nor a drive and a slash (C:\ or C:/).
bool is_relative_path(std::string_view path);
/// Whether a backslash in a path separates its folders (Windows), rather than being a byte of a
/// name (POSIX).
bool backslash_separates_folders();
/// Which system the operator works on, for the texts that name its tools: POSIX has the manual
/// page and iconv; Windows has neither, but README.txt beside the program and Notepad.
enum class system_family { posix, windows };
system_family running_on();

// Threads, for the split scan's workers: started with a stack of the size they need rather than
// the system's default (8 MiB on Linux), so that the split scan needs little more memory than the
// one-pass scan it stands for.

/// A thread started by start_thread, until join_thread waits for it. The thread reads it: it
/// must stay where it is until then.
struct thread_handle {
  void (*body)(void*) = nullptr;
  void* context = nullptr;
  std::uint64_t id = 0;  // pthread_t on POSIX, the HANDLE on Windows, the std::thread* in memory
  bool started = false;
  void* stack = nullptr;  // POSIX: the thread's own stack and its guard page, unmapped once joined
  std::size_t stack_mapped = 0;
};
/// Starts `body(context)` on a new thread with a stack of `stack_size` bytes, raised to the
/// system's least and, in a build with a sanitizer (whose frames are larger), to four times the
/// size. POSIX: SIGINT, SIGTERM and SIGHUP are blocked in the new thread, so an interrupt is
/// always taken on the thread that started it; the stack is mapped here and unmapped by
/// join_thread, where the system would keep it for a later thread, so a joined thread's memory is
/// back with the system. Returns 0 or the error (EAGAIN: no thread to be
/// had). Asks the test seam (call::start_thread).
[[nodiscard]] int start_thread(void (*body)(void*), void* context, std::size_t stack_size, thread_handle& out);
/// Waits for a started thread to end; nothing for one that is not started.
void join_thread(thread_handle& t);

// Interrupts. The numbers are the POSIX signal numbers: SIGHUP 1, SIGINT 2, SIGTERM 15.
inline constexpr int hangup_signal = 1;
inline constexpr int interrupt_signal = 2;
inline constexpr int terminate_signal = 15;

/// From now on an interrupt only sets a flag that interrupt_received reads; the process goes on.
/// The flag is a lock-free atomic in os_common.cc, set by the first interrupt only. POSIX:
/// handlers for SIGINT, SIGTERM and SIGHUP that set it and nothing more, each blocking the other
/// two while it runs, installed without SA_RESTART, each only when the signal was not ignored at
/// start (under nohup a hangup stays ignored). Windows: SetConsoleCtrlHandler; CTRL_C_EVENT is SIGINT,
/// CTRL_BREAK_EVENT SIGTERM, CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT and CTRL_SHUTDOWN_EVENT SIGHUP
/// (the handler then waits for end_by_signal, as the system gives it a few seconds). Call once.
void catch_interrupts();
/// The first interrupt received since catch_interrupts, or delivered by the test seam since the
/// hook was last set (one of the numbers above), or 0.
int interrupt_received();
/// How many interrupts have been received since catch_interrupts, or delivered by the test seam
/// since the hook was last set. A second one means the operator insists on the run ending now.
unsigned interrupt_count();
/// Ends the process as `signal` ends it when nothing catches it, so a shell sees 128 + signal
/// (130, 143, 129). POSIX: default action restored, signal unblocked and raised. Windows: exit
/// code STATUS_CONTROL_C_EXIT (0xC000013A), as a console program stopped by Ctrl-C has.
[[noreturn]] void end_by_signal(int signal);

// Time, for a wait that tries again (a bulletin another program holds). While a fault hook is set,
// and always in the in-memory form, time is the seam's virtual clock: it starts at 0 when the hook
// is set and moves only by pauses, which take no time, so a test of a long wait runs at once.

/// Milliseconds on a clock that only goes forward, counted from an arbitrary start: only the
/// difference of two readings means anything. POSIX: CLOCK_MONOTONIC; Windows: the performance
/// counter. The virtual clock while a hook is set.
std::int64_t clock_ms();
/// Waits about `ms` milliseconds (none for 0 or less), or less once an interrupt has been
/// received (see catch_interrupts): at once when one was received before the call, else within
/// 10 ms of its arrival. POSIX and Windows: sleeps of at most 10 ms, the flag read between them,
/// so a signal that lands just before a sleep is not missed. While a hook is set the pause asks
/// the seam (call::pause, its size `ms`) and takes no time: it moves the virtual clock on by
/// `ms`, or not at all when an interrupt has been received (the hook may deliver one). Cannot fail.
void pause_ms(std::int64_t ms);
/// The same, except that the first interrupt does not end the pause; a second one does (see
/// interrupt_count). For what is still done once a run is interrupted, such as trying again to
/// write a line on standard error. Under a hook it moves the virtual clock unless a second
/// interrupt has been received.
void pause_through_interrupt(std::int64_t ms);

// The test seam. Every function of this interface that can fail asks the seam before each call
// it makes to the system (each attempt after EINTR asks again). With no hook set (the program
// never sets one) every call goes through untouched; a test sets a hook that sees each call and
// answers how it goes: through, failed with any error before it reaches the system, or done in
// part and then reported. The hook may also deliver an interrupt at a chosen call, and may act
// itself before it answers (wait, so that a read is slow; append to the log being read).
//
// Counting. Each call has a number in the whole process, counted from 1 since set_fault_hook,
// and a number in its lane: the calling thread's own count of its calls of every kind, from 1
// since set_fault_hook or since the thread entered its lane (enter_lane), whichever came later. A thread that has
// entered no lane is in lane 0, as the main thread is; the split scan puts the worker of its range k in lane k + 1. A
// thread's calls come in its own order, so (lane, lane number) names the same call in every replay however the threads
// interleave ("range 2's third call fails": lane 3, number 3), which the process-wide number does not once several
// threads run.
//
// Threads. The hook is called on the thread that makes the call, at the same time from several
// threads during a split scan, so it must be safe to call so (a hook that keeps state guards it,
// or keys it by lane). Set or clear the hook only while no other thread calls this interface.

/// The functions that ask the seam, as it names them.
enum class call {
  open_for_reading,
  open_for_writing,
  lock_exclusive,
  close,
  info_of,
  identify_path,
  read,
  read_at,
  write,
  write_at,
  reserve,
  set_length,
  sync_file,
  sync_folder,
  remove_created,
  check_creatable,
  pause,  // pause_ms: the hook's error and partial are not used, an interrupt ends the pause
  start_thread,
};
/// How many kinds of call there are: start_thread stays the last.
inline constexpr std::size_t call_kinds = static_cast<std::size_t>(call::start_thread) + 1;

/// What the hook is told of one call.
struct seam_call {
  call what = call::read;
  std::uint64_t number = 0;       // in the whole process, from 1
  unsigned lane = 0;              // the calling thread's lane (see enter_lane)
  std::uint64_t lane_number = 0;  // in that lane, from 1
  file_handle file = no_file;     // the handle, for a call on an open file
  std::string_view path{};  // the path, for the opens, identify_path, remove_created, check_creatable and sync_folder
  /// The bytes asked for (read, read_at, write, write_at), the length (reserve, set_length) or
  /// the milliseconds (pause); 0 for the others.
  std::uint64_t size = 0;
  std::uint64_t offset = 0;  // read_at and write_at: where in the file; 0 for the others
};

/// The hook's answer. {} lets the call go through whole.
struct fault {
  /// With no `partial`: not 0, the call fails with this error (any errno value) before it
  /// reaches the system, as if the system had failed it so: the implementation's own handling of
  /// that error follows (EINTR is retried, asking the seam again; POSIX reserve takes EOPNOTSUPP
  /// and EINVAL as nothing to reserve). With `partial`: the error reported after the part is done.
  int error = 0;
  /// A call with a size (see seam_call::size) does at most this much of its work and then
  /// reports `error`, or its own result when `error` is 0 or the system failed it itself: read,
  /// read_at, write and write_at move at most `*partial` bytes and return that short count, or
  /// {bytes moved, error} (an EINTR after some bytes is the short count alone, as a system gives
  /// it); reserve and set_length act on a length of at most `*partial` (a reserve that lengthens
  /// the file to n bytes and then fails with ENOSPC). Ignored for a call without a size: an error
  /// fails it before the system, except that close always closes first and then reports it (an
  /// EINTR from close is taken as closed, as Linux leaves it).
  std::optional<std::uint64_t> partial{};
  /// Not 0: this interrupt (hangup_signal, interrupt_signal or terminate_signal) is received
  /// just before the call, as one from the system would be (the first one received stays, see
  /// interrupt_received); the call then goes on as the rest of the answer says.
  int interrupt = 0;
};

/// The hook: told of each call, returns its answer. `context` is the one given to set_fault_hook.
using fault_hook = fault (*)(const seam_call& call, void* context);
/// Sets the hook (nullptr: none) with the context it is given, and starts again the process-wide
/// count, every lane's count, the interrupt received and the virtual clock, at 0 (so a test can
/// run the program many times in one process).
void set_fault_hook(fault_hook hook, void* context);
/// Puts the calling thread in `lane` (kept until it enters another) and starts its lane's count
/// again.
void enter_lane(unsigned lane);

}  // namespace qorval::os
