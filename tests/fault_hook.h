// fault_hook.h - a test's hook in the test seam of os.h, any callable, set while it lives.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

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

/// One call to fail: the `occurrence`-th call of `kind` (0: every one), with `error`, after doing
/// `partial` of its work when that is given (see os::fault).
struct planned_failure {
  os::call kind;
  int occurrence;
  int error;
  std::optional<std::uint64_t> partial{};
};

/// Fails the planned calls while it lives; each kind's calls are counted from 1, for runs whose
/// calls are all made on one thread (the count is not guarded).
struct failing_calls {
  std::vector<planned_failure> plan;
  int seen[os::call_kinds] = {};
  scoped_fault_hook hook{[this](const os::seam_call& c) {
    const int n = ++seen[static_cast<int>(c.what)];
    for (const planned_failure& p : plan)
      if (p.kind == c.what && (p.occurrence == 0 || p.occurrence == n))
        return os::fault{.error = p.error, .partial = p.partial};
    return os::fault{};
  }};
  explicit failing_calls(std::vector<planned_failure> planned) : plan(std::move(planned)) {}
};

}  // namespace qorval::testing
