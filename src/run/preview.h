// preview.h - what a run would write, seen without writing it: a check's rows on standard
// output, and a bulletin shown on the operator's terminal.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "analysis/poster_table.h"
#include "run/diagnostics.h"

namespace qorval {

/// The line above a check's rows, its line feed included: the bulletins' own headings.
inline constexpr std::string_view check_rows_heading = "Rank\tUser Name\tPrivate\tPublic\tNet-Mail\tTotal\n";

/// A check's rows as standard output gets them: the heading, then a line for each row with its
/// rank from 1, the name (its control bytes as "?", as the bulletins write them, in UTF-8) and
/// the private, public, net-mail and total counts, split by tabs, each line ending in "\n".
std::string check_rows_text(const std::vector<poster_record>& rows);

/// Writes the rows of a check that ended well to standard output, after the screen; a check
/// that failed or was interrupted writes none. Returns 0, or the error of a write that failed,
/// also noted in `check` for standard error. A reader that has gone (EPIPE) is no failure: it
/// chose to read no further, as `head` does, and whether the rows came before it went is chance.
int write_check_rows(check_summary& check);

/// The file at `path` shown on standard output as show.h makes it, read and written a block at a
/// time, so a FIFO or a file of any size takes no more memory. Colours pass only to a terminal
/// the console would be drawn on live, and not under NO_COLOR. Returns the exit status: 0, or 1
/// with a line on standard error when the file cannot be opened or read or standard output cannot
/// be written. An interrupt ends the program by its signal, the terminal's colours set back.
int show_file(const std::string& path);

}  // namespace qorval
