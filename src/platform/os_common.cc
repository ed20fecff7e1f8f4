// os_common.cc - the parts of the operating-system interface that are the same on every system:
// the test seam every implementation asks with its virtual clock, the interrupt received, and the
// processor check.
#include <algorithm>
#include <atomic>

#include "platform/os.h"
#include "platform/os_seam.h"

namespace qorval::os {

namespace {

// The first interrupt received, set once: by a signal handler, the console's control handler (a
// thread of the system's own) or the seam.
std::atomic<int> first_interrupt{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler sets it");
// Every interrupt received, the first among them.
std::atomic<unsigned> interrupts_counted{0};
static_assert(std::atomic<unsigned>::is_always_lock_free, "a signal handler counts it");

std::atomic<fault_hook> installed_hook{nullptr};
std::atomic<void*> installed_context{nullptr};
std::atomic<std::uint64_t> calls_made{0};
std::atomic<std::int64_t> virtual_clock{0};
// Which setting of the hook the threads' lane counts belong to: a count from an earlier one
// starts again at the thread's next call.
std::atomic<std::uint64_t> hook_setting{0};

struct lane_count {
  unsigned lane = 0;
  std::uint64_t setting = 0;
  std::uint64_t calls = 0;
};
thread_local lane_count this_thread;

// The calls whose work has a size that a partial answer cuts.
bool has_size(call what) {
  switch (what) {
    case call::read:
    case call::read_at:
    case call::write:
    case call::write_at:
    case call::reserve:
    case call::set_length:
      return true;
    default:
      return false;
  }
}

}  // namespace

// The compiler's check asks the processor, and whether the system saves the AVX registers.
bool processor_has_avx2() {
#if defined(__x86_64__) || defined(__i386__)
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

int interrupt_received() { return first_interrupt.load(); }

unsigned interrupt_count() { return interrupts_counted.load(); }

void set_fault_hook(fault_hook hook, void* context) {
  installed_hook.store(nullptr);
  calls_made.store(0);
  hook_setting.fetch_add(1);
  first_interrupt.store(0);
  interrupts_counted.store(0);
  virtual_clock.store(0);
  installed_context.store(context);
  installed_hook.store(hook);
}

void enter_lane(unsigned lane) { this_thread = {lane, hook_setting.load(), 0}; }

namespace seam {

bool sanitized_build() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

// A sanitizer's frames take several times the stack of a plain build's.
std::size_t stack_for_build(std::size_t asked) { return sanitized_build() ? asked * 4 : asked; }

bool hook_set() { return installed_hook.load() != nullptr; }

std::int64_t virtual_clock_ms() { return virtual_clock.load(); }

void pause_virtually(std::int64_t ms, bool through_interrupt) {
  const std::uint64_t asked = ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
  (void)enter(call::pause, no_file, {}, asked, 0);
  if (!pause_ended(through_interrupt)) virtual_clock.fetch_add(static_cast<std::int64_t>(asked));
}

void note_interrupt(int signal) noexcept {
  int none = 0;
  first_interrupt.compare_exchange_strong(none, signal);
  interrupts_counted.fetch_add(1);
}

passage enter(call what, file_handle file, std::string_view path, std::uint64_t size, std::uint64_t offset) {
  const fault_hook hook = installed_hook.load();
  if (hook == nullptr) return {0, size, 0};
  if (const std::uint64_t setting = hook_setting.load(); this_thread.setting != setting)
    this_thread = {this_thread.lane, setting, 0};
  const seam_call asked{.what = what,
                        .number = calls_made.fetch_add(1) + 1,
                        .lane = this_thread.lane,
                        .lane_number = ++this_thread.calls,
                        .file = file,
                        .path = path,
                        .size = size,
                        .offset = offset};
  const fault answer = hook(asked, installed_context.load());
  if (answer.interrupt != 0) note_interrupt(answer.interrupt);
  if (!answer.partial || !has_size(what)) return {answer.error, size, 0};
  return {0, std::min(size, *answer.partial), answer.error};
}

}  // namespace seam

}  // namespace qorval::os
