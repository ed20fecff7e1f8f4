// cp437.h - the board's code page 437 shown in UTF-8.
//
// The board's files and the console model hold code page 437 bytes; the operator's terminal and
// the lines on standard error show them as UTF-8.
#pragma once

#include <string>

namespace qorval {

/// The UTF-8 form of one code page 437 byte: bytes below 0x80 stand for themselves.
std::string cp437_to_utf8(unsigned char byte);

}  // namespace qorval
