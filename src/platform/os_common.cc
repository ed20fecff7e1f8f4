// os_common.cc - the parts of the operating-system interface that are the same on every system:
// the test seam every implementation asks, and the processor check.
#include <atomic>

#include "platform/os.h"

namespace qorval::os {

namespace {

std::atomic<fault_hook> installed_hook{nullptr};
std::atomic<void*> installed_context{nullptr};
std::atomic<std::uint64_t> calls_made{0};

}  // namespace

// The compiler's check asks the processor, and whether the system saves the AVX registers.
bool processor_has_avx2() {
#if defined(__x86_64__) || defined(__i386__)
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

void set_fault_hook(fault_hook hook, void* context) {
  installed_hook.store(nullptr);
  calls_made.store(0);
  installed_context.store(context);
  installed_hook.store(hook);
}

int fault_for(call what) {
  fault_hook hook = installed_hook.load();
  if (hook == nullptr) return 0;
  return hook(calls_made.fetch_add(1) + 1, what, installed_context.load());
}

}  // namespace qorval::os
