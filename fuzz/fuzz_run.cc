// fuzz_run.cc - a whole run on a board made of the fuzzer's bytes.
//
// The input is split at the first two "\x00\x00" pairs into the colour scheme, the callers log,
// and the configuration's board name and excluded-name lines; the paths are fixed, in a
// temporary directory. Checks: the run ends with status 0, and every bulletin is well formed.
// Between its header and footer, the plain one holds 11 to 21 frame lines of 78 columns (the
// title line shorter when a date is) and no control byte; the colour one's frame lines, their
// own colour escapes taken out, are the plain ones with a space added; the RIP one holds only
// lines beginning "!|", in which caller text never opens a command.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_file.h"
#include "config/colour_scheme.h"
#include "run/run.h"

namespace {

void require(bool condition, const char* what = "a bulletin is well formed") {
  if (condition) return;
  std::fprintf(stderr, "broken: %s\n", what);
  std::abort();
}

std::string_view take_part(std::string_view& rest) {
  std::size_t cut = rest.find(std::string_view("\0\0", 2));
  std::string_view part = rest.substr(0, cut);
  rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 2);
  return part;
}

// The frame between the header and footer texts, as lines without their CR LF.
std::vector<std::string_view> frame_lines(std::string_view file, const qorval::colour_scheme& scheme,
                                          std::string_view closing = {}) {
  if (scheme.header_line != "NONE") {
    std::string header = scheme.header_line + "\r\n";
    require(file.substr(0, header.size()) == header, "the header comes first");
    file.remove_prefix(header.size());
  }
  if (scheme.footer_line != "NONE") {
    std::string footer = scheme.footer_line + std::string(closing.empty() ? "" : "\r\n") + std::string(closing);
    require(file.size() >= footer.size() && file.substr(file.size() - footer.size()) == footer, "the footer comes last");
    file.remove_suffix(footer.size());
  }
  std::vector<std::string_view> lines;
  while (!file.empty()) {
    std::size_t end = file.find("\r\n");
    require(end != std::string_view::npos, "frame lines end in CR LF");
    lines.push_back(file.substr(0, end));
    file.remove_prefix(end + 2);
  }
  return lines;
}

std::string without_escapes(std::string_view line) {
  std::string out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\x1b') {
      out += line[i];
      continue;
    }
    std::size_t m = line.find('m', i);
    require(m != std::string_view::npos && line.substr(i, 2) == "\x1b[");
    for (char c : line.substr(i + 2, m - i - 2)) require(c == ';' || c == '-' || (c >= '0' && c <= '9'));
    i = m;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::string_view scheme_bytes = take_part(rest);
  std::string_view log = take_part(rest);
  qorval::fuzzing::temp_dir dir;
  dir.write("SCHEME.CLR", scheme_bytes);
  dir.write("CALLERS.LOG", log);
  // A Ctrl-Z would end the configuration before its paths.
  std::string operator_lines(rest);
  std::replace(operator_lines.begin(), operator_lines.end(), qorval::ctrl_z, '?');
  std::size_t first_line_end = operator_lines.find('\n');
  std::string board = operator_lines.substr(0, first_line_end);
  std::string excluded = first_line_end == std::string::npos ? "" : operator_lines.substr(first_line_end + 1);
  dir.write("QORVAL.CFG", board + "\n" + dir.path + "/CALLERS.LOG\n" + dir.path + "/A.ANS\n" + dir.path + "/A.ASC\n" +
                              dir.path + "/A.RIP\n" + dir.path + "/SCHEME.CLR\n" + excluded);
  qorval::operator_console oc;
  require(qorval::run({dir.path + "/QORVAL.CFG"}, oc) == 0, "the run succeeds");

  const qorval::colour_scheme scheme = qorval::read_colour_scheme(dir.path + "/SCHEME.CLR", qorval::colour_slots).scheme;
  const std::string ascii_file = dir.read("A.ASC"), ansi_file = dir.read("A.ANS"), rip_file = dir.read("A.RIP");
  const auto ascii = frame_lines(ascii_file, scheme);
  require(ascii.size() >= 11 && ascii.size() <= 21, "11 to 21 plain frame lines");
  for (std::size_t i = 0; i < ascii.size(); ++i) {
    if (i != 3) require(ascii[i].size() == 78, "78 columns");
    if (i == 2) continue;  // the board name is the operator's own, written as it stands
    for (char c : ascii[i]) require(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F, "no control byte in the plain frame");
  }
  const auto ansi = frame_lines(ansi_file, scheme);
  require(ansi.size() == ascii.size(), "as many colour lines as plain ones");
  const bool board_has_escapes = board.find('\x1b') != std::string::npos;
  for (std::size_t i = 0; i < ansi.size(); ++i)
    if (i != 2 || !board_has_escapes) require(without_escapes(ansi[i]) == std::string(ascii[i]) + " ", "the colour line is the plain one coloured");
  const auto rip = frame_lines(rip_file, scheme, "!|1K|*|#|#|#");
  require(rip.size() == 12 + (ascii.size() - 11), "one RIP line a row");
  for (std::string_view line : rip) {
    require(line.substr(0, 2) == "!|", "RIP lines begin with !|");
    if (line.substr(0, 4) != "!|1B") continue;
    // Every label of a button line: a "|" or "!" inside it is escaped by a backslash.
    for (std::size_t open = line.find("<>"); open != std::string_view::npos;) {
      std::size_t close = line.find("<>", open + 2);
      if (close == std::string_view::npos) break;
      std::string_view label = line.substr(open + 2, close - open - 2);
      for (std::size_t i = 0; i < label.size(); ++i) {
        if (label[i] == '\\') ++i;
        else require(label[i] != '|' && label[i] != '!', "RIP labels are escaped");
      }
      open = line.find("<>", close + 2);
    }
  }
  return 0;
}
