// os_seam.h - how an implementation of os.h (os_posix.cc, os_windows.cc, os_memory.cc) passes
// each of its calls to the system through the test seam. Only those files include it.
//
// Each call asks the seam once for each attempt, through one of the three forms below, so that
// every implementation applies a hook's answer (a failure before the system, part of the work and
// then an error, a short count, an interrupt) in the same way.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/os.h"

namespace qorval::os::seam {

/// How one attempt of a call goes on, once the seam has been asked.
struct passage {
  int fail = 0;            // not 0: the attempt fails with this at once, and the system is not called
  std::uint64_t size = 0;  // the size to hand the system: the one asked for, or less
  int after = 0;           // reported once the system has done its part, unless it failed itself
};

/// Asks the hook, when one is set, about one attempt of `what` (see seam_call for the rest) and
/// notes the interrupt it delivers. With no hook: {0, size, 0}.
passage enter(call what, file_handle file, std::string_view path, std::uint64_t size, std::uint64_t offset);

/// Notes that `signal` was received; only the first one received stays. Lock-free, so a signal
/// handler may call it.
void note_interrupt(int signal) noexcept;

/// Whether a hook is set, and so time is the virtual clock's.
bool hook_set();
/// The virtual clock, in milliseconds: 0 when the hook was last set, moved only by pause_virtually.
std::int64_t virtual_clock_ms();
/// A pause that takes no time: asks the hook, when one is set (call::pause, its size `ms`), then
/// moves the virtual clock on by `ms` unless an interrupt has been received, as a real pause ends
/// at once on one; with `through_interrupt`, unless a second one has.
void pause_virtually(std::int64_t ms, bool through_interrupt = false);
/// Whether a pause is to end: on the first interrupt, or with `through_interrupt` on the second.
inline bool pause_ended(bool through_interrupt) {
  return through_interrupt ? interrupt_count() > 1 : interrupt_received() != 0;
}
/// The longest sleep a real pause is made of: the longest an interrupt that lands just before a
/// sleep may wait to be seen.
inline constexpr std::int64_t pause_step_ms = 10;

/// pause_ms (or pause_through_interrupt) on a system: virtual while a hook is set, else `sleep(n)`
/// with n of at most pause_step_ms, the interrupt flag read before each, until `ms` have gone by
/// on clock_ms.
template <typename Sleep>
void pause_in_steps(std::int64_t ms, Sleep&& sleep, bool through_interrupt = false) {
  if (hook_set()) return pause_virtually(ms, through_interrupt);
  const std::int64_t until = clock_ms() + std::max<std::int64_t>(ms, 0);
  for (std::int64_t left = until - clock_ms(); left > 0 && !pause_ended(through_interrupt); left = until - clock_ms())
    sleep(std::min(left, pause_step_ms));
}

/// Whether this build has AddressSanitizer or ThreadSanitizer in it.
bool sanitized_build();
/// A thread's stack for this build: `asked`, or more under a sanitizer (shared by both
/// implementations of start_thread, as the seam is).
std::size_t stack_for_build(std::size_t asked);

/// One attempt of a transfer of up to `size` bytes: `move(n)` moves at most n bytes and says how
/// it went. An EINTR after part of the work is the short count a system gives then.
template <typename Move>
io_result transfer_once(call what, file_handle f, std::size_t size, std::uint64_t offset, Move&& move) {
  const passage p = enter(what, f, {}, size, offset);
  if (p.fail != 0) return {0, p.fail};
  io_result done = move(static_cast<std::size_t>(p.size));
  if (done.error == 0 && !(p.after == EINTR && done.bytes > 0)) done.error = p.after;
  return done;
}

/// transfer_once, again for as long as an attempt fails with EINTR.
template <typename Move>
io_result transfer(call what, file_handle f, std::size_t size, std::uint64_t offset, Move&& move) {
  for (;;) {
    const io_result done = transfer_once(what, f, size, offset, move);
    if (done.error != EINTR) return done;
  }
}

/// transfer_once, again for as long as an attempt fails with EINTR and no interrupt has been
/// received; once one has, the EINTR goes back to the caller, as POSIX write gives it.
template <typename Move>
io_result transfer_until_interrupted(call what, file_handle f, std::size_t size, std::uint64_t offset, Move&& move) {
  for (;;) {
    const io_result done = transfer_once(what, f, size, offset, move);
    if (done.error != EINTR || interrupt_received() != 0) return done;
  }
}

/// A call that comes back with 0 or an error code: `work(n)` makes it, with its size (a length,
/// or 0 for a call without one) cut to n. Again for as long as an attempt fails with EINTR.
template <typename Work>
int perform(call what, file_handle f, std::string_view path, std::uint64_t size, Work&& work) {
  for (;;) {
    const passage p = enter(what, f, path, size, 0);
    int error = p.fail != 0 ? p.fail : work(p.size);
    if (error == 0) error = p.after;
    if (error != EINTR) return error;
  }
}

}  // namespace qorval::os::seam
