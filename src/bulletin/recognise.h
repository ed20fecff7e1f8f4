// recognise.h - telling a bulletin this program wrote from any other file, so that a bulletin
// path that names the board's own data (its callers log, a colour scheme) is never written over.
//
// A file is a bulletin when its first bytes hold a whole line that is the title line of one of
// the three forms as its writer writes it: the writer's own literal, each conversion filled as the
// writer fills it, its line feed written as CR LF. The header, the footer, the board name and the
// dates may be anything, so every earlier bulletin passes; a callers log never does, whatever its
// callers call themselves, as no line the board writes begins with a form's own bytes.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace qorval {

/// How much of a file is looked at: a bulletin of this program has its title line within a few
/// lines of the start, so one whose title lies past the first 1 MiB (below a header line longer
/// than that) is not taken for one.
inline constexpr std::size_t bulletin_check_length = std::size_t{1} << 20;

enum class bulletin_form { ansi, ascii, rip };

/// The form whose title line stands in the first bulletin_check_length bytes of `content`, or
/// nothing when no such line does.
std::optional<bulletin_form> recognise_bulletin(std::string_view content);

/// What the first bulletin_check_length bytes of a file hold: the forms whose title lines stand
/// there, and whether a caller block does (a line holding "CALLER #" and, next, one holding
/// " called at ", the lines cut as the scan cuts them). A file with a caller block is a callers
/// log, whatever title lines it also holds: no bulletin of this program has one, as its table
/// gives each caller one line.
struct file_start {
  bool forms[3] = {false, false, false};  // by bulletin_form
  bool caller_block = false;

  bool holds(bulletin_form form) const { return forms[static_cast<int>(form)]; }
  /// The first form found, in the order ANSI, ASCII, RIP, or nothing.
  std::optional<bulletin_form> any_form() const;
};
file_start look_at_start(std::string_view content);

}  // namespace qorval
