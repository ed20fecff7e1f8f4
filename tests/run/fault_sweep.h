// fault_sweep.h - the run in-process on a board while the test seam answers one call at a time,
// and the checks every answer must pass: a success with the clean run's output, or a failure
// named exactly that leaves every bulletin old or complete. Shared by the sweeps of the one-pass
// and the split scan.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "helpers.h"
#include "platform/os.h"
#include "run/run.h"

namespace qorval::testing {

/// Which call is answered, and how: the call numbered `fail_at` in `lane` (the main thread is lane
/// 0, a split scan's range k lane k + 1), or every occurrence of `kind` listed in `occurrences`
/// (counted from 1 in the order the run makes them), or every call of `kind` on `path`. `error`
/// is the answer; with `half_done` a call with a size does half its work first. The split scan's
/// threads call the hook at the same time, so what it records is guarded.
struct fault_plan {
  unsigned lane = 0;
  std::uint64_t fail_at = 0;
  int error = 0;
  bool half_done = false;
  os::call kind = os::call::open_for_reading;
  std::set<int> occurrences;
  std::string path;   // not empty: every call of `kind` with this path
  int interrupt = 0;  // delivered at the answered call, which then goes through unless `error` says otherwise
  /// Not empty: answers every call in place of the rules above, told of the plan (its calls made
  /// so far, this one among them, and the display's and standard error's handles).
  std::function<os::fault(const os::seam_call&, const fault_plan&)> answer;
  os::file_handle display_fd = os::no_file, errors_fd = os::no_file;  // set by run_with before the run
  std::mutex guard;
  std::vector<os::call> made;
  std::vector<os::file_handle> files;  // the handle of each call made, or no_file
  std::vector<std::string> paths;      // the path of each call made, or empty
  bool failed_one = false;
  os::call failed_call = os::call::open_for_reading;
  os::file_handle failed_file = os::no_file;
  unsigned failed_lane = 0;
};

/// The hook that answers as a fault_plan says; its context is the plan.
os::fault planned_fault(const os::seam_call& call, void* context);

struct outcome {
  int status = -1;
  console screen;
  run_report report;   // what goes on standard error
  int interrupt = 0;   // the interrupt received, which ends the program by its signal
  std::string shown;   // what the display wrote: the transcript, or the live frames
  std::string errors;  // the report as written on standard error
  os::file_handle display_fd = os::no_file, errors_fd = os::no_file;
};

/// One run in the board's directory, with whatever the seam holds.
outcome run_in(const example_board& b);

/// One run in the board's directory with `plan` in the seam. With a display, the run ends as the
/// program ends it: the screen is finished on the display, then the report written, both to files.
outcome run_with(const example_board& b, fault_plan& plan, display_mode shown = display_mode::none);

/// Rows 7 and 8 of the screen: where a failure is shown.
std::string message_of(const console& c);

/// How the sweep answers each call it reaches: an error, and whether half the work is done first.
struct answer {
  int error;
  bool half_done;
};

/// Answers each call of each lane in turn as `answers` say, on `b` shown on `shown`, and checks
/// that every run ends in success with the clean run's output (bulletins, screen, display and
/// report), or in a failure named exactly that keeps every bulletin old or complete.
void sweep(const example_board& b, display_mode shown, const std::vector<unsigned>& lanes,
           const std::vector<answer>& answers);

}  // namespace qorval::testing
