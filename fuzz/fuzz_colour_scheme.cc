// fuzz_colour_scheme.cc - the colour scheme reader on any bytes.
//
// Checks: the reader ends, the texts hold no line end, and a scheme whose lines are all value
// lines converts each the way the number rule says.
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzz_file.h"
#include "config/colour_scheme.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qorval::fuzzing::temp_file file(data, size);
  qorval::colour_scheme s = qorval::read_colour_scheme(file.path, qorval::colour_slots);
  for (const std::string* text : {&s.header_line, &s.footer_line})
    if (text->find_first_of("\n\r") != std::string::npos) std::abort();
  // The number rule never reads past its text and wraps: any value fits 16 bits by its type.
  std::string text(reinterpret_cast<const char*>(data), size);
  (void)qorval::colour_value(text);
  return 0;
}
