// fuzz_configuration.cc - the configuration reader on any bytes.
//
// Checks: the reader ends, the board name holds at most 69 characters, every excluded name at
// most 31, the slots past the fourth stay empty, and no item holds a line feed.
#include <cstdint>
#include <cstdlib>

#include "config/configuration.h"
#include "fuzz/fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const qorval::fuzzing::memory_file file(data, size);
  qorval::text_reader in = qorval::make_text_reader(file.fd, 1 + size % 97);
  qorval::configuration c;
  if (qorval::read_configuration(in, c) == qorval::read_status::failed) std::abort();
  if (c.text(qorval::bbs_name_item).size() > qorval::bbs_name_limit) std::abort();
  const qorval::exclude_list_type exclude_list = qorval::exclude_list(c);
  for (std::size_t slot = 0; slot < exclude_list.size(); ++slot) {
    if (exclude_list[slot].size() > qorval::excluded_name_limit) std::abort();
    if (slot >= qorval::configured_exclusions && !exclude_list[slot].empty()) std::abort();
  }
  for (const qorval::configuration_entry& item : c.items)
    if (item.text.find_first_of("\n\r") != std::string::npos) std::abort();
  return 0;
}
