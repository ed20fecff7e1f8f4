// fault_hook.h - a test's hook in the test seam of os.h, any callable, set while it lives.
#pragma once

#include <functional>
#include <utility>

#include "platform/os.h"

namespace qorval::testing {

/// Sets `answer` as the seam's hook, and takes it away (clearing the interrupt it may have
/// delivered) at the end of its life. `answer` is called on every thread that calls the system,
/// at the same time from the split scan's workers.
struct scoped_fault_hook {
  std::function<os::fault(const os::seam_call&)> answer;
  explicit scoped_fault_hook(std::function<os::fault(const os::seam_call&)> a) : answer(std::move(a)) {
    os::set_fault_hook(
        [](const os::seam_call& c, void* self) { return static_cast<scoped_fault_hook*>(self)->answer(c); }, this);
  }
  ~scoped_fault_hook() { os::set_fault_hook(nullptr, nullptr); }
  scoped_fault_hook(const scoped_fault_hook&) = delete;
  scoped_fault_hook& operator=(const scoped_fault_hook&) = delete;
};

}  // namespace qorval::testing
