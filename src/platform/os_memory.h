// os_memory.h - setting up and looking into the files of the in-memory form of os.h.
//
// os_memory.cc is a third whole implementation of os.h, beside os_posix.cc and os_windows.cc,
// whose files live in this process's memory: folders, regular files, FIFOs, hard links, locks,
// access rights, a current folder, the environment, and standard output and error as buffers.
// It keeps the POSIX form's rules (a folder is not a file, one file under two names is one
// identity, a lock held elsewhere is refused, a FIFO is not regular, bytes are stored as they are
// written) and asks the test seam before every call, as the other forms do. Only the fuzz targets
// and the in-process tests that want it link it (the library qorval_core_memory); the program
// never does. Its time is the seam's virtual clock, with a hook or without: a pause takes none.
// Everything here is process-wide and guarded by one lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os.h"

namespace qorval::os::memory {

/// Empties the file system and puts every setting back: only the root folder "/", which is the
/// current folder; every handle closed (standard output and error open and empty); no variable
/// in the environment; one processor; standard output no terminal; no fault hook, no
/// interrupt received and the virtual clock at 0 (os::set_fault_hook(nullptr, nullptr)).
void reset();

/// A new folder; its parent must exist. A path is taken from the current folder unless it
/// begins with "/", and "." and ".." work as on POSIX. Each setter aborts the process on a path
/// it cannot make, as a test's set-up that went wrong would only mislead.
void make_folder(const std::string& path);
/// Every folder along `path` that is missing, and `path` itself.
void make_folders(const std::string& path);
/// A regular file holding `bytes`: created, or its content replaced when it exists.
void put_file(const std::string& path, std::string_view bytes);
/// A FIFO. With a reader waiting, a writer may open it and what it writes is kept for
/// fifo_received; without one, opening it for writing fails with ENXIO. A reader gets `bytes`
/// and then the end of the input, as from a writer that wrote them and closed its end.
void make_fifo(const std::string& path, bool reader_waiting, std::string_view bytes = {});
/// `new_path` becomes another name of the file or FIFO at `existing` (a hard link).
void link(const std::string& existing, const std::string& new_path);
/// The name goes, as another program's unlink would: the file lives on while a handle holds it.
void remove(const std::string& path);
/// Whether the file's owner (this process) may read it and write it, and for a folder whether
/// names may be made in it; both are true for a new file or folder.
void set_access(const std::string& path, bool readable, bool writable);
/// Another program takes the file's lock and keeps it.
void hold_lock(const std::string& path);
/// Another program takes the file's lock and gives it back once os::clock_ms reads `clock_ms`:
/// from then on lock_exclusive takes it. The clock is the seam's virtual one, moved on only by
/// os::pause_ms and set back to 0 by reset and os::set_fault_hook, so set the hook first.
void hold_lock_until(const std::string& path, std::int64_t clock_ms);
void set_current_folder(const std::string& path);
/// What os::environment gives for `name` (std::nullopt: not set). The process's own
/// environment is never read.
void set_environment(const std::string& name, std::optional<std::string> value);
void set_usable_processors(unsigned count);
/// Whether standard output is a terminal (standard error never is).
void set_terminal(bool standard_output_is_terminal);
/// The signal (os::interrupt_signal, ...) arriving now, as from the system; the first one
/// received is kept. A fault hook can deliver one at a chosen call instead.
void deliver_interrupt(int signal);

/// A power cut now, and the machine started again. Each file keeps what reached the disk (see
/// os::sync_file and os::sync_folder) and, of what had not, whatever `keep` says: it is asked, in
/// a fixed order, about each name made or taken away since its folder was last synced, then for
/// each regular file about its length and about each page of 4096 bytes that differs from the
/// disk's, and the new one stays when it returns true. Every handle but standard output and
/// error is closed, and every lock of this process given back.
void power_cut(const std::function<bool()>& keep);

/// The content of the regular file at `path`, or std::nullopt when there is none.
std::optional<std::string> file_bytes(const std::string& path);
/// What the readers of the FIFO at `path` got, in order.
std::string fifo_received(const std::string& path);
/// Whether anything (a file, a folder, a FIFO) is at `path`.
bool exists(const std::string& path);
/// Every name of the file system with what is there (its kind, identity, access, bytes and what a
/// FIFO's reader got), one
/// after another in the order of their paths: two listings are equal when nothing was made,
/// taken away or changed in between.
std::string listing();
/// The names in the folder at `path` (absolute, without its trailing slash but for the root), in
/// order, so a test can tell what a run left behind.
std::vector<std::string> names_in(const std::string& path);
/// The path an open handle was opened by, made absolute; empty for standard output and error
/// and for a handle that is not open.
std::string path_of(file_handle f);
/// The handles open now, standard output and error left out.
std::size_t open_handles();
std::string standard_output_bytes();
std::string standard_error_bytes();

/// What os::end_by_signal throws in this form, since the process must go on: the test or the
/// fuzz target catches it where the program would have ended with 128 + signal.
struct ended_by_signal {
  int signal = 0;
};

}  // namespace qorval::os::memory
