// temp_dir.h - a fresh temporary directory, removed with everything in it: for the tests and the
// fuzzers alike, so it needs nothing but the standard library.
#pragma once

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace qorval::testing {

/// A fresh directory under the system's temporary directory, named `prefix` and a random number.
struct temp_dir {
  std::string path;
  explicit temp_dir(std::string_view prefix = "qorval-test-") {
    std::random_device random;
    const std::filesystem::path parent = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::filesystem::path candidate = parent / (std::string(prefix) + std::to_string(random()));
      if (std::filesystem::create_directory(candidate)) {  // false: another one has that name
        path = candidate.string();
        return;
      }
    }
    throw std::runtime_error("no new temporary directory in " + parent.string());
  }
  ~temp_dir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  std::string operator/(std::string_view name) const { return path + "/" + std::string(name); }
};

}  // namespace qorval::testing
