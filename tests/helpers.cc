// helpers.cc - what the tests share.
#include "helpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qorval::testing {

// Builds the boards the tests run on and compares what comes back byte for byte. Paths stay UTF-8
// strings and go through char8_t where a file is opened, so that a name outside ASCII means the
// same on Windows. Files are opened in binary mode, which keeps CR LF as written. The board
// constructors fill their own temp_dir through write_file, and same_bytes words its failures with
// first_difference.
std::filesystem::path utf8_path(const std::string& path) { return std::u8string(path.begin(), path.end()); }

std::vector<std::string> split_lines(const std::string& text, std::string_view end) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t next = text.find(end, at);
    if (next == std::string::npos) next = text.size();
    lines.push_back(text.substr(at, next - at));
    // An unended last line puts `at` past the size, which ends the loop: "a\r\nb" gives "a" and
    // "b", and "a\r\n" gives just "a". `end` must not be empty, or `at` would stand still.
    at = next + end.size();
  }
  return lines;
}

std::string with_folder(std::string line, const std::string& folder) {
  if (std::size_t at = line.find("{dir}"); at != std::string::npos) line.replace(at, 5, folder);
  return line;
}

void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(utf8_path(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream failed as well, so this one test covers both the open and the
  // write.
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
  std::ifstream in(utf8_path(path), std::ios::binary);
  std::ostringstream all;
  // A file that cannot be opened gives an empty string, not an error; file_exists tells a missing
  // file from an empty one.
  all << in.rdbuf();
  return all.str();
}

std::string example_file(std::string_view name) {
  return read_file(std::string(QORVAL_SOURCE_DIR) + "/examples/" + std::string(name));
}

std::string golden_bulletin(std::string_view name) {
  return read_file(std::string(QORVAL_TEST_DATA) + "/example-" + std::string(name));
}

example_board::example_board() {
  for (const char* name : example_inputs) write_file(dir / name, example_file(name));
  age_bulletins();
}

void example_board::age_bulletins() const {
  for (const char* name : example_bulletins) write_file(dir / name, yesterdays_text);
}

std::string linux_device(std::string_view path) { return std::filesystem::absolute(path).string(); }

bool file_exists(const std::string& path) { return std::filesystem::exists(utf8_path(path)); }

std::string dos_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

std::string crlf(std::string_view text) {
  std::string out;
  for (char c : text) {
    // A CR already there is not looked for: "\r\n" would become "\r\r\n".
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

const std::string small_log = dos_lines({
    ">>> This callers log was started at 00:00:01 on 12-01-26",
    "CALLER # 1",
    "  Ann Lee called at 10:00:00 on 12-02-26 using Node 1",
    "     Public msg entered at 10:01",
});

small_board::small_board(const std::vector<std::string>& config, const std::string& log, std::string_view config_name) {
  write_file(dir / config_name, dos_lines(config));
  write_file(dir / "CALLERS.LOG", log);
}

std::string first_difference(std::string_view expected, std::string_view actual) {
  std::size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  // When one string is the start of the other, `at` is the shorter one's size and counts as the
  // difference.
  if (at == expected.size() && at == actual.size()) return "identical";
  auto window = [at](std::string_view s) {
    std::string out;
    char hex[4];
    // Starts at 0 when fewer than 8 bytes come before, as the unsigned subtraction would wrap.
    // With `at` 20 it shows offsets 12 to 35.
    for (std::size_t i = at > 8 ? at - 8 : 0; i < s.size() && i < at + 16; ++i) {
      // Two digits, a space and the terminator fill `hex`; without the cast a byte above 7F could
      // be sign-extended and print as FFFFFFxx.
      std::snprintf(hex, sizeof hex, "%02X ", static_cast<unsigned char>(s[i]));
      out += hex;
    }
    return out;
  };
  return "first difference at offset " + std::to_string(at) + " (sizes " + std::to_string(expected.size()) + " and " +
         std::to_string(actual.size()) + ")\n expected: " + window(expected) + "\n   actual: " + window(actual);
}

::testing::AssertionResult same_bytes(std::string_view expected, std::string_view actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << first_difference(expected, actual);
}

std::string trimmed_row(const console& c, int row) {
  std::string text = row_text(c, row);
  // On a blank row the search gives npos, and npos + 1 wraps to 0, so the result is empty.
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

}  // namespace qorval::testing
