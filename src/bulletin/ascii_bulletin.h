// ascii_bulletin.h - the plain top-ten screen: code page 437 box glyphs, no escapes, every frame
// line 78 columns wide.
#pragma once

#include <string>

#include "bulletin/text.h"

namespace qorval {

/// The title line, by which the bulletin check (recognise.h) knows a bulletin.
inline constexpr auto ascii_title_line = cp437("  │ │           Top Ten Message Posters From %s to %s          │ │\n");

/// The bulletin's bytes, with "\n" line ends (the text stream writes them as CR LF).
std::string write_ascii_bulletin(const bulletin_inputs& in);

}  // namespace qorval
