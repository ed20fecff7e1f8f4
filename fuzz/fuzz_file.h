// fuzz_file.h - the fuzzers' bytes as files: a memory file, a temporary file, a temporary board.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "platform/os.h"
#include "platform/text_stream.h"
#include "tests/temp_dir.h"

/// Each target's entry point: one input, called by libFuzzer or by the corpus replay.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace qorval::fuzzing {

/// A temporary directory of the tests' kind, with the fuzzers' bytes written and read by name.
struct temp_dir : testing::temp_dir {
  temp_dir() : testing::temp_dir("qorval-fuzz-") {}
  void write(const std::string& name, std::string_view bytes) const {
    std::ofstream out(path + "/" + name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) std::abort();
  }
  std::string read(const std::string& name) const {
    std::ifstream in(path + "/" + name, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
  }
};

struct temp_file {
  temp_dir dir;
  std::string path;
  temp_file(const std::uint8_t* data, std::size_t size) : path(dir.path + "/file") {
    dir.write("file", {reinterpret_cast<const char*>(data), size});
  }
};

/// The bytes behind a handle, read from the start: a file in memory on Linux, a temporary file
/// elsewhere.
#if defined(__linux__)
struct memory_file {
  int fd;
  memory_file(const std::uint8_t* data, std::size_t size) : fd(::memfd_create("fuzz", 0)) {
    if (fd < 0 || write_all(fd, {reinterpret_cast<const char*>(data), size}) != 0 || ::lseek(fd, 0, SEEK_SET) != 0)
      std::abort();
  }
  ~memory_file() { ::close(fd); }
};
#else
struct memory_file {
  temp_file file;
  os::file_handle fd = os::no_file;
  memory_file(const std::uint8_t* data, std::size_t size) : file(data, size) {
    if (os::open_for_reading(file.path, fd) != 0) std::abort();
  }
  ~memory_file() { (void)os::close(fd); }
};
#endif

}  // namespace qorval::fuzzing
