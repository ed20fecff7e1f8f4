// fuzz_run.cc - the whole program on a board in memory made of the fuzzer's bytes, with the
// faults those bytes choose.
//
// The input is split at the first three "\x00\x00" pairs into the colour scheme, the callers log,
// the configuration's board name and excluded-name lines, and the plan (see read_plan): what
// each file of the board is (an earlier bulletin, a FIFO, a folder, a file held locked, ...) and
// which calls to the system fail (the n-th of a kind, with an error, having done part of its work
// first when the plan says so) or bring an interrupt. The board is made in
// the in-memory files and the program runs on it in-process (run_program, standard output and
// error kept as buffers). Checked after every input: the configuration, log and scheme are as
// they were; no file is left open; the status, the message on the console and the lines on
// standard error fit what failed (or the run succeeded where tests/failure_rules.h says the
// failure is one it may go on after); every bulletin holds its old text or its new text whole,
// none is touched before the replacing step and each is replaced when another fails; nothing but
// the bulletins and a journal the run tells of appears in the board's folder; a FIFO bulletin's
// reader got a prefix of the new text; the new texts are well formed, and the plain one's rows are
// the log's ten busiest posters as a counter of the fuzzer's own reads the log, the colour one's
// colours those of the scheme. Some inputs start the program with arguments after the path, or
// spell the bulletins' paths oddly; some run a check first, on a board of its own, which must
// change no file and end with the status of the run that follows when no fault fired in either.
// The checks judge by what the run told and the files it left, never by the order of its calls. The new texts are those
// of the same board run without faults. A broken check prints the board, the faults and the outcome and aborts, so
// libFuzzer keeps the input; replaying it (the fuzz target, or its replay build, given the file) fails the same way, as
// the calls are counted in one thread. QORVAL_FUZZ_SHOW=1 prints every input so; QORVAL_FUZZ_STATS=1 prints at exit how
// many inputs ran, failed, were interrupted and reached the replacing step.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bulletin/recognise.h"
#include "config/colour_scheme.h"
#include "fuzz/expected.h"
#include "fuzz/fuzz_file.h"
#include "platform/os_memory.h"
#include "platform/text_stream.h"
#include "run/run.h"
#include "tests/failure_rules.h"

namespace {

using namespace qorval;
namespace memory = os::memory;

constexpr std::size_t bulletin_count = 3;
constexpr std::array<const char*, bulletin_count> bulletin_names = {"A.ANS", "A.ASC", "A.RIP"};
using os::call_kinds;

// What a file of the board is before the run.
enum class shape {
  missing,  // a bulletin is created
  earlier,  // an earlier bulletin of this program
  foreign,  // a text of the operator's that is no bulletin
  empty,
  none,            // NONE in the configuration
  fifo_reader,     // a FIFO with its reader waiting
  fifo_no_reader,  // a FIFO nobody reads
  folder,
  locked,      // an earlier bulletin another program holds locked
  write_only,  // an earlier bulletin this process may write but not read
  read_only,   // an earlier bulletin this process may not write
  the_log,     // the callers log's path
  held_name,   // another name of the configuration (ANSI), or the bulletin before's path
};
constexpr shape bulletin_shapes[16] = {shape::missing,     shape::earlier,        shape::earlier, shape::earlier,
                                       shape::earlier,     shape::foreign,        shape::empty,   shape::none,
                                       shape::fifo_reader, shape::fifo_no_reader, shape::folder,  shape::locked,
                                       shape::write_only,  shape::read_only,      shape::the_log, shape::held_name};
constexpr shape scheme_shapes[4] = {shape::earlier, shape::missing, shape::none, shape::folder};  // earlier: present
constexpr shape log_shapes[4] = {shape::earlier, shape::fifo_reader, shape::missing, shape::none};

// The errors a fault is given: the set the seam's users meet.
constexpr int fault_errors[16] = {EIO,          ENOSPC, EINTR, EACCES, EAGAIN, EINVAL, EFBIG, EMFILE,
                                  ENAMETOOLONG, EPIPE,  EBADF, ENOENT, EPERM,  EROFS,  ENXIO, EISDIR};
constexpr int interrupt_signals[3] = {os::interrupt_signal, os::terminate_signal, os::hangup_signal};

const char* const call_names[] = {"open_for_reading",
                                  "open_for_writing",
                                  "lock_exclusive",
                                  "close",
                                  "info_of",
                                  "identify_path",
                                  "read",
                                  "read_at",
                                  "write",
                                  "write_at",
                                  "reserve",
                                  "set_length",
                                  "sync_file",
                                  "sync_folder",
                                  "remove_created",
                                  "check_creatable",
                                  "pause",
                                  "start_thread"};
static_assert(std::size(call_names) == call_kinds, "a name for every kind of call");

const char* call_name(os::call what) {
  const auto kind = static_cast<std::size_t>(what);
  return kind < call_kinds ? call_names[kind] : "another call";
}

// One planned fault: the occurrence-th call of a kind does at most `partial` of its work, when
// that is set, and fails with `error` (0: reports its own result, a short count); or, for an
// interrupt, `signal` arrives at the occurrence-th call of any kind.
// A fault of this kind is a power cut at the occurrence-th call of any kind: of what was not yet
// synced, any mix (chosen by `seed`) is kept, and every later call of the run fails.
constexpr std::size_t power_cut_kind = call_kinds + 1;

struct fault {
  std::size_t kind = 0;    // an os::call, call_kinds for an interrupt, or power_cut_kind
  std::uint32_t seed = 0;  // a power cut's choice of what reaches the disk
  std::uint64_t occurrence = 1;
  int error = 0;
  std::optional<std::uint64_t> partial;
  int signal = 0;
  std::uint64_t fired_at = 0;  // the call's number when it fired, 0 while it has not
  std::string path;            // the file it fired on, as made_call has it
};

// How the program is started on the board: a plain run, a check (the option before or after the
// configuration's path), a run given arguments after the path, or a run whose configuration
// spells the bulletins' paths oddly ("./A.ANS", "sub/../A.ASC", ".//A.RIP").
enum class command { run, check, extra_arguments, odd_paths };

struct board {
  std::string scheme, log, name_line, excluded;
  std::array<shape, bulletin_count> bulletins{};
  std::array<unsigned, bulletin_count> variants{};  // which earlier bulletin, or which foreign text
  shape scheme_shape = shape::earlier, log_shape = shape::earlier;
  bool absolute_paths = false;
  command how = command::run;
  bool option_first = false;  // a check's option comes before the path
  std::vector<fault> faults;
};

// A call as the seam saw it: its kind and the file it was on, absolute, or standard output or
// error by their names below.
struct made_call {
  os::call what;
  std::string path;
};

// The calls of a run as the seam sees them, and the planned faults.
struct plan {
  std::vector<fault> faults;
  bool cut = false;                              // the power went: every call fails from then on
  std::array<std::uint64_t, call_kinds> made{};  // calls of each kind so far
  std::vector<made_call> calls;
};

constexpr const char* board_folder = "/board/";
constexpr const char* standard_output_name = "(standard output)";
constexpr const char* standard_error_name = "(standard error)";

// A path as the files in memory name it: absolute and plain, with no "." or ".." and no doubled
// "/".
std::string absolute(std::string_view path) {
  const std::string full = path.starts_with('/') ? std::string(path) : board_folder + std::string(path);
  std::vector<std::string_view> names;
  for (std::string_view rest = full; !rest.empty();) {
    const std::size_t slash = rest.find('/');
    const std::string_view name = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (name == "..") {
      if (!names.empty()) names.pop_back();
    } else if (!name.empty() && name != ".") {
      names.push_back(name);
    }
  }
  std::string plain;
  for (std::string_view name : names) plain += "/" + std::string(name);
  return plain.empty() ? "/" : plain;
}

// The run is one thread (one processor in memory), so a kind's count names the same call in
// every replay of an input.
os::fault planned_fault(const os::seam_call& call, void* context) {
  plan& p = *static_cast<plan*>(context);
  std::string path = call.file != os::no_file ? memory::path_of(call.file) : absolute(call.path);
  if (call.file == os::standard_output()) path = standard_output_name;
  if (call.file == os::standard_error()) path = standard_error_name;
  const std::size_t kind = static_cast<std::size_t>(call.what);
  os::fault answer;
  if (kind >= call_kinds) {  // a call the plan does not name
    p.calls.push_back({call.what, std::move(path)});
    return answer;
  }
  const std::uint64_t occurrence = ++p.made[kind];
  for (fault& f : p.faults) {
    if (f.fired_at != 0 || p.cut) continue;
    if (f.kind == power_cut_kind && f.occurrence == call.number) {
      f.fired_at = call.number, f.path = path;
      std::minstd_rand choice(f.seed + 1);
      memory::power_cut([&choice] { return (choice() & 1) != 0; });
      p.cut = true;
      continue;
    }
    if (f.kind == call_kinds && f.occurrence == call.number) {
      f.fired_at = call.number, f.path = path;
      if (answer.interrupt == 0) answer.interrupt = f.signal;
    } else if (f.kind == kind && f.occurrence == occurrence && answer.error == 0 && !answer.partial) {
      f.fired_at = call.number, f.path = path;
      answer.error = f.error;
      answer.partial = f.partial;
    }
  }
  if (p.cut) answer = {.error = EIO};
  p.calls.push_back({call.what, std::move(path)});
  return answer;
}

std::string_view take_part(std::string_view& rest) {
  std::size_t cut = rest.find(std::string_view("\0\0", 2));
  std::string_view part = rest.substr(0, cut);
  rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 2);
  return part;
}

// The plan's bytes: one for each bulletin (its shape, and in the high half which earlier
// bulletin or foreign text it holds), one for the scheme, the log, the form of the paths and how
// the program is started (its top two bits), then four for each
// fault: its kind (modulo 16, 15 for an interrupt), its occurrence less one (modulo 64), its error
// (for an interrupt, its signal) and how much of its work the call does first (0: all of it or
// none, as the error has it; n: n - 1 units of 8 bytes, for a transfer or a reserve: a short
// read or write, a reserve that lengthens the file so far, then the error).
void read_plan(std::string_view bytes, board& b) {
  auto byte = [&bytes](std::size_t i) { return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u; };
  for (std::size_t which = 0; which < bulletin_count; ++which) {
    b.bulletins[which] = bulletin_shapes[byte(which) % 16];
    b.variants[which] = byte(which) >> 4;
  }
  b.scheme_shape = scheme_shapes[byte(3) % 4];
  b.log_shape = log_shapes[(byte(3) >> 2) % 4];
  b.absolute_paths = (byte(3) & 0x10) != 0;
  b.option_first = (byte(3) & 0x20) != 0;
  b.how = static_cast<command>(byte(3) >> 6);
  for (std::size_t at = 4; at + 3 < bytes.size() && b.faults.size() < 8; at += 4) {
    fault f;
    f.kind = byte(at) % (call_kinds + 2);
    f.occurrence = byte(at + 1) % 64 + 1u;  // a run makes some 50 calls
    if (f.kind == power_cut_kind) {
      // At any of the first 256 calls, where the replacing step is; the rest of the bytes choose
      // what reaches the disk.
      f.occurrence = byte(at + 1) + 1u, f.seed = byte(at + 2) | byte(at + 3) << 8;
      b.faults.push_back(f);
      continue;
    }
    f.error = fault_errors[byte(at + 2) % 16];
    if (byte(at + 3) != 0) f.partial = (byte(at + 3) - 1u) * 8u;  // with EINTR: a short count alone
    // A cut is done whole or not at all, as every system does it.
    if (f.kind == static_cast<std::size_t>(os::call::set_length)) f.partial.reset();
    if (f.kind == call_kinds) f.signal = interrupt_signals[byte(at + 2) % 3], f.error = 0, f.partial.reset();
    b.faults.push_back(f);
  }
}

board read_board(std::string_view rest) {
  board b;
  b.scheme = take_part(rest);
  b.log = take_part(rest);
  std::string operator_lines(take_part(rest));
  read_plan(rest, b);
  // A Ctrl-Z would end the configuration before its paths.
  std::replace(operator_lines.begin(), operator_lines.end(), ctrl_z, '?');
  const std::size_t first_line_end = operator_lines.find('\n');
  b.name_line = operator_lines.substr(0, first_line_end);
  b.excluded = first_line_end == std::string::npos ? "" : operator_lines.substr(first_line_end + 1);
  return b;
}

// Paths on the board, as the configuration gives them.
struct board_paths {
  std::string config, log, scheme;
  std::array<std::string, bulletin_count> bulletins;
};

board_paths paths_of(bool absolute) {
  const std::string folder = absolute ? board_folder : "";
  return {folder + "QORVAL.CFG",
          folder + "CALLERS.LOG",
          folder + "SCHEME.CLR",
          {folder + bulletin_names[0], folder + bulletin_names[1], folder + bulletin_names[2]}};
}

std::string configuration_text(const board& b, const std::array<std::string, bulletin_count>& named,
                               const std::string& log_named, const std::string& scheme_named) {
  return b.name_line + "\n" + log_named + "\n" + named[0] + "\n" + named[1] + "\n" + named[2] + "\n" + scheme_named +
         "\n" + b.excluded;
}

// What the files of a run were and became.
struct outcome {
  int status = -1;
  std::string output, errors;  // standard output (the transcript) and standard error
  std::array<std::optional<std::string>, bulletin_count> files;
  std::array<std::string, bulletin_count> received;  // by a FIFO bulletin's reader
  std::optional<std::string> config, log, scheme;
  std::string log_received;  // by the callers log's reader, when it is a FIFO
  std::size_t open_handles = 0;
};

std::array<std::array<std::string, bulletin_count>, 4>& earlier_bulletins();

// The board in a fresh file system: every bulletin as `b` shapes it, or, for the reference run,
// every one missing, with its paths, its configuration's text and the bulletins' old texts.
struct made_board {
  board_paths paths;
  std::array<std::string, bulletin_count> named;  // the bulletin paths the configuration gives
  std::string named_scheme;                       // and the colour scheme's
  std::string config;
  std::array<std::optional<std::string>, bulletin_count> old;  // the regular file's bytes
};

made_board make_board(const board& b, bool reference) {
  made_board m;
  m.paths = paths_of(b.absolute_paths);
  const board_paths& p = m.paths;
  memory::reset();
  memory::make_folder("/board");
  memory::set_current_folder("/board");
  if (b.how == command::odd_paths) memory::make_folder("/board/sub");
  std::string log_named = p.log, scheme_named = p.scheme;
  if (b.log_shape == shape::earlier) memory::put_file(p.log, b.log);
  if (b.log_shape == shape::fifo_reader) memory::make_fifo(p.log, false, b.log);
  if (b.log_shape == shape::none) log_named = "NONE";
  if (b.scheme_shape == shape::earlier) memory::put_file(p.scheme, b.scheme);
  if (b.scheme_shape == shape::folder) memory::make_folder(p.scheme);
  if (b.scheme_shape == shape::none) scheme_named = "NONE";
  for (std::size_t which = 0; which < bulletin_count; ++which) {
    const shape s = reference ? shape::missing : b.bulletins[which];
    const std::string& path = p.bulletins[which];
    m.named[which] = path;
    if (b.how == command::odd_paths) {
      const std::string name = bulletin_names[which];
      const std::string folder = b.absolute_paths ? "/board/" : "";
      m.named[which] = which == 0   ? folder + "./" + name
                       : which == 1 ? folder + "sub/../" + name
                                    : (b.absolute_paths ? "/board//" : ".//") + name;
    }
    const std::string& earlier = earlier_bulletins()[b.variants[which] % 4][which];
    switch (s) {
      case shape::missing:
        break;
      case shape::earlier:
        m.old[which] = earlier;
        break;
      case shape::foreign:
        // The operator's notes, another form's bulletin (two bulletin lines swapped) or a
        // callers log.
        if (b.variants[which] % 4 == 2)
          m.old[which] = earlier_bulletins()[0][(which + 1) % bulletin_count];
        else if (b.variants[which] % 4 == 3)
          m.old[which] = "CALLER # 7\r\n  Ann Lee called at 10:00:00 on 12-01-26 using Node 1\r\n";
        else
          m.old[which] = "The sysop's notes for " + path + "\r\nNot a bulletin.\r\n";
        break;
      case shape::empty:
        m.old[which] = "";
        break;
      case shape::none:
        m.named[which] = "NONE";
        break;
      case shape::fifo_reader:
        memory::make_fifo(path, true);
        break;
      case shape::fifo_no_reader:
        memory::make_fifo(path, false);
        break;
      case shape::folder:
        memory::make_folder(path);
        break;
      case shape::locked:
      case shape::write_only:
      case shape::read_only:
        m.old[which] = earlier;
        break;
      case shape::the_log:
        m.named[which] = log_named;
        break;
      case shape::held_name:
        if (which > 0) m.named[which] = m.named[which - 1];
        break;
    }
    if (m.old[which]) memory::put_file(path, *m.old[which]);
    if (s == shape::locked) memory::hold_lock(path);
    if (s == shape::write_only) memory::set_access(path, false, true);
    if (s == shape::read_only) memory::set_access(path, true, false);
  }
  m.named_scheme = scheme_named;
  m.config = configuration_text(b, m.named, log_named, scheme_named);
  memory::put_file(p.config, m.config);
  if (!reference && b.bulletins[0] == shape::held_name) memory::link(p.config, p.bulletins[0]);
  return m;
}

// The arguments after the program's name for a board started as `how` says.
std::vector<std::string> arguments_of(const made_board& m, command how, bool option_first) {
  if (how == command::check)
    return option_first ? std::vector<std::string>{"--check", m.paths.config}
                        : std::vector<std::string>{m.paths.config, "--check"};
  if (how == command::extra_arguments) return {m.paths.config, "TOPTEN.ANS", "-v"};
  return {m.paths.config};
}

outcome run_on(const made_board& m, plan* faults, command how = command::run, bool option_first = false) {
  std::vector<std::string> arguments = arguments_of(m, how, option_first);
  arguments.insert(arguments.begin(), "qorval");
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  outcome o;
  if (faults != nullptr) os::set_fault_hook(planned_fault, faults);
  try {
    o.status = run_program(static_cast<int>(arguments.size()), argv.data());
  } catch (const memory::ended_by_signal& ended) {
    o.status = 128 + ended.signal;
  }
  os::set_fault_hook(nullptr, nullptr);
  o.output = memory::standard_output_bytes();
  o.errors = memory::standard_error_bytes();
  for (std::size_t which = 0; which < bulletin_count; ++which) {
    o.files[which] = memory::file_bytes(m.paths.bulletins[which]);
    o.received[which] = memory::fifo_received(m.paths.bulletins[which]);
  }
  o.config = memory::file_bytes(m.paths.config);
  o.log = memory::file_bytes(m.paths.log);
  o.log_received = memory::fifo_received(m.paths.log);
  o.scheme = memory::file_bytes(m.paths.scheme);
  o.open_handles = memory::open_handles();
  return o;
}

// Earlier bulletins of this program, four of each form, from boards of other names.
std::array<std::array<std::string, bulletin_count>, 4>& earlier_bulletins() {
  static std::array<std::array<std::string, bulletin_count>, 4> texts;
  static bool made = false;
  if (made) return texts;
  made = true;
  for (unsigned variant = 0; variant < 4; ++variant) {
    board earlier;
    earlier.name_line = "Earlier Board " + std::to_string(variant);
    earlier.log =
        ">>> This callers log was started at 00:00:01 on 12-01-26\r\nCALLER # 1\r\n  Ann Lee called at "
        "10:00:00 on 12-0" +
        std::to_string(variant + 1) +
        "-26 using Node 1\r\n  Public msg entered at - "
        "General -\r\n";
    earlier.scheme_shape = shape::none;
    const made_board m = make_board(earlier, true);
    const outcome o = run_on(m, nullptr);
    for (std::size_t which = 0; which < bulletin_count; ++which) texts[variant][which] = o.files[which].value_or("");
  }
  return texts;
}

// Everything about one input, for the line that says what broke.
struct trial {
  const board& b;
  const made_board& m;
  const plan& p;
  const outcome& o;
};

std::string shown(std::string_view bytes, std::size_t limit = 2000) {
  std::string out;
  for (char c : bytes.substr(0, limit)) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n')
      out += "\\n\n    ";
    else if (byte < 0x20 || byte >= 0x7F || c == '\\') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    } else
      out += c;
  }
  if (bytes.size() > limit) out += "...";
  return out;
}

const char* shape_name(shape s) {
  constexpr const char* names[] = {"missing",
                                   "earlier bulletin",
                                   "foreign text",
                                   "empty",
                                   "NONE",
                                   "FIFO with a reader",
                                   "FIFO without a reader",
                                   "folder",
                                   "locked by another program",
                                   "write-only",
                                   "read-only",
                                   "the callers log's path",
                                   "a name held already"};
  return names[static_cast<int>(s)];
}

void describe(const trial& t) {
  std::string started = "qorval";
  for (const std::string& argument : arguments_of(t.m, t.b.how, t.b.option_first)) started += " " + argument;
  std::fprintf(stderr, "-- the board (in memory, current folder /board), as the plan starts it: %s\n", started.c_str());
  std::fprintf(stderr, "  configuration %s:\n    %s\n", t.m.paths.config.c_str(), shown(t.m.config).c_str());
  std::fprintf(stderr, "  callers log %s: %s, %zu bytes\n  colour scheme %s: %s, %zu bytes\n", t.m.paths.log.c_str(),
               t.b.log_shape == shape::earlier ? "regular file" : shape_name(t.b.log_shape), t.b.log.size(),
               t.m.paths.scheme.c_str(),
               t.b.scheme_shape == shape::earlier ? "regular file" : shape_name(t.b.scheme_shape), t.b.scheme.size());
  for (std::size_t which = 0; which < bulletin_count; ++which)
    std::fprintf(stderr, "  bulletin %s: %s (variant %u)\n", t.m.named[which].c_str(), shape_name(t.b.bulletins[which]),
                 t.b.variants[which] % 4);
  std::fprintf(stderr, "-- the faults (%zu calls made)\n", t.p.calls.size());
  for (const fault& f : t.p.faults) {
    if (f.kind == call_kinds)
      std::fprintf(stderr, "  signal %d at call %llu", f.signal, static_cast<unsigned long long>(f.occurrence));
    else if (f.kind == power_cut_kind)
      std::fprintf(stderr, "  a power cut at call %llu, choice %u", static_cast<unsigned long long>(f.occurrence),
                   static_cast<unsigned>(f.seed));
    else
      std::fprintf(stderr, "  %s number %llu %s%s fails with %s", call_names[f.kind],
                   static_cast<unsigned long long>(f.occurrence), f.partial ? "does " : "",
                   f.partial ? (std::to_string(*f.partial) + " bytes and then").c_str() : "",
                   os::error_text(f.error).c_str());
    if (f.fired_at != 0)
      std::fprintf(stderr, ": fired at call %llu, on %s\n", static_cast<unsigned long long>(f.fired_at),
                   f.path.c_str());
    else
      std::fprintf(stderr, ": not reached\n");
  }
  std::fprintf(stderr, "-- the calls\n");
  for (std::size_t i = 0; i < t.p.calls.size(); ++i)
    std::fprintf(stderr, "  %zu %s %s\n", i + 1, call_name(t.p.calls[i].what), t.p.calls[i].path.c_str());
  std::fprintf(stderr, "-- the outcome: status %d\n  standard error:\n    %s\n  transcript:\n    %s\n", t.o.status,
               shown(t.o.errors).c_str(), shown(t.o.output).c_str());
  for (std::size_t which = 0; which < bulletin_count; ++which) {
    const auto& now = t.o.files[which];
    const auto& old = t.m.old[which];
    std::fprintf(stderr, "  %s: %s bytes, its old text %s bytes; it holds\n    %s\n",
                 t.m.paths.bulletins[which].c_str(), now ? std::to_string(now->size()).c_str() : "no",
                 old ? std::to_string(old->size()).c_str() : "no",
                 now ? shown(*now, 200).c_str() : "(no regular file)");
  }
}

const trial* current = nullptr;
const std::string* current_file = nullptr;  // the bulletin being checked
std::string_view current_input;

std::string base64(std::string_view bytes) {
  constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    auto byte = [&](std::size_t k) {
      return k < left ? static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + k])) : 0u;
    };
    const std::uint32_t group = byte(0) << 16 | byte(1) << 8 | byte(2);
    out += digits[(group >> 18) & 63];
    out += digits[(group >> 12) & 63];
    out += left > 1 ? digits[(group >> 6) & 63] : '=';
    out += left > 2 ? digits[group & 63] : '=';
  }
  return out;
}

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "broken: %s%s%s\n", what, current_file != nullptr ? ": " : "",
               current_file != nullptr ? current_file->c_str() : "");
  if (current != nullptr) describe(*current);
  std::fprintf(stderr,
               "-- the input, to replay: echo '%s' | base64 -d | build/fuzz/fuzz_run -\n"
               "   (the normal build's replay; the libFuzzer target takes the input's file; "
               "QORVAL_FUZZ_SHOW=1 prints any input so)\n",
               base64(current_input).c_str());
  std::abort();
}

// The frame between the header and footer texts, as lines without their CR LF.
std::vector<std::string_view> frame_lines(std::string_view file, const colour_scheme& scheme,
                                          std::string_view closing = {}) {
  if (scheme.header_line != "NONE") {
    std::string header = scheme.header_line + "\r\n";
    require(file.substr(0, header.size()) == header, "the header comes first");
    file.remove_prefix(header.size());
  }
  if (scheme.footer_line != "NONE") {
    std::string footer = scheme.footer_line + std::string(closing.empty() ? "" : "\r\n") + std::string(closing);
    require(file.size() >= footer.size() && file.substr(file.size() - footer.size()) == footer,
            "the footer comes last");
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
    require(m != std::string_view::npos && line.substr(i, 2) == "\x1b[", "colour escapes are whole");
    for (char c : line.substr(i + 2, m - i - 2))
      require(c == ';' || c == '-' || (c >= '0' && c <= '9'), "colour escapes hold numbers");
    i = m;
  }
  return out;
}

// Between its header and footer, the plain bulletin holds 11 to 21 frame lines of 78 columns (the
// title line shorter when a date is) and no control byte; the colour one's frame lines, their own
// colour escapes taken out, are the plain ones with a space added; the RIP one holds only lines
// beginning "!|", in which caller text never opens a command.
void check_well_formed(const board& b, const std::array<std::string, bulletin_count>& texts) {
  colour_scheme scheme = built_in_colour_scheme();
  if (b.scheme_shape == shape::earlier) {
    memory::reset();
    memory::put_file("/SCHEME.CLR", b.scheme);
    scheme = read_colour_scheme("/SCHEME.CLR", colour_slots).scheme;
  }
  const auto& [ansi_file, ascii_file, rip_file] = texts;
  const auto ascii = frame_lines(ascii_file, scheme);
  require(ascii.size() >= 11 && ascii.size() <= 21, "11 to 21 plain frame lines");
  for (std::size_t i = 0; i < ascii.size(); ++i) {
    if (i != 3) require(ascii[i].size() == 78, "78 columns");
    if (i == 2) continue;  // the board name is the operator's own, written as it stands
    for (char c : ascii[i])
      require(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F, "no control byte in the plain frame");
  }
  const auto ansi = frame_lines(ansi_file, scheme);
  require(ansi.size() == ascii.size(), "as many colour lines as plain ones");
  const bool board_has_escapes = b.name_line.find('\x1b') != std::string::npos;
  for (std::size_t i = 0; i < ansi.size(); ++i)
    if (i != 2 || !board_has_escapes)
      require(without_escapes(ansi[i]) == std::string(ascii[i]) + " ", "the colour line is the plain one coloured");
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
        if (label[i] == '\\')
          ++i;
        else
          require(label[i] != '|' && label[i] != '!', "RIP labels are escaped");
      }
      open = line.find("<>", close + 2);
    }
  }
}

// The rows of the plain bulletin, read back from its bytes, are the log's ten busiest posters
// as a counter of its own reads the log; the colour bulletin's frame, board name and rows are in
// the scheme's colours, as its own reading of the number rule gives them.
void check_table(const board& b, const std::array<std::string, bulletin_count>& texts) {
  colour_scheme scheme = built_in_colour_scheme();
  std::vector<std::int16_t> colours(scheme.colour_table.begin(), scheme.colour_table.end());
  if (b.scheme_shape == shape::earlier) {
    memory::reset();
    memory::put_file("/SCHEME.CLR", b.scheme);
    scheme = read_colour_scheme("/SCHEME.CLR", colour_slots).scheme;
    colours = expected::colour_values(b.scheme);
    colours.resize(colour_slots, 0);
  }
  const auto ascii = frame_lines(texts[1], scheme);
  std::vector<expected::row> rows;
  for (std::size_t i = 9; i + 2 < ascii.size(); ++i) {
    const std::optional<expected::row> row = expected::read_row(ascii[i]);
    require(row.has_value(), "a row of the plain bulletin is a name and four counts in their boxes");
    rows.push_back(*row);
  }
  const std::string differs =
      expected::rows_differ(rows, expected::count_log(b.log, expected::excluded_names(b.excluded)));
  require(differs.empty(), differs.empty() ? "" : differs.c_str());
  // The colour that opens a part: the n-th escape of its line.
  const auto ansi = frame_lines(texts[0], scheme);
  auto escape = [&ansi](std::size_t line, std::size_t n) {
    std::string_view text = line < ansi.size() ? ansi[line] : std::string_view();
    for (std::size_t at = text.find('\x1b'); at != std::string_view::npos; at = text.find('\x1b', at + 1))
      if (n-- == 0) return std::string(text.substr(at, text.find('m', at) + 1 - at));
    return std::string();
  };
  auto colour = [&colours](std::size_t pair) {
    return "\x1b[0;" + std::to_string(colours[pair]) + ";" + std::to_string(colours[pair + 1]) + ";" +
           std::to_string(colours[0]) + "m";
  };
  require(escape(0, 0) == colour(colour_slot::outer_frame_top_left), "the outer frame is in its colours");
  require(escape(2, 2) == colour(colour_slot::board_name), "the board name is in its colours");
  for (std::size_t r = 0; r < rows.size(); ++r)
    require(escape(9 + r, 2) == colour(colour_slot::row(r)), "each row's name is in that row's colours");
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return lines;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Which kinds of call, failing, can give a failure of each verb.
bool fits(std::string_view verb, os::call what) {
  using os::call;
  switch (what) {
    case call::open_for_reading:
    case call::open_for_writing:
    case call::lock_exclusive:
    case call::identify_path:
      return verb == "open";
    case call::read:
      return verb == "read";
    case call::info_of:
      return true;
    case call::read_at:
      return verb == "open" || verb == "read";  // a file's beginning, read to tell what it is
    case call::check_creatable:
      return verb == "open";
    case call::remove_created:
      return false;  // after a failure already: told on a line of its own
    case call::pause:
      return false;  // a pause cannot fail
    case call::start_thread:
      return false;  // a split scan falls back to the one pass
    case call::write:
    case call::write_at:
    case call::reserve:
    case call::set_length:
    case call::sync_file:
    case call::sync_folder:
    case call::close:
      return verb == "write" || verb == "close";
  }
  return false;
}

// The errors a board's own shape gives at the opening, with no fault.
std::vector<int> natural_errors(const board& b) {
  std::vector<int> errors{ENOENT};
  for (shape s : b.bulletins) {
    if (s == shape::fifo_no_reader) errors.push_back(ENXIO);
    if (s == shape::folder) errors.push_back(EISDIR);
    if (s == shape::locked) errors.push_back(EWOULDBLOCK);
    if (s == shape::read_only) errors.push_back(EACCES);
    if (s == shape::the_log || s == shape::held_name) errors.push_back(EBUSY);
  }
  return errors;
}

struct tally {
  std::uint64_t inputs = 0, failed = 0, interrupted = 0, faulted = 0, replacing = 0, cut = 0, cut_replacing = 0;
  ~tally() {
    if (std::getenv("QORVAL_FUZZ_STATS") == nullptr || inputs == 0) return;
    std::fprintf(stderr,
                 "fuzz_run: %llu inputs: %llu reached the replacing step, %llu had a fault fire, %llu ended "
                 "with status 1, %llu were interrupted, %llu had a power cut (%llu after a bulletin changed)\n",
                 static_cast<unsigned long long>(inputs), static_cast<unsigned long long>(replacing),
                 static_cast<unsigned long long>(faulted), static_cast<unsigned long long>(failed),
                 static_cast<unsigned long long>(interrupted), static_cast<unsigned long long>(cut),
                 static_cast<unsigned long long>(cut_replacing));
  }
} counts;

bool is(const fault& f, os::call what) { return f.kind == static_cast<std::size_t>(what); }

// A fault that makes its call fail: not an interrupt or a power cut, not an EINTR, which is
// retried or, after part of the work, a short count, and not one on a pause, which takes no error.
bool failing(const fault& f) {
  return f.fired_at != 0 && f.kind < call_kinds && f.error != EINTR && !is(f, os::call::pause);
}

// Whether a fault that made its call fail fired on `path`.
bool failed_on(const plan& p, const std::string& path) {
  return std::any_of(p.faults.begin(), p.faults.end(),
                     [&path](const fault& f) { return failing(f) && f.path == path; });
}

// Whether a failure on `path` may leave it so, as the failure table says.
bool may_leave(const plan& p, const std::string& path, unsigned what) {
  return std::any_of(p.faults.begin(), p.faults.end(), [&](const fault& f) {
    return failing(f) && f.path == path && (testing::rule_of(static_cast<os::call>(f.kind)).leaves & what) != 0;
  });
}

// After a power cut: the next run, whose callers log has been moved away, puts right what it
// finds before it fails for the log. Then the configuration and the scheme are as they were, no
// journal is left nor refused, and the ordinary bulletins are all old or all new, each whole,
// unless the cut run lost its journal first (then it warned). A bulletin another program holds
// locked keeps its journal with it.
void check_after_power_cut(const board& b, const made_board& m, const plan& p, const outcome& cut) {
  (void)cut;
  memory::put_file(board_folder + std::string("NEXT.CFG"),
                   configuration_text(b, m.named, board_folder + std::string("MOVED.LOG"), m.named_scheme));
  std::string program = "qorval", next_path = "NEXT.CFG";
  char* argv[] = {program.data(), next_path.data(), nullptr};
  int status = 0;
  try {
    status = run_program(2, argv);
  } catch (const memory::ended_by_signal& ended) {
    status = 128 + ended.signal;
  }
  const std::string errors = memory::standard_error_bytes();
  std::array<std::optional<std::string>, bulletin_count> now;
  bool journal_left = false;
  for (std::size_t which = 0; which < bulletin_count; ++which) {
    now[which] = memory::file_bytes(m.paths.bulletins[which]);
    journal_left = journal_left || memory::exists(absolute(m.paths.bulletins[which]) + "-journal");
  }
  require(memory::file_bytes(m.paths.config) == m.config, "the configuration is as it was");
  if (b.scheme_shape == shape::earlier)
    require(memory::file_bytes(m.paths.scheme) == b.scheme, "the colour scheme is as it was");
  require(status == 1, "a run without its callers log fails");
  require(!contains(errors, "cannot put back the bulletins"), "a journal a crash left always fits its bulletins");
  const bool locked = std::any_of(b.bulletins.begin(), b.bulletins.end(), [](shape s) { return s == shape::locked; });
  if (!locked) require(!journal_left, "the next run takes the journal away");
  // A bulletin whose old text could not be read cannot be put back, so the run went on without
  // its journal, as it does when the journal itself fails.
  const bool journal_lost = std::any_of(p.faults.begin(), p.faults.end(), [&m](const fault& f) {
    if (f.fired_at == 0 || f.kind == power_cut_kind) return false;
    if (f.path.ends_with("-journal")) return true;
    return failing(f) && is(f, os::call::read_at) &&
           std::any_of(m.paths.bulletins.begin(), m.paths.bulletins.end(),
                       [&f](const std::string& path) { return absolute(path) == f.path; });
  });
  if (journal_lost || locked) return;
  // The new texts, from a run of the board without faults (which starts the file system again).
  std::array<std::string, bulletin_count> new_texts;
  {
    // A colour scheme whose opening a fault failed gave the built-in colours.
    board with_scheme = b;
    for (const fault& f : p.faults)
      if (failing(f) && f.path == absolute(m.named_scheme) &&
          (is(f, os::call::open_for_reading) || is(f, os::call::info_of)))
        with_scheme.scheme_shape = shape::missing;
    const made_board reference = make_board(with_scheme, true);
    const outcome clean = run_on(reference, nullptr);
    for (std::size_t which = 0; which < bulletin_count; ++which) new_texts[which] = clean.files[which].value_or("");
  }
  std::size_t old_ones = 0, new_ones = 0, ordinary = 0;
  for (std::size_t which = 0; which < bulletin_count; ++which) {
    const shape s = b.bulletins[which];
    if (s != shape::earlier && s != shape::missing && s != shape::empty) continue;
    // A bulletin whose path could not be looked at as the run began counts as there, so one the
    // cut run made just then may be left, empty.
    const std::string path = absolute(m.paths.bulletins[which]);
    if (std::any_of(p.faults.begin(), p.faults.end(),
                    [&path](const fault& f) { return failing(f) && is(f, os::call::identify_path) && f.path == path; }))
      continue;
    current_file = &m.paths.bulletins[which];
    ++ordinary;
    // A bulletin made, whose lock then failed, is left empty by any run, as it cannot be taken
    // away without it, and so is one whose taking away failed: the failure table says which
    // failures on a bulletin may leave it so.
    const bool left_empty = may_leave(p, path, testing::made_empty);
    const bool is_old = now[which] == m.old[which] || (left_empty && !m.old[which] && now[which] == "");
    const bool is_new = now[which] == new_texts[which];
    require(is_old || is_new, "after a power cut and the next run a bulletin is old or new, whole");
    old_ones += is_old;
    new_ones += is_new;
  }
  current_file = nullptr;
  // A bulletin whose writing failed before the cut kept its old text while the others got their
  // new one, as in any run: that mix is the run's own.
  const bool write_failed = std::any_of(p.faults.begin(), p.faults.end(), [&m](const fault& f) {
    const auto what = static_cast<os::call>(f.kind);
    const bool writing = what == os::call::write_at || what == os::call::reserve || what == os::call::set_length ||
                         what == os::call::sync_file || what == os::call::sync_folder || what == os::call::write ||
                         what == os::call::info_of;
    return f.kind != power_cut_kind && failing(f) && writing &&
           std::any_of(m.paths.bulletins.begin(), m.paths.bulletins.end(),
                       [&f](const std::string& path) { return absolute(path) == f.path; });
  });
  require(write_failed || old_ones == ordinary || new_ones == ordinary,
          "after a power cut and the next run the bulletins are all old or all new");
}

// A check on the board with its plan: every name and byte of the files in memory is as it was
// (no file made, none changed, every lock given back), and its last line on standard error
// says what a run would do. Returns its status, or std::nullopt when a fault fired in it.
std::optional<int> check_changes_nothing(const board& b) {
  const made_board m = make_board(b, false);
  const std::string before = memory::listing();
  plan p;
  p.faults = b.faults;
  const outcome o = run_on(m, &p, command::check, b.option_first);
  const trial t{b, m, p, o};
  current = &t;
  if (std::getenv("QORVAL_FUZZ_SHOW") != nullptr) describe(t);
  require(memory::listing() == before, "a check changes no file and makes none");
  require(o.open_handles == 0, "every file is closed when the check ends");
  const bool fired = std::any_of(p.faults.begin(), p.faults.end(), [](const fault& f) { return f.fired_at != 0; });
  current = nullptr;
  if (fired) return std::nullopt;
  const std::vector<std::string_view> lines = lines_of(o.errors);
  require(!lines.empty() && lines.back().starts_with("qorval: check: "),
          "a check's last line says what a run would do");
  return o.status;
}

// ---- The oracle: what the run reported and the files it left, never the order of its calls ----

// The board's files, as the oracle looks them up.
struct board_files {
  std::array<std::string, bulletin_count> bulletins;  // absolute
  std::string config, log, scheme, named_scheme;
};

board_files files_of(const made_board& m) {
  board_files f{.bulletins = {},
                .config = absolute(m.paths.config),
                .log = absolute(m.paths.log),
                .scheme = absolute(m.paths.scheme),
                .named_scheme = absolute(m.named_scheme)};
  for (std::size_t which = 0; which < bulletin_count; ++which) f.bulletins[which] = absolute(m.paths.bulletins[which]);
  return f;
}

// A fault as the failure table sees it, by the file it fired on.
testing::failed_call as_failed_call(const fault& f, const board_files& files) {
  return {.what = static_cast<os::call>(f.kind),
          .error = f.error,
          .short_count = f.partial.has_value() && f.error == EINTR,
          .on_standard_stream = f.path == standard_output_name || f.path == standard_error_name,
          .on_file_only_read = f.path == files.config || f.path == files.log || f.path == files.scheme,
          .on_colour_scheme = f.path == files.named_scheme,
          .on_journal = f.path.ends_with("-journal")};
}

// What the run told: its lines on standard error and the console's failure message, and whether a
// fault on standard output or error (failed, cut short or interrupted) may have lost some of them.
struct told {
  std::vector<std::string_view> failures, unrestored, left_behind, warnings, messages;
  bool errors_lost = false, output_lost = false;
  std::string verb, named;  // of the one failure line, when it names a file
};

bool stream_faulted(const plan& p, const char* stream) {
  return std::any_of(p.faults.begin(), p.faults.end(),
                     [stream](const fault& f) { return f.fired_at != 0 && f.kind < call_kinds && f.path == stream; });
}

told what_was_told(const plan& p, const outcome& o) {
  constexpr std::string_view not_given_back = "qorval: cannot give back the old text of ";
  constexpr std::string_view not_taken_away = "qorval: cannot take away ";
  told t;
  for (std::string_view line : lines_of(o.errors)) {
    if (line.starts_with(not_given_back))
      t.unrestored.push_back(line);
    else if (line.starts_with(not_taken_away) && !line.starts_with("qorval: cannot take away journal "))
      t.left_behind.push_back(line);
    else if (line.starts_with("qorval: warning: "))
      t.warnings.push_back(line);
    else
      t.failures.push_back(line);
  }
  for (std::string_view line : lines_of(o.output)) {
    // Row 7's message, centred; the caller number's row may hold any text after its label.
    const std::string_view text = line.substr(std::min(line.find_first_not_of(' '), line.size()));
    if (text.starts_with("Error ") && text.ends_with(" ...... Aborting!")) t.messages.push_back(text);
  }
  t.errors_lost = stream_faulted(p, standard_error_name);
  t.output_lost = stream_faulted(p, standard_output_name);
  if (t.failures.size() == 1 && t.failures[0].starts_with("qorval: cannot ")) {
    const std::string_view line = t.failures[0];
    t.verb = std::string(line.substr(15, line.find(' ', 15) - 15));
    const std::size_t quote = line.find('"');
    if (quote != std::string_view::npos)
      t.named = std::string(line.substr(quote + 1, line.find('"', quote + 1) - quote - 1));
  }
  return t;
}

bool names(const std::vector<std::string_view>& lines, const std::string& path) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](std::string_view line) { return contains(line, "\"" + path + "\""); });
}

// How far a run got, from what it told: a failure of a bulletin's writing or closing, or of the
// journal's taking away, comes in the replacing step or after it; one of opening or reading
// before it; an interrupted run, or one whose telling was lost, may have got anywhere.
enum class phase { before_replacing, replacing, unknown };

phase phase_of(const outcome& o, const told& t, int signal) {
  if (signal != 0) return phase::unknown;
  if (o.status == 0) return phase::replacing;
  if (!t.errors_lost && t.failures.size() == 1) {
    if (t.verb == "write" || t.verb == "close" || t.verb == "take") return phase::replacing;
    if (t.verb == "open" || t.verb == "read" || contains(t.failures[0], "is NONE: nothing to count"))
      return phase::before_replacing;
    return phase::unknown;
  }
  if (t.output_lost || t.messages.size() != 1) return phase::unknown;
  return t.messages[0].starts_with("Error Writing") ? phase::unknown : phase::before_replacing;
}

// A board whose bulletins are all of the kinds a run simply replaces or makes.
bool ordinary_bulletins(const board& b) {
  return std::all_of(b.bulletins.begin(), b.bulletins.end(),
                     [](shape s) { return s == shape::missing || s == shape::earlier || s == shape::empty; });
}

// What the board's plan makes certain. Another's text or lock in a bulletin's place must stop the
// run, as writing over it would lose it; with nothing failed, a board of ordinary bulletins is
// replaced, so a failure then can only be one of the operator's input files.
void check_certain(const trial& t, const told& said, const board_files& files) {
  const bool refused = std::any_of(t.b.bulletins.begin(), t.b.bulletins.end(),
                                   [](shape s) { return s == shape::foreign || s == shape::locked; });
  if (refused) require(t.o.status != 0, "a bulletin of another's text, or locked by another program, fails the run");
  const bool nothing_fired =
      std::none_of(t.p.faults.begin(), t.p.faults.end(), [](const fault& f) { return f.fired_at != 0; });
  if (!nothing_fired || !ordinary_bulletins(t.b) || t.o.status == 0) return;
  const std::string named = said.named.empty() ? "" : absolute(said.named);
  const bool log_is_none = said.failures.size() == 1 && contains(said.failures[0], "is NONE: nothing to count");
  require(log_is_none || named == files.config || named == files.log || named == files.named_scheme,
          "a board of ordinary bulletins with no fault fails only for the operator's files");
}

// A run that ends complete despite a failed call must have been free to: the failure table says
// which failures a run may go on after, and a scheme it could not open is warned of.
void check_success_excused(const trial& t, const told& said, const board_files& files) {
  require((said.failures.empty() && said.unrestored.empty() && said.left_behind.empty()) || said.errors_lost,
          "a complete run tells of no failure");
  require(said.messages.empty() || said.output_lost, "a complete run shows no failure");
  for (const fault& f : t.p.faults) {
    if (!failing(f)) continue;
    const testing::failed_call c = as_failed_call(f, files);
    require(testing::may_go_on(c), "a failure that changes the output was taken as success");
    if (!c.on_colour_scheme || c.on_journal || said.errors_lost || t.b.scheme_shape == shape::none) continue;
    if (c.what != os::call::open_for_reading && c.what != os::call::info_of) continue;
    const bool warned = std::any_of(said.warnings.begin(), said.warnings.end(), [&f](std::string_view line) {
      return line.starts_with("qorval: warning: cannot open colour scheme") &&
             contains(line, ": " + os::error_text(f.error) + "; ");
    });
    require(warned, "a colour scheme that could not be opened is warned of");
  }
}

// A journal that could not be made or written is warned of, as the bulletins are then replaced
// without one; a folder that takes no new file keeps none and says nothing.
void check_journal_warned(const trial& t, const told& said) {
  if (said.errors_lost) return;
  // The run warns once, with the first failure: a later one on the journal is told by that line.
  const bool warned = std::any_of(said.warnings.begin(), said.warnings.end(), [&t](std::string_view line) {
    return line.starts_with("qorval: warning: journal ") &&
           std::any_of(t.p.faults.begin(), t.p.faults.end(), [line](const fault& f) {
             return failing(f) && f.path.ends_with("-journal") &&
                    contains(line, "could not be written: " + os::error_text(f.error));
           });
  });
  for (const fault& f : t.p.faults) {
    if (!failing(f) || !f.path.ends_with("-journal")) continue;
    const auto what = static_cast<os::call>(f.kind);
    const int e = f.error;
    const bool no_journal_here =
        what == os::call::open_for_writing && (e == EACCES || e == EPERM || e == EROFS || e == ENOENT || e == ENOTDIR);
    const bool waited = e == EWOULDBLOCK && (what == os::call::open_for_writing || what == os::call::lock_exclusive);
    require(warned || no_journal_here || waited || what == os::call::remove_created || what == os::call::close ||
                what == os::call::info_of || what == os::call::identify_path,
            "a journal that could not be written is warned of");
  }
}

// A reason no fault gives: the board itself, when a bulletin's path or an input's text is not
// what the run can use.
bool reason_of_the_board(const trial& t, const told& said, std::string_view line, const board_files& files) {
  const std::string named = absolute(said.named);
  const std::string_view verb = said.verb;
  if (verb == "open")
    for (int error : natural_errors(t.b))
      if (contains(line, ": " + os::error_text(error))) return true;
  shape named_shape = shape::missing;
  for (std::size_t which = 0; which < bulletin_count; ++which)
    if (files.bulletins[which] == named) named_shape = t.b.bulletins[which];
  if (verb == "read" && contains(line, ": it is UTF-16 text")) return true;
  if (verb == "open" && named_shape == shape::foreign &&
      (contains(line, ": it holds something other than a bulletin of this program") ||
       contains(line, " bulletin, and configuration line ") || contains(line, ": it is a callers log")))
    return true;
  if (verb == "open" && named_shape == shape::write_only && contains(line, ": it may be written but not read"))
    return true;
  // A bulletin path naming another of the run's files is told by what that file is.
  const bool names_another = std::any_of(t.b.bulletins.begin(), t.b.bulletins.end(),
                                         [](shape s) { return s == shape::the_log || s == shape::held_name; });
  if (verb == "open" && names_another && contains(line, ": it is the ")) return true;
  // A log that holds a bulletin's title line and no caller block is no callers log.
  const file_start log_start = look_at_start(t.b.log);
  if (verb == "open" && named == files.log && t.b.log_shape == shape::earlier && !log_start.caller_block &&
      log_start.any_form() && contains(line, ": it is a bulletin of this program, not a callers log"))
    return true;
  // A configuration whose board name is a callers log's header, or whose lines hold a caller
  // block, is no configuration.
  std::string config_lines = t.m.config;
  std::erase(config_lines, '\r');
  if (config_lines.starts_with("\xEF\xBB\xBF")) config_lines.erase(0, 3);
  return verb == "read" && named == files.config &&
         (config_lines.starts_with(">>> This callers log was started at ") ||
          look_at_start(config_lines).caller_block) &&
         contains(line, ": it looks like a callers log, not a configuration");
}

// A failed run tells one failure, on standard error and on the console alike, with the reason of
// a fault that fired on the file it names, or of the board.
void check_failure_told(const trial& t, const told& said, int signal, const board_files& files) {
  if (said.errors_lost) return;
  if (signal != 0 && said.failures.empty()) {
    require(said.messages.empty() || said.output_lost, "an interrupt is no file's failure");
    return;
  }
  require(said.failures.size() == 1, "a failed run writes one failure line");
  const std::string_view line = said.failures[0];
  if (contains(line, "is NONE: nothing to count")) {
    require(t.b.log_shape == shape::none, "only a log of NONE is NONE");
    return;
  }
  require(line.starts_with("qorval: cannot "), "a failure line says what cannot be done");
  const std::string message_verb = said.verb == "open"   ? "Opening"
                                   : said.verb == "read" ? "Reading"
                                                         : "Writing";  // a journal not taken away, too
  const bool shown_alike = std::any_of(said.messages.begin(), said.messages.end(), [&](std::string_view message) {
    return contains(message, "Error " + message_verb + " " + said.named + " file for ");
  });
  // An interrupted run shows no message, whatever failed.
  if ((signal == 0 || !said.messages.empty()) && !said.output_lost)
    require(said.messages.size() == 1 && shown_alike, "the console's message names the failure line's file and verb");
  const std::string named = absolute(said.named);
  bool reason_fits = false;
  for (const fault& f : t.p.faults) {
    const bool fits_verb = fits(said.verb, static_cast<os::call>(f.kind)) || named.ends_with("-journal");
    if (failing(f) && f.path == named && fits_verb)
      reason_fits = reason_fits || contains(line, ": " + os::error_text(f.error));
  }
  require(reason_fits || reason_of_the_board(t, said, line, files),
          "the failure's reason is that of a fault that fired, or of the board");
}

// Only a bulletin the run made is told as left behind, and only when taking it away failed, or
// making sure it is gone from the disk did.
void check_left_behind_told(const trial& t, const told& said, const board_files& files) {
  if (said.errors_lost) return;
  for (std::string_view line : said.left_behind) {
    bool made_and_kept = false;
    for (std::size_t which = 0; which < bulletin_count; ++which)
      made_and_kept = made_and_kept || (contains(line, "\"" + t.m.named[which] + "\"") && !t.m.old[which] &&
                                        std::any_of(t.p.faults.begin(), t.p.faults.end(), [&](const fault& f) {
                                          return failing(f) &&
                                                 (is(f, os::call::remove_created) || is(f, os::call::sync_folder)) &&
                                                 f.path == files.bulletins[which];
                                        }));
    require(made_and_kept, "a bulletin told as left behind is one the run made and failed to take away");
  }
}

// What a bulletin may hold after the run, by its own file: the regular ones that a run replaces.
bool replaced_in_place(shape s) {
  return s != shape::none && s != shape::the_log && s != shape::held_name && s != shape::folder &&
         s != shape::fifo_reader && s != shape::fifo_no_reader;
}

// As it was before the run: its old bytes, or, made by the run, gone again (or left empty where
// the failure table says a failure on it may leave it so).
bool as_it_was(const trial& t, std::size_t which, const board_files& files) {
  const std::optional<std::string>& now = t.o.files[which];
  if (t.m.old[which]) return now == t.m.old[which];
  return !now || (now->empty() && may_leave(t.p, files.bulletins[which], testing::made_empty));
}

// Every bulletin holds its old text or its new text whole, unless the run said it could not give
// the old one back or left a made one behind. Before the replacing step none is touched; after a
// failure in it every bulletin nothing failed on is replaced all the same, as one bulletin's
// failure must not cost the others theirs; an interrupt, acted on once the step is done,
// replaces all or none.
void check_bulletins(const trial& t, const told& said, phase reached, int signal, const board_files& files,
                     const std::function<const std::string&(std::size_t)>& new_text) {
  std::size_t old_ones = 0, new_ones = 0, ordinary = 0;
  for (std::size_t which = 0; which < bulletin_count; ++which) {
    const shape s = t.b.bulletins[which];
    const std::string& path = files.bulletins[which];
    current_file = &t.m.paths.bulletins[which];
    if (s == shape::fifo_reader || s == shape::fifo_no_reader) {
      if (reached == phase::before_replacing)
        require(t.o.received[which].empty(), "a FIFO is not written before the replacing step");
      if (t.o.received[which].empty()) continue;
      require(new_text(which).starts_with(t.o.received[which]), "a FIFO's reader gets a prefix of the new text");
      if (t.o.status == 0) require(t.o.received[which] == new_text(which), "a complete run writes the whole new text");
      continue;
    }
    if (!replaced_in_place(s)) continue;
    const bool was = as_it_was(t, which, files);
    if (reached == phase::before_replacing) {
      require(was, "a bulletin is as it was until the replacing step");
      continue;
    }
    if (t.o.status == 0 && signal == 0) {
      require(t.o.files[which] == new_text(which), "a complete run replaces every bulletin with its new text");
      continue;
    }
    // The new texts are asked for only where the run may have written: a board the run stopped
    // at early may give none.
    const bool is_new = (reached == phase::replacing || !was) && t.o.files[which] == new_text(which);
    const bool lost_told = names(said.unrestored, t.m.named[which]) || names(said.left_behind, t.m.named[which]) ||
                           (said.errors_lost && failed_on(t.p, path));
    require(is_new || was || lost_told, "a bulletin holds its old text or its new text whole");
    if (reached == phase::replacing && !failed_on(t.p, path))
      require(is_new, "every bulletin is replaced though another could not be");
    ++ordinary, old_ones += was, new_ones += is_new;
  }
  current_file = nullptr;
  const bool any_failed = std::any_of(t.p.faults.begin(), t.p.faults.end(), failing);
  if (signal != 0 && !any_failed)
    require(old_ones == ordinary || new_ones == ordinary, "an interrupted run replaces every bulletin or none");
}

// Nothing but the bulletins appears in the board's folder: after a failure a bulletin the run made
// and did not fill is gone, save one it says it left behind or one the failure table lets a
// failure on it leave; the journal stays only where the run says so, or a fault on it may leave it.
void check_folder(const trial& t, const told& said, const std::vector<std::string>& before,
                  const std::vector<std::string>& after, const board_files& files,
                  const std::function<const std::string&(std::size_t)>& new_text) {
  for (const std::string& name : after) {
    if (std::find(before.begin(), before.end(), name) != before.end()) continue;
    const std::string path = board_folder + name;
    current_file = &path;
    bool allowed = false;
    for (std::size_t which = 0; which < bulletin_count; ++which) {
      if (files.bulletins[which] == path)
        allowed = allowed || as_it_was(t, which, files) || t.o.files[which] == new_text(which) ||
                  names(said.left_behind, t.m.named[which]) || (said.errors_lost && failed_on(t.p, path));
      if (t.m.named[which] != "NONE" && absolute(t.m.named[which]) + "-journal" == path)
        allowed = allowed || failed_on(t.p, path) || said.errors_lost ||
                  std::any_of(said.failures.begin(), said.failures.end(),
                              [](std::string_view line) { return contains(line, "-journal\""); });
    }
    require(allowed, "nothing but the bulletins appears in the board's folder");
  }
  current_file = nullptr;
}

// The new texts: those of the same board with every bulletin missing and no fault, the built-in
// colours where a fault stopped the scheme's opening. A clean complete run of a board whose
// bulletins it made is that run itself. Most inputs differ from the one before only in their
// plan, so the last reference is kept.
std::array<std::string, bulletin_count> reference_texts(const trial& t, const board_files& files) {
  board reference = t.b;
  for (const fault& f : t.p.faults)
    if (failing(f) && f.path == files.named_scheme && (is(f, os::call::open_for_reading) || is(f, os::call::info_of)))
      reference.scheme_shape = shape::missing;
  static std::string last_key;
  static std::array<std::string, bulletin_count> last_texts;
  std::string key =
      std::to_string(static_cast<int>(reference.scheme_shape)) + std::to_string(static_cast<int>(t.b.log_shape));
  for (const std::string* part : {&t.b.scheme, &t.b.log, &t.b.name_line, &t.b.excluded})
    key += std::to_string(part->size()) + ":" + *part;
  if (key != last_key) {
    last_key.clear();
    const outcome clean = run_on(make_board(reference, true), nullptr);
    require(clean.status == 0, "the board without its faults and odd bulletins gives bulletins");
    for (std::size_t k = 0; k < bulletin_count; ++k) last_texts[k] = clean.files[k].value_or("");
    check_well_formed(reference, last_texts);
    check_table(reference, last_texts);
    last_key = std::move(key);
  }
  return last_texts;
}

// Every check of a run the power stayed on for.
void check_run(const trial& t, const std::vector<std::string>& before, const std::vector<std::string>& after) {
  const board_files files = files_of(t.m);
  require(t.o.config == t.m.config, "the configuration is as it was");
  if (t.b.log_shape == shape::earlier) require(t.o.log == t.b.log, "the callers log is as it was");
  require(t.o.log_received.empty(), "nothing is written to the callers log");
  if (t.b.scheme_shape == shape::earlier) require(t.o.scheme == t.b.scheme, "the colour scheme is as it was");
  require(t.o.open_handles == 0, "every file is closed when the run ends");

  int signal = 0;  // the first to arrive
  std::uint64_t interrupted_at = 0;
  for (const fault& f : t.p.faults)
    if (f.fired_at != 0 && f.kind == call_kinds && (signal == 0 || f.fired_at < interrupted_at))
      signal = f.signal, interrupted_at = f.fired_at;
  const bool faulted = std::any_of(t.p.faults.begin(), t.p.faults.end(), failing);
  if (signal != 0)
    require(t.o.status == 128 + signal, "an interrupted run ends as the first signal ends it");
  else
    require(t.o.status == 0 || t.o.status == 1, "the run ends with status 0 or 1");

  const told said = what_was_told(t.p, t.o);
  const phase reached = phase_of(t.o, said, signal);
  ++counts.inputs;
  counts.replacing += reached == phase::replacing;
  counts.faulted += faulted;
  counts.interrupted += signal != 0;
  counts.failed += t.o.status == 1;

  check_certain(t, said, files);
  // A bulletin path whose file holds something other than that form's bulletin of this program
  // is refused, whichever form's it is: the run never replaces it.
  if (std::find(t.b.bulletins.begin(), t.b.bulletins.end(), shape::foreign) != t.b.bulletins.end())
    require(t.o.status != 0 && reached != phase::replacing, "a file that is not that form's bulletin is refused");
  if (t.b.how == command::extra_arguments && !said.errors_lost)
    require(contains(t.o.errors, "qorval: warning: arguments after the configuration file are ignored: "),
            "arguments after the configuration's path are warned of");
  if (t.o.status == 0) {
    check_success_excused(t, said, files);
    check_journal_warned(t, said);
  } else {
    check_failure_told(t, said, signal, files);
  }
  check_left_behind_told(t, said, files);

  const bool all_made =
      std::all_of(t.b.bulletins.begin(), t.b.bulletins.end(), [](shape s) { return s == shape::missing; });
  std::optional<std::array<std::string, bulletin_count>> new_texts;
  if (t.o.status == 0 && signal == 0 && !faulted && all_made) {
    new_texts.emplace();
    for (std::size_t which = 0; which < bulletin_count; ++which) (*new_texts)[which] = t.o.files[which].value_or("");
  }
  const std::function<const std::string&(std::size_t)> new_text = [&](std::size_t which) -> const std::string& {
    if (!new_texts) new_texts = reference_texts(t, files);
    return (*new_texts)[which];
  };
  check_bulletins(t, said, reached, signal, files, new_text);
  check_folder(t, said, before, after, files, new_text);
  if (new_texts && all_made && !faulted && signal == 0) {
    check_well_formed(t.b, *new_texts);
    check_table(t.b, *new_texts);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)earlier_bulletins();
  const board b = read_board(fuzzing::as_text(data, size));
  current_input = fuzzing::as_text(data, size);
  // A check first, on a board of its own; then the run on the same board and plan, which every
  // check below is made on, and whose status the check's must be when no fault fired in either.
  std::optional<int> check_status;
  if (b.how == command::check) check_status = check_changes_nothing(b);
  const made_board m = make_board(b, false);
  const std::vector<std::string> before = memory::names_in("/board");
  plan p;
  p.faults = b.faults;
  const outcome o = run_on(m, &p, b.how == command::check ? command::run : b.how);
  const std::vector<std::string> after = memory::names_in("/board");
  current_input = fuzzing::as_text(data, size);
  const trial t{b, m, p, o};
  current = &t;
  if (std::getenv("QORVAL_FUZZ_SHOW") != nullptr) describe(t);
  const bool any_fired = std::any_of(p.faults.begin(), p.faults.end(), [](const fault& f) { return f.fired_at != 0; });
  // A FIFO is only looked at by a check, as opening it would give its reader an empty read: whether
  // a reader is there is told only by a run.
  const bool unread_fifo =
      std::find(b.bulletins.begin(), b.bulletins.end(), shape::fifo_no_reader) != b.bulletins.end();
  if (check_status && !any_fired && !unread_fifo)
    require(o.status == *check_status, "a check ends with the status of the run");
  if (p.cut) {
    ++counts.inputs;
    ++counts.cut;
    for (std::size_t which = 0; which < bulletin_count; ++which)
      if (o.files[which] != m.old[which] && o.files[which].value_or("") != "") {
        ++counts.cut_replacing;
        break;
      }
    check_after_power_cut(b, m, p, o);
  } else {
    check_run(t, before, after);
  }
  current = nullptr;
  return 0;
}
