// helpers.h - what the tests share: temporary boards, files as bytes, running the built binary.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "screen/console.h"
#include "temp_dir.h"

namespace qorval::testing {

/// The example board in examples/ and the bulletins it gives, kept in tests/data as example-*.
inline constexpr const char* const example_inputs[] = {"QORVAL.CFG", "QORVAL.CLR", "CALLERS.LOG"};
inline constexpr const char* const example_bulletins[] = {"TOPTEN.ANS", "TOPTEN.ASC", "TOPTEN.RIP"};
/// What a bulletin holds before a run, to tell a kept bulletin from a replaced one: each form's
/// title line with yesterday's dates, by which a run knows the file at any of the three paths
/// for that path's own form of bulletin, which it may replace.
inline const std::string yesterdays_text =
    "  \xb3 \xb3           Top Ten Message Posters From 12-01-26 to 12-20-26          \xb3 \xb3\r\n"
    " \x1b[0;1;36;44m \xb3 \x1b[0;1;37;44m\xb3           \x1b[0;1;37;44mTop Ten Message Posters From 12-01-26 to "
    "12-20-26          \x1b[0;0;30;44m\xb3 \x1b[0;0;30;44m\xb3 \x1b[0m\r\n"
    "!|1B0000020074030F000F080100000E07000000|1U1414GO1C0000<>Top Ten Message Posters From 12-01-26 to "
    "12-20-26<>\r\n";
/// The bytes of one of example_inputs, and of the bulletin `name` the example board gives.
std::string example_file(std::string_view name);
std::string golden_bulletin(std::string_view name);

/// The example board in a fresh directory, each bulletin holding yesterday's text.
struct example_board {
  temp_dir dir;
  example_board();
  std::string operator/(std::string_view name) const { return dir / name; }
  /// Puts yesterday's text back in every bulletin.
  void age_bulletins() const;
};

/// A path as QORVAL holds it, in UTF-8, for the standard library (which takes a narrow path in
/// the ANSI code page on Windows).
std::filesystem::path utf8_path(const std::string& path);

/// Paths in UTF-8, as QORVAL takes them.
void write_file(const std::string& path, std::string_view bytes);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);

/// Lines joined with CR LF after each, as a DOS text file holds them.
std::string dos_lines(const std::vector<std::string>& lines);
/// Turns each "\n" into CR LF, as a text stream writes it.
std::string crlf(std::string_view text);
/// The lines of `text`, each without the `end` that ends it; a last line without one is kept.
std::vector<std::string> split_lines(const std::string& text, std::string_view end);
/// `line` with its "{dir}" (if any) made `folder`.
std::string with_folder(std::string line, const std::string& folder);

/// A callers log of one caller, Ann Lee, with one public message.
extern const std::string small_log;

/// A board of a configuration's lines and a callers log in a fresh directory.
struct small_board {
  temp_dir dir;
  explicit small_board(const std::vector<std::string>& config, const std::string& log = small_log,
                       std::string_view config_name = "QORVAL.CFG");
  std::string operator/(std::string_view name) const { return dir / name; }
};

struct program_result {
  int status = -1;
  std::string output;        // the standard output; run_qorval sends standard error there too
  long peak_memory_kib = 0;  // the most memory the program (or, on POSIX, any earlier one) held
};
/// Runs `binary` in `dir` with `arguments` (UTF-8), standard output a pipe.
program_result run_program(const std::string& binary, const std::string& dir,
                           const std::vector<std::string>& arguments);
/// run_program with the built qorval.
inline program_result run_qorval(const std::string& dir, const std::vector<std::string>& arguments) {
  return run_program(QORVAL_BINARY, dir, arguments);
}

/// Another program holding a file open, as a board showing a bulletin or an editor saving it
/// would: for reading (POSIX: a shared lock; Windows: read access, letting everyone share) or for
/// writing (POSIX: an exclusive lock; Windows: write access, letting others read and write).
enum class hold_mode { reading, writing };
struct file_holder {
  std::intptr_t handle = -1;
  file_holder(const std::string& path, hold_mode mode);
  ~file_holder();
  file_holder(const file_holder&) = delete;
  file_holder& operator=(const file_holder&) = delete;
  bool held() const { return handle != -1; }
};

/// Sets the variable `name` of this process's environment to `value` (UTF-8), or unsets it.
void set_environment(const char* name, const std::optional<std::string>& value);

/// While it lives, this process (POSIX: this thread) may run on only the first `count` of the
/// processors it could run on before; `limited` says whether that could be done.
struct processors_limited {
  bool limited = false;
  explicit processors_limited(unsigned count);
  ~processors_limited();
  processors_limited(const processors_limited&) = delete;
  processors_limited& operator=(const processors_limited&) = delete;

 private:
  std::uint64_t before_ = 0;       // Windows: the affinity mask before
  std::vector<int> before_set_{};  // POSIX: the processors before
};

/// Whether the Linux files that give real faults (/proc/self/mem, each process's own) can be opened:
/// always on Linux; on Windows only under wine, which shows the Linux root as a drive.
bool linux_devices_reachable();
/// Such a device's path as another program started in another directory must be given it: the
/// path itself on Linux, the path on wine's drive for the Linux root on Windows.
std::string linux_device(std::string_view path);
/// POSIX: why strace cannot trace the built program here, if it cannot.
std::optional<std::string> strace_unusable();
/// POSIX: runs a shell command; the result's output is its standard output.
program_result run_shell(const std::string& command);
struct split_result {
  int status = -1;
  std::string out;  // standard output alone
  std::string err;  // standard error alone
};
/// POSIX: runs the built qorval in `dir` through the shell with its standard error kept apart;
/// `redirect` is shell text put after the arguments, as ">>OUT", and `prefix` shell text
/// put before the program, as a command that runs it ("prlimit --nofile=7").
split_result run_qorval_split(const std::string& dir, const std::vector<std::string>& arguments,
                              const std::string& redirect = "", const std::string& prefix = "");

/// A readable report of where two byte strings first differ, with a hex window around it.
std::string first_difference(std::string_view expected, std::string_view actual);
/// Compares two byte strings, showing a hex window around the first difference when they differ:
///   EXPECT_TRUE(same_bytes(expected, actual));
::testing::AssertionResult same_bytes(std::string_view expected, std::string_view actual);

/// The text of a console row, trailing spaces trimmed.
std::string trimmed_row(const console& c, int row);

}  // namespace qorval::testing
