// helpers.h - what the tests share: temporary boards, files as bytes, running the built binary.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/console.h"

namespace qorval::testing {

/// A fresh directory under the system's temporary directory, removed with everything in it.
struct temp_dir {
  std::string path;
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  std::string operator/(std::string_view name) const { return path + "/" + std::string(name); }
};

void write_file(const std::string& path, std::string_view bytes);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);

/// Lines joined with CR LF after each, as a DOS text file holds them.
std::string dos_lines(const std::vector<std::string>& lines);
/// Turns each "\n" into CR LF, as a text stream writes it.
std::string crlf(std::string_view text);

struct program_result {
  int status = -1;
  std::string output;  // standard output and standard error
};
/// Runs the built qorval in `dir` with `arguments`, standard output a pipe.
program_result run_qorval(const std::string& dir, const std::vector<std::string>& arguments);

/// A readable report of where two byte strings first differ, with a hex window around it.
std::string first_difference(std::string_view expected, std::string_view actual);
/// Compares two byte strings, showing a hex window around the first difference when they differ:
///   EXPECT_TRUE(same_bytes(expected, actual));
::testing::AssertionResult same_bytes(std::string_view expected, std::string_view actual);

/// The text of a console row, trailing spaces trimmed.
std::string trimmed_row(const console& c, int row);

}  // namespace qorval::testing
