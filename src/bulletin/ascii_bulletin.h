// ascii_bulletin.h - the plain top-ten screen: code page 437 box glyphs, no escapes, every frame
// line 78 columns wide.
#pragma once

#include <string>

#include "bulletin/text.h"

namespace qorval {

/// The bulletin's bytes, with "\n" line ends (the text stream writes them as CR LF).
std::string write_ascii_bulletin(const bulletin_inputs& in);

}  // namespace qorval
