// fuzz_file.h - the fuzzers' bytes as a file in memory (the in-memory form of the platform).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/os.h"
#include "platform/os_memory.h"

/// Each target's entry point: one input, called by libFuzzer or by the corpus replay.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace qorval::fuzzing {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

/// The fuzzer's bytes as the one file at `path` of an empty file system, open for reading.
struct memory_file {
  std::string path;
  os::file_handle fd = os::no_file;
  memory_file(const std::uint8_t* data, std::size_t size, std::string file_path = "/file")
      : path(std::move(file_path)) {
    os::memory::reset();
    os::memory::put_file(path, as_text(data, size));
    if (os::open_for_reading(path, fd) != 0) std::abort();
  }
  ~memory_file() { (void)os::close(fd); }
  memory_file(const memory_file&) = delete;
  memory_file& operator=(const memory_file&) = delete;
};

}  // namespace qorval::fuzzing
