// fuzz_file.h - the fuzzers' bytes as files: a memory file, a temporary file, a temporary board.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/text_stream.h"

namespace qorval::fuzzing {

/// The bytes behind a descriptor, read from the start.
struct memory_file {
  int fd;
  memory_file(const std::uint8_t* data, std::size_t size) : fd(::memfd_create("fuzz", 0)) {
    if (fd < 0 || write_all(fd, {reinterpret_cast<const char*>(data), size}) != 0 || ::lseek(fd, 0, SEEK_SET) != 0)
      std::abort();
  }
  ~memory_file() { ::close(fd); }
};

struct temp_dir {
  std::string path;
  temp_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qorval-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
  }
  ~temp_dir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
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

}  // namespace qorval::fuzzing
