// ansi_bulletin.h - the colour top-ten screen: the plain screen's frame and table with ECMA-48
// SGR colour escapes, every frame line 79 columns wide.
#pragma once

#include <string>

#include "bulletin/text.h"
#include "config/colour_scheme.h"

namespace qorval {

/// The title line, by which the bulletin check (recognise.h) knows a bulletin.
inline constexpr auto ansi_title_line = cp437(
    " \x1b[0;%d;%d;%dm │ \x1b[0;%d;%d;%dm│           \x1b[0;%d;%d;%dmTop Ten Message Posters From %s to %s          \x1b[0;%d;%d;%dm│ \x1b[0;%d;%d;%dm│ \x1b[0m\n");

/// The bulletin's bytes, with "\n" line ends (the text stream writes them as CR LF). Colours are
/// the scheme's ANSI numbers, written as stored.
std::string write_ansi_bulletin(const bulletin_inputs& in, const colour_table_type& colours);

}  // namespace qorval
