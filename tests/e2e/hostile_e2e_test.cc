// End to end: the built qorval on hostile boards and under ordinary faults. Each run must end
// with a defined status, leave well-formed bulletins, and never write the files it only reads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "helpers.h"

namespace qorval {
namespace {

using testing::dos_lines;
using testing::read_file;
using testing::run_qorval;
using testing::temp_dir;
using testing::write_file;

const std::string header = ">>> This callers log was started at 00:00:01 on 12-01-26";

std::string block(const std::string& number, const std::string& name, int messages) {
  std::string out = "CALLER #" + number + "\r\n  " + name + " called at 10:00:00 on 12-02-26 using Node 1\r\n";
  for (int i = 0; i < messages; ++i) out += "     Public msg entered at 10:01\r\n";
  return out;
}

// A board whose bulletins go to A.ANS, A.ASC and A.RIP, with the built-in colour scheme.
struct board {
  temp_dir dir;
  explicit board(const std::string& log, const std::string& exclusions = "") {
    write_file(dir / "QORVAL.CFG",
               dos_lines({"Hostile Board", "CALLERS.LOG", "A.ANS", "A.ASC", "A.RIP", "NONE"}) + exclusions);
    write_file(dir / "CALLERS.LOG", log);
  }
  testing::program_result run() const { return run_qorval(dir.path, {}); }
  std::string operator/(std::string_view name) const { return dir / name; }
};

// What is wrong with a plain and a colour bulletin of the built-in scheme, or "".
std::string problems(const std::string& ascii, const std::string& ansi) {
  if (ascii.substr(0, 3) != "\x02\r\n" || ascii.back() != '\x10') return "the built-in header and footer";
  std::string_view frame(ascii);
  frame = frame.substr(3, frame.size() - 4);
  std::size_t line_number = 0;
  for (std::size_t at = 0; at < frame.size(); ++line_number) {
    std::size_t end = frame.find("\r\n", at);
    if (end == std::string_view::npos) return "a frame line without CR LF";
    std::string_view line = frame.substr(at, end - at);
    if (line_number != 3 && line.size() != 78) return "a plain line of " + std::to_string(line.size()) + " columns";
    for (char c : line)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return "a control byte in the plain bulletin";
    at = end + 2;
  }
  if (line_number < 11 || line_number > 21) return std::to_string(line_number) + " frame lines";
  for (std::size_t at = ansi.find('\x1b'); at != std::string::npos; at = ansi.find('\x1b', at + 1)) {
    std::size_t m = ansi.find('m', at);
    if (m == std::string::npos || (ansi.compare(at, 4, "\x1b[0;") != 0 && ansi.compare(at, 4, "\x1b[0m") != 0))
      return "an escape that is not ours";
    for (char c : ansi.substr(at + 2, m - at - 2))
      if (c != ';' && (c < '0' || c > '9') && c != '-') return "an escape that is not ours";
  }
  return "";
}

TEST(hostile, every_log_gives_a_complete_run_and_well_formed_bulletins) {
  std::mt19937 random(42);
  std::string random_bytes(1 << 20, '\0');
  for (char& c : random_bytes) c = static_cast<char>(random());
  std::string nothing_but_callers;
  for (int i = 0; i < 50000; ++i) nothing_but_callers += "CALLER #" + std::to_string(i) + "\r\n";
  std::string hostile_names = header + "\r\n";
  for (const std::string& name : {std::string(30, '|'), std::string(31, '!'),
                                  std::string(15, '\\') + "\x1b[2J\x1b[5m\a\x7f\x01\x1b]0;x\a" + std::string(5, '|'),
                                  std::string("Ann\0Lee", 7), std::string(40, '\x1b')})
    hostile_names += block("1", name, 3);
  struct row {
    std::string what, log;
  };
  const row rows[] = {
      {"random bytes", random_bytes},
      {"NUL bytes inside lines",
       header +
           "\r\nCALLER #\0\x31\r\n  A\0B called at 10:00:00 on 12-0\0-26 using Node 1\r\n \0 Public msg entered at \r\n"},
      {"nothing but caller lines", nothing_but_callers},
      {"names full of RIPscrip and escape bytes", hostile_names},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    board b(r.log);
    auto result = b.run();
    ASSERT_EQ(0, result.status) << result.output;
    EXPECT_EQ("", problems(read_file(b / "A.ASC"), read_file(b / "A.ANS")));
    std::string rip = read_file(b / "A.RIP");
    EXPECT_EQ(std::string::npos, rip.find('\x1b'));
  }
}

// The log's bytes outside a caller's name: the header's date, a block's date and the caller
// number. Control bytes (below 0x20, and 0x7F) come out as "?" in every bulletin and on the
// screen, every other byte as it is, in code page 437; the RIP scene escapes its own characters.
TEST(hostile, the_dates_and_the_caller_number_are_cleaned_in_every_bulletin_and_on_the_screen) {
  struct row {
    std::string what;
    std::string start, end, number;      // as the log holds them: 8 bytes each date, unless cut by the line's end
    std::string plain_start, plain_end;  // in the plain and colour bulletins
    std::string rip_start, rip_end;      // in the RIP scene
    std::string shown_number;            // on row 13 of the transcript, in UTF-8
  };
  const row rows[] = {
      {"escape sequences", "\x1b[2J\x1b[5", "\x1b]0;x\a\x1b\\", "\x1b[2J 7", "?[2J?[5", "?]0;x??\\", "?[2J?[5",
       "?]0;x??\\\\", "?[2J7"},
      {"the scene's own characters", "1|2!3\\4|", "<>|!\\<>x", "|!\\<>", "1|2!3\\4|", "<>|!\\<>x", "1\\|2\\!3\\\\4\\|",
       "<?\\|\\!\\\\<?x", "|!\\<>"},
      {"the edges of the control bytes", std::string("\x1f\x20\x7e\x7f\x80\xff\0A", 8), "\x01\x08\t\v\f\x0e\x1b\x1f",
       "\x1f\x7e\x7f\x80\xff", "? ~?\x80\xff?A", "????????", "? ~?\x80\xff?A", "????????", "?~?\xC3\x87\xC2\xA0"},
      {"code page 437 letters and lines", "\xB3\xC4\xDA\xE1\x9B\x80\x81\x82", "\xFE\xB0\xDB\xFF\xB3\xC4\xDA\xE1",
       "\xB3\xFE", "\xB3\xC4\xDA\xE1\x9B\x80\x81\x82", "\xFE\xB0\xDB\xFF\xB3\xC4\xDA\xE1",
       "\xB3\xC4\xDA\xE1\x9B\x80\x81\x82", "\xFE\xB0\xDB\xFF\xB3\xC4\xDA\xE1", "\xE2\x94\x82\xE2\x96\xA0"},
      {"dates cut short by the line's end", "1\x1b", "2\x7f", "3", "1?", "2?", "1?", "2?", "3"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    // A date of 8 bytes has " using Node " after it, as the board writes it; a shorter one ends the line.
    const std::string second_line = r.end.size() == 8 ? "  Ann Lee called at 10:00:00 on " + r.end + " using Node 1"
                                                      : "  Ann Lee using Node 1 called at 10:00:00 on " + r.end;
    board b(">>> This callers log was started at 00:00:03 on " + r.start + "\r\nCALLER #" + r.number + "\r\n" +
            second_line + "\r\n     Public msg entered at 10:01\r\n");
    const auto result = b.run();
    ASSERT_EQ(0, result.status) << result.output;
    const std::string ascii = read_file(b / "A.ASC"), ansi = read_file(b / "A.ANS"), rip = read_file(b / "A.RIP");
    const std::string title = "Top Ten Message Posters From " + r.plain_start + " to " + r.plain_end + "          ";
    EXPECT_NE(std::string::npos, ascii.find(title + "\xB3 \xB3\r\n")) << ascii;
    EXPECT_NE(std::string::npos, ansi.find(title + "\x1b[0;")) << ansi;
    EXPECT_EQ("", problems(ascii, ansi));
    EXPECT_NE(std::string::npos,
              rip.find("<>Top Ten Message Posters From " + r.rip_start + " to " + r.rip_end + "<>\r\n"))
        << rip;
    EXPECT_EQ(std::string::npos, rip.find('\x1b'));
    EXPECT_TRUE(result.output.ends_with("\n    Processing Caller #" + r.shown_number + "\n")) << result.output;
  }
}

TEST(hostile, a_hundred_thousand_callers_are_all_counted) {
  std::string log = header + "\r\n";
  for (int i = 0; i < 100000; ++i)
    log += block(std::to_string(i), "Caller " + std::to_string(i), i % 1000 == 999 ? 2 : 1);
  board b(log);
  auto result = b.run();
  ASSERT_EQ(0, result.status);
  std::string ascii = read_file(b / "A.ASC");
  // The ten rows are ten of the hundred callers with a total of 2.
  std::size_t rows_of_two = 0;
  for (std::size_t at = ascii.find("         2 \xB3 \xB3"); at != std::string::npos;
       at = ascii.find("         2 \xB3 \xB3", at + 1))
    ++rows_of_two;
  EXPECT_EQ(10u, rows_of_two);
  EXPECT_EQ("", problems(ascii, read_file(b / "A.ANS")));
}

TEST(hostile, a_line_of_100_mib_costs_memory_bounded_by_its_length) {
  std::string log = header + "\r\n" + block("1", "Ann", 1);
  log += std::string(100 << 20, 'x') + " Public msg entered at \r\n";
  log += block("2", "Bob", 0);
  board b(log);
  auto result = b.run();
  ASSERT_EQ(0, result.status);
  EXPECT_NE(std::string::npos, read_file(b / "A.ASC").find("Ann"));
  EXPECT_LT(result.peak_memory_kib, 400 * 1024) << "KiB";  // at most about three times the line
}

TEST(hostile, a_configuration_and_a_colour_scheme_of_random_bytes_end_in_a_defined_status) {
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    temp_dir dir;
    std::string bytes(1 + random() % 3000, '\0');
    for (char& c : bytes) c = static_cast<char>(random() % 3 == 0 ? '\n' : random());
    write_file(dir / "QORVAL.CFG", bytes);
    auto result = run_qorval(dir.path, {});
    EXPECT_TRUE(result.status == 0 || result.status == 1) << result.status;

    board b(header + "\r\n" + block("1", "Ann", 2));
    write_file(b / "QORVAL.CFG", dos_lines({"Board", "CALLERS.LOG", "A.ANS", "A.ASC", "A.RIP", "SCHEME"}));
    write_file(b / "SCHEME", bytes);
    EXPECT_EQ(0, b.run().status);
  }
}

TEST(faults, a_log_appended_to_while_it_is_read_counts_at_least_what_was_there) {
  std::string log = header + "\r\n";
  for (int i = 0; i < 200000; ++i) log += block(std::to_string(i), "Ann", 1);
  board b(log);
  std::atomic<bool> done{false};
  std::thread board_program([&] {
    std::ofstream appended(b / "CALLERS.LOG", std::ios::binary | std::ios::app);
    const std::string more = block("more", "Ann", 1);
    // As much again at the most: a board appends calls, it does not outrun a slow reader (an
    // emulator, a sanitizer) for ever.
    for (int i = 0; !done && i < 200000; ++i)
      appended.write(more.data(), static_cast<std::streamsize>(more.size())).flush();
  });
  auto result = b.run();
  done = true;
  board_program.join();
  ASSERT_EQ(0, result.status);
  std::string ascii = read_file(b / "A.ASC");
  std::size_t row = ascii.find("Ann");
  ASSERT_NE(std::string::npos, row);
  std::size_t line = ascii.rfind('\n', row) + 1;
  unsigned long total = std::stoul(ascii.substr(line + 64, 10));  // the total's digits, columns 65 to 74
  EXPECT_GE(total, 200000u);
}

TEST(faults, the_files_that_are_only_read_are_never_written) {
  board b(header + "\r\n" + block("1", "Ann", 2));
  write_file(b / "QORVAL.CFG", dos_lines({"Board", "CALLERS.LOG", "A.ANS", "A.ASC", "A.RIP", "SCHEME"}));
  write_file(b / "SCHEME", "44\r\n1\r\n37\r\n");
  auto stamp = [&b](const char* name) {
    auto modified = std::filesystem::last_write_time(b / name).time_since_epoch();
    return std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(modified).count()) + ":" +
           read_file(b / name);
  };
  const char* inputs[] = {"QORVAL.CFG", "CALLERS.LOG", "SCHEME"};
  std::vector<std::string> before;
  for (const char* name : inputs) before.push_back(stamp(name));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(0, b.run().status);
  // A bulletin path naming the colour scheme fails, and leaves the scheme as it was.
  write_file(b / "OTHER.CFG", dos_lines({"Board", "CALLERS.LOG", "SCHEME", "NONE", "NONE", "SCHEME"}));
  EXPECT_EQ(1, run_qorval(b.dir.path, {"OTHER.CFG"}).status);
  for (std::size_t i = 0; i < std::size(inputs); ++i) EXPECT_EQ(before[i], stamp(inputs[i])) << inputs[i];
}

}  // namespace
}  // namespace qorval
