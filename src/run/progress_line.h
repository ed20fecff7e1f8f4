// progress_line.h - row 13 of the console while the callers log is scanned: "Processing Caller"
// and the number of the caller block the scan has reached, drawn from what the scan reports.
#pragma once

#include <string>
#include <string_view>

#include "analysis/scanner.h"
#include "screen/console.h"

namespace qorval {

inline constexpr int progress_row = 13;
inline constexpr int caller_number_column = 23;
inline constexpr std::string_view progress_label = "    Processing Caller ";

/// What row 13 shows, so that each report draws only what changed.
struct progress_line {
  bool label_shown = false;
  bool number_shown = false;
  std::string number;
};

/// Brings row 13 up to date with `at`: the label (the row cleared first) once the header line has
/// been read, then "#" and the caller number at column 23, the rest of the row cleared. A number
/// shown that `at` no longer has (a split scan's worker passed a block past the log's end) is
/// cleared with the label drawn again.
void show_scan_position(console& screen, progress_line& line, const scan_position& at);

}  // namespace qorval
