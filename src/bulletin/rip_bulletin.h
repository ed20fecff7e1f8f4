// rip_bulletin.h - the RIPscrip 1.54 graphics scene of the top ten.
#pragma once

#include <string>

#include "bulletin/text.h"
#include "config/colour_scheme.h"

namespace qorval {

/// The title button, by which the bulletin check (recognise.h) knows a bulletin.
inline constexpr std::string_view rip_title_line =
    "!|1B000002007403%02X000F08%02X00000E07000000|1U1414GO1C0000<>Top Ten Message Posters From %s to %s<>\n";

/// The scene's bytes, with "\n" line ends (the text stream writes them as CR LF). `colours` holds
/// the scheme's ANSI numbers; the writer maps its own copy to palette numbers first.
std::string write_rip_bulletin(const bulletin_inputs& in, colour_table_type colours);

/// Text put into a RIPscrip text parameter: "\", "|" and "!" get a backslash before them, and
/// the ">" of a "<>" becomes "?".
std::string rip_escape(std::string_view text);

}  // namespace qorval
