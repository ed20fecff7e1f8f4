// scan_helpers.h - running the scanner on bytes, and a plain line-by-line model of it.
#pragma once

#include <string>

#include "analysis/callers_log.h"

namespace qorval::testing {

struct scan_outcome {
  poster_table table;
  log_dates dates;
  scan_result result;
  operator_console oc;
};

/// Scans `log` (raw file bytes) with the reader's buffer starting at `capacity`.
scan_outcome scan_bytes(const std::string& log, const exclude_list_type& exclude_list = {},
                        std::size_t capacity = default_read_capacity, search_form form = search_form::fastest);

/// The same scan written straight from the line rules: every line read whole by read_line and
/// put through every rule in turn, with a linear lookup.
struct model_outcome {
  std::vector<poster_record> slots;
  log_dates dates;
  std::uint64_t caller_blocks = 0;
  std::uint16_t matched_exclusions = 0;
};
model_outcome scan_line_by_line(const std::string& log, const exclude_list_type& exclude_list = {});

}  // namespace qorval::testing
