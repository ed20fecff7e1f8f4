// fuzz_colour_scheme.cc - the colour scheme reader on any bytes.
//
// Checks: the reader ends, the texts hold no line end, a scheme whose lines are all value lines
// converts each the way the number rule says, and what the reader notes for the operator's
// warnings stays within the file: lines in order, no more values than slots.
#include <cstdint>
#include <cstdlib>

#include "config/colour_scheme.h"
#include "fuzz/expected.h"
#include "fuzz/fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const qorval::fuzzing::memory_file file(data, size);
  const auto [s, notes, failure] = qorval::read_colour_scheme(file.path, qorval::colour_slots);
  if (notes.values_read > qorval::colour_slots || notes.non_numbers.size() > qorval::listed_non_numbers) std::abort();
  std::size_t previous = 0;
  for (const auto& noted : notes.non_numbers) {
    if (noted.line <= previous || noted.line > notes.lines_read || qorval::holds_number(noted.text)) std::abort();
    previous = noted.line;
  }
  // A file the reader refuses (UTF-16 text, a machine failure) is read no further: its notes stop
  // where it stopped.
  if (!failure.failed && notes.ended_before_values != (notes.values_read < qorval::colour_slots)) std::abort();
  for (const std::string* text : {&s.header_line, &s.footer_line})
    if (text->find_first_of("\n\r") != std::string::npos) std::abort();
  // Each value line converted on its own, by the number rule written out apart from the reader;
  // the slots no line reached stay 0.
  if (!failure.failed) {
    const std::vector<std::int16_t> values = qorval::expected::colour_values(qorval::fuzzing::as_text(data, size));
    if (values.size() != notes.values_read) std::abort();
    for (std::size_t slot = 0; slot < qorval::colour_slots; ++slot)
      if (s.colour_table[slot] != (slot < values.size() ? values[slot] : 0)) std::abort();
  }
  // The number rule never reads past its text and wraps: any value fits 16 bits by its type.
  std::string text(reinterpret_cast<const char*>(data), size);
  if (qorval::colour_value(text) != qorval::expected::colour_number(text)) std::abort();
  return 0;
}
