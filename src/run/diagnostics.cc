// diagnostics.cc - the lines the run writes on standard error.
#include "run/diagnostics.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <optional>

#include "analysis/line_rules.h"
#include "config/colour_scheme.h"
#include "platform/os.h"
#include "screen/cp437.h"

namespace qorval {

namespace {

// Turns the records a run collected into lines and writes them to standard error. write_report
// drives it: it has each line built without a line feed, adds the line feed and hands the line to
// write_line, which copes with interrupts. A failure's line is put together from its kind, which
// gives the verb and the closing remark, and its cause, which gives the reason; a warning's comes
// from the overload of words for its type. The lines of one report share a report_writer, so once
// it gives up, the rest of the report is dropped.
constexpr std::string_view program = "qorval: ";
constexpr std::string_view warning_prefix = "qorval: warning: ";
// Counted in bytes of the source text, before escaping: sixty control bytes are not cut, though
// they print as 240 characters.
constexpr std::size_t shown_text_limit = 60;  // a longer text from the board's files is cut, "..." after it

// How to write the operator's files in code page 437. Windows has no iconv, and the "ANSI" that
// Notepad saves is Windows-1252, not code page 437: only its ASCII letters are the same bytes.
std::string_view code_page_437_advice(std::string_view posix) {
  // The result is a view, on POSIX of the caller's own text, so that text must outlive it; the
  // callers pass literals and copy the result at once.
  return os::running_on() == os::system_family::windows
             ? "keep the file to plain ASCII letters and save it in Notepad as \"ANSI\" (or type other letters as "
               "their code page 437 bytes), or save it with an editor that writes code page 437"
             : posix;
}

std::string_view role_name(file_role role) {
  switch (role) {
    case file_role::configuration:
      return "configuration file";
    case file_role::callers_log:
      return "callers log";
    case file_role::ansi_bulletin:
      return "ANSI bulletin";
    case file_role::ascii_bulletin:
      return "ASCII bulletin";
    case file_role::rip_bulletin:
      return "RIP bulletin";
    case file_role::colour_scheme:
      return "colour scheme";
    case file_role::journal:
      return "journal";
  }
  // Catches a role that no case names, so that the line still has a noun.
  return "file";
}

// Always two digits, high half first: byte 0x1B becomes \x1B. The unsigned parameter keeps both
// indexes within 0 to 15.
void append_hex(std::string& out, unsigned char byte) {
  constexpr char digits[] = "0123456789ABCDEF";
  out += "\\x";
  out += digits[byte >> 4];
  out += digits[byte & 0x0F];
}

// A text in double quotes: control bytes, the quote and the backslash escaped, so the line stays
// one line and says exactly what the file holds. Paths are shown whole and byte for byte, their
// backslashes as they are where a backslash separates folders, so a Windows path reads as the
// operator typed it; texts read from the board's files are code page 437, shown as UTF-8, and a
// long one is cut.
std::string quoted(std::string_view text, bool cp437) {
  std::string out = "\"";
  const bool path = !cp437;
  // A path is never cut, since the operator needs all of it to find the file.
  const bool cut = !path && text.size() > shown_text_limit;
  const bool escape_backslash = !path || !os::backslash_separates_folders();
  for (char c : cut ? text.substr(0, shown_text_limit) : text) {
    // Plain char may be signed; without the cast a byte such as 0x82 would be negative, pass the
    // test for control bytes and never reach the conversion from code page 437.
    const auto byte = static_cast<unsigned char>(c);
    // Tested first, so a control byte is escaped in both kinds of text. A high byte in a path
    // falls through to the last branch and is kept as it is.
    if (byte < 0x20 || byte == 0x7F)
      append_hex(out, byte);
    else if (byte == '"' || (byte == '\\' && escape_backslash))
      out += '\\', out += c;
    else if (byte >= 0x80 && cp437)
      out += cp437_to_utf8(byte);
    else
      out += c;
  }
  // The dots stand outside the closing quote, so they cannot be taken for part of the text.
  out += cut ? "\"..." : "\"";
  return out;
}

// Serves also for texts that are not paths but must appear whole and byte for byte, such as the
// log markers and a configuration line.
std::string quoted_path(std::string_view path) { return quoted(path, false); }
std::string quoted_text(std::string_view text) { return quoted(text, true); }

// "(configuration line 2, looked for in /srv/bbs)", or as much of it as applies.
std::string where(std::size_t config_line, const std::string& folder, std::string_view folder_words) {
  // Zero for the line and an empty folder each mean "leave this out"; with neither, the result is
  // empty. Otherwise it begins with a space, so callers append it straight after a name. The
  // folder words must bring their own trailing space.
  std::string parts;
  if (config_line != 0) parts = "configuration line " + std::to_string(config_line);
  if (!folder.empty()) {
    if (!parts.empty()) parts += ", ";
    parts += folder_words;
    parts += folder;
  }
  return parts.empty() ? std::string() : " (" + parts + ")";
}

// Gives the part after the colon. Each cause but `system` returns its own wording; `system` leaves
// the switch and takes the text of os_error. Which of the other_ fields are read depends on the
// cause.
std::string reason(const failure_record& f) {
  switch (f.cause) {
    case failure_cause::not_a_bulletin:
      return "it holds something other than a bulletin of this program; empty or remove it if it is to be replaced";
    case failure_cause::unreadable_bulletin:
      return "it may be written but not read, so it cannot be told to be a bulletin of this program; make it "
             "readable, or empty or remove it if it is to be replaced";
    case failure_cause::utf16_text:
      return "it is UTF-16 text; " + std::string(code_page_437_advice("save it as plain text in code page 437"));
    case failure_cause::callers_log:
      return "it is a callers log";
    case failure_cause::other_form: {
      const std::size_t low = std::min(f.config_line, f.other_line), high = std::max(f.config_line, f.other_line);
      // The article fits as long as other_role is a bulletin: "a RIP bulletin", but "an ANSI
      // bulletin" and "an ASCII bulletin".
      return "it holds " + std::string(f.other_role == file_role::rip_bulletin ? "a " : "an ") +
             std::string(role_name(f.other_role)) + ", and configuration line " + std::to_string(f.config_line) +
             " is the " + std::string(role_name(f.role)) + "'s: are lines " + std::to_string(low) + " and " +
             std::to_string(high) + " swapped?";
    }
    case failure_cause::guarded: {
      std::string text =
          "it is the " + std::string(f.other_role == file_role::configuration ? std::string_view("configuration")
                                                                              : role_name(f.other_role));
      if (f.other_line != 0) text += ", configuration line " + std::to_string(f.other_line);
      return text;
    }
    case failure_cause::cannot_lock:
      return "it cannot be locked: " + os::error_text(f.os_error);
    case failure_cause::log_is_bulletin:
      return "it is a bulletin of this program, not a callers log: is a configuration line missing or out of place?";
    case failure_cause::config_is_log:
      return "it looks like a callers log, not a configuration";
    case failure_cause::missing_line:
      return "the configuration has no line " + std::to_string(f.config_line);
    case failure_cause::journal_not_ours:
      return "it is not a journal of this program; move it away, as the bulletins' journal is kept there";
    case failure_cause::journal_other_configuration:
      return "it was left by a run of another configuration, whose " + std::string(role_name(f.other_role)) + " is " +
             quoted_path(f.other_path) + "; run that configuration, or remove the journal";
    case failure_cause::journal_bulletin_changed:
    case failure_cause::journal_bulletin_gone: {
      // Both causes name the bulletin that does not fit, with its own configuration line; the
      // journal is already named at the front of the line by file_failure_line. Only the middle of
      // the sentence differs between them.
      std::string text =
          "the " + std::string(role_name(f.other_role)) + " " + quoted_path(f.other_path) + where(f.other_line, {}, {});
      text += f.cause == failure_cause::journal_bulletin_gone
                  ? " is no longer the file written by a run that was cut short"
                  : " has changed since a run was cut short";
      if (!f.began_at.empty()) text += " (it began at " + f.began_at + ")";
      return text + "; look at the bulletin, then remove the journal";
    }
    case failure_cause::system:
      break;
  }
  // Only the system's own errors get here. The additions below are hints after the system's text,
  // never in place of it.
  std::string text = os::error_text(f.os_error);
  // A path that begins like an option was most likely meant as one.
  if (f.role == file_role::configuration && f.kind == failure_kind::opening && f.path.starts_with('-'))
    text += "; qorval --help shows the usage";
  // The system's text for this error does not mention a lock, so the likely remedy, closing the
  // other program, would not be plain from it.
  if (is_bulletin(f.role) && f.kind == failure_kind::opening && f.os_error == EWOULDBLOCK)
    text += ": another program holds it locked";
  return text;
}

std::string file_failure_line(std::string_view verb, const failure_record& f, std::string_view folder_words) {
  std::string line(program);
  line += verb;
  line += role_name(f.role);
  line += ' ';
  line += quoted_path(f.path);
  line += where(f.config_line, f.folder, folder_words);
  line += ": ";
  line += reason(f);
  return line;
}

std::string log_named(const std::string& path, std::size_t config_line, const std::string& folder) {
  return "callers log " + quoted_path(path) + where(config_line, folder, "in ");
}

std::string scheme_named(const std::string& path) { return "colour scheme " + quoted_path(path); }

// Built from the marker constants, so the hint follows them when one is changed. Net-mail is kept
// out of the array because the last form takes "or" before it.
std::string expected_message_lines() {
  const std::string_view forms[] = {marker::public_msg, marker::non_public_msg, marker::public_conference,
                                    marker::private_conference};
  std::string text = "lines holding ";
  for (std::string_view form : forms) text += quoted_path(form) + ", ";
  return text + "or " + quoted_path(marker::netmail);
}

// Each warning's words, after "qorval: warning: ".
std::string words(const warning::extra_arguments& w) {
  // Each argument is quoted by itself, so one that holds spaces is not read as two.
  std::string line = "arguments after the configuration file are ignored:";
  for (const std::string& argument : w.arguments) line += " " + quoted_path(argument);
  return line;
}

std::string words(const warning::none_look_alike& w) {
  // Shown byte for byte, so the small letters or stray spaces that kept the line from being NONE
  // can be seen.
  return "configuration line " + std::to_string(w.config_line) + " is " + quoted_path(w.text) +
         ", taken as a path: only NONE in capitals and alone leaves an item out";
}

std::string words(const warning::colour_scheme_unopened& w) {
  return "cannot open " + scheme_named(w.path) + where(w.config_line, w.folder, "looked for in ") + ": " +
         os::error_text(w.os_error) + "; the built-in colours are used";
}

std::string words(const warning::colour_value_not_number& w) {
  return scheme_named(w.path) + " line " + std::to_string(w.file_line) +
         " holds no number, taken as 0: " + quoted_text(w.text);
}

std::string words(const warning::colour_values_not_numbers_more& w) {
  return scheme_named(w.path) + ": " + std::to_string(w.count) + " more value lines hold no number, each taken as 0";
}

std::string words(const warning::colour_scheme_short& w) {
  return scheme_named(w.path) + " ends at line " + std::to_string(w.last_line) + " after " +
         std::to_string(w.values_read) + " of its " + std::to_string(colour_slots) +
         " values: the rest are 0, the header and footer lines empty";
}

std::string words(const warning::excluded_look_alike& w) {
  // Both names are quoted the same way, so a difference in case or spaces shows when they are
  // compared side by side.
  return "excluded name " + quoted_text(w.excluded) + where(w.config_line, {}, {}) +
         " matched no caller, but the log has " + quoted_text(w.caller) +
         ": names are compared exactly, letter case and spaces included";
}

std::string words(const warning::log_without_callers& w) {
  return log_named(w.path, w.config_line, w.folder) +
         " holds no caller block: it may not be the board's callers log, or its blocks are " +
         "not in the expected form (a line holding " + quoted_path(marker::caller) + ", then one holding " +
         quoted_path(marker::called_at) + ")";
}

std::string words(const warning::log_shrank& w) {
  return log_named(w.path, w.config_line, w.folder) + " was " + std::to_string(w.size_at_start) +
         " bytes when the scan began and " + std::to_string(w.size_at_end) +
         " when it ended: it was rotated or cut while it was read, and the bulletins count what was read";
}

std::string words(const warning::bulletin_waited& w) {
  // Rounds to the nearest tenth in whole numbers: 1249 ms gives 12 and prints 1.2, 1250 ms gives
  // 13 and prints 1.3. A wait under 50 ms prints as 0.0.
  const std::int64_t tenths = (w.waited_ms + 50) / 100;
  return std::string(role_name(w.role)) + " " + quoted_path(w.path) + where(w.config_line, w.folder, "in ") +
         ": another program held it locked; the run waited " + std::to_string(tenths / 10) + "." +
         std::to_string(tenths % 10) + " seconds for it";
}

std::string words(const warning::log_without_messages& w) {
  // Only a count of exactly 1 takes the singular.
  return log_named(w.path, w.config_line, w.folder) + " has " + std::to_string(w.caller_blocks) +
         (w.caller_blocks == 1 ? " caller block" : " caller blocks") +
         " but not one message line was counted: it may not be the board's callers log, or its message " +
         "lines are not in the expected form (" + expected_message_lines() + ")";
}

std::string words(const warning::odd_path& w) {
  std::string_view what;
  switch (w.oddity) {
    case path_oddity::leading_white_space:
      what = "begins with white space";
      break;
    case path_oddity::trailing_white_space:
      what = "ends in white space";
      break;
    case path_oddity::control_byte:
    // Grouped with the control byte so that every listed value sets `what`, although a warning is
    // never made with none.
    case path_oddity::none:  // not warned of
      what = "holds a control character";
      break;
  }
  return "configuration line " + std::to_string(w.config_line) + " is " + quoted_path(w.text) + ", which " +
         std::string(what) + ": the path is taken as written";
}

std::string words(const warning::utf8_text& w) {
  // An empty scheme path marks a text from the configuration; otherwise the colour scheme and its
  // own line number are named.
  const std::string named = w.scheme_path.empty()
                                ? "configuration line " + std::to_string(w.config_line)
                                : scheme_named(w.scheme_path) + " line " + std::to_string(w.scheme_line);
  // The same bytes are quoted twice: first untouched, as the operator typed them, then read as
  // code page 437, as callers would see them. An e with an acute accent, bytes C3 A9, comes out
  // the second time as two unrelated signs. Only the second is cut when long.
  return named + " holds UTF-8 text, " + quoted_path(w.text) + ", which the bulletins (code page 437) show as " +
         quoted_text(w.text) + ": " +
         std::string(code_page_437_advice("convert the file with iconv -f UTF-8 -t CP437"));
}

std::string words(const warning::colour_value_missing& w) {
  // When one value line is left out, the header text slides into the last value's place, where it
  // holds no number, and the file runs out one line early. Those two signs together are what this
  // warning rests on.
  return scheme_named(w.path) + " ends before its " + (w.header_read ? "footer" : "header") +
         " line and its last value line (line " + std::to_string(w.last_value_line) +
         ") holds no number: a value line is probably missing, so each later line moved up one";
}

std::string words(const warning::colour_text_like_value& w) {
  // The opposite slip: a value line written twice pushes the last value into the header's place,
  // or the header into the footer's, so a number turns up where text belongs.
  return scheme_named(w.path) + " line " + std::to_string(w.file_line) + ", its " + (w.footer ? "footer" : "header") +
         " line, reads like a value line: " + quoted_text(w.text) +
         ": a value line is probably written twice, so each later line moved down one";
}

std::string words(const warning::journal_unwritten& w) {
  // The line number is 0 because no configuration line names the journal; just the folder is
  // shown.
  return "journal " + quoted_path(w.path) + where(0, w.folder, "in ") +
         " could not be written: " + os::error_text(w.os_error) +
         "; the bulletins were replaced without it, so a crash while they were could " + "have torn one";
}

// "\"A\"", "\"A\" and \"B\"", "\"A\", \"B\" and \"C\"".
std::string listed(const std::vector<std::string>& paths) {
  std::string text;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    // The last path is joined with "and", those between with a comma, and the first with nothing.
    // An empty list gives an empty text, so check_line tests for that before it writes a verb.
    if (i != 0) text += i + 1 == paths.size() ? " and " : ", ";
    text += quoted_path(paths[i]);
  }
  return text;
}

}  // namespace

std::string recovery_line(const recovery_notice& notice) {
  std::string line = std::string(program) + "a run was cut short";
  if (!notice.began_at.empty()) line += " (it began at " + notice.began_at + ")";
  // Two outcomes share the opening: either bulletins had to be put back, or the run had not yet
  // changed one and only its journal was removed.
  if (notice.put_back)
    return line + ": its bulletins were put back, from its journal " + quoted_path(notice.journal_path);
  return line + " before it changed a bulletin: its journal " + quoted_path(notice.journal_path) + " was taken away";
}

std::string check_line(const check_summary& check) {
  std::string line = std::string(program) + "check: nothing written; ";
  // Comes first because an interrupted check has not seen everything, so nothing it gathered is
  // reported as what a run would do.
  if (check.interrupted) return line + "the check was interrupted";
  // Added before the tests below return, so a journal is told of even when the run would fail or
  // write no bulletin.
  if (!check.journal_found.empty())
    line += "a run was cut short and left its journal " + quoted_path(check.journal_found) +
            ": a run would first put its bulletins back; ";
  if (check.failed) return line + "a run would fail as above and replace nothing";
  if (check.replaced.empty() && check.created.empty()) return line + "a run would write no bulletin";
  line += "a run would ";
  if (!check.replaced.empty()) line += "replace " + listed(check.replaced);
  // Joins the two lists only when both have entries: a run would replace "A" and "B", and create
  // "C".
  if (!check.replaced.empty() && !check.created.empty()) line += ", and ";
  if (!check.created.empty()) line += "create " + listed(check.created);
  if (check.no_journal)
    line += "; no journal can be made beside the bulletins, so a crash while they are replaced could tear one";
  return line;
}

std::string output_failure_line(int os_error) {
  return std::string(program) + "cannot write to standard output: " + os::error_text(os_error);
}

// The one flag picks both the verb and the folder words, which keeps "cannot open" with "looked
// for in" and "cannot read" with "in".
std::string shown_file_failure_line(bool opening, std::string_view path, const std::string& folder, int os_error) {
  return std::string(program) + (opening ? "cannot open " : "cannot read ") + quoted_path(path) +
         where(0, folder, opening ? "looked for in " : "in ") + ": " + os::error_text(os_error);
}

// The kind chooses the verb and, where files may be left in an unusual state, a closing remark
// that tells the operator what state that is.
std::string failure_line(const failure_record& f) {
  switch (f.kind) {
    case failure_kind::opening:
      return file_failure_line("cannot open ", f, "looked for in ");
    case failure_kind::reading:
      return file_failure_line("cannot read ", f, "in ");
    case failure_kind::writing:
      return file_failure_line("cannot write ", f, "in ");
    case failure_kind::closing:
      return file_failure_line("cannot close ", f, "in ") + "; its new text is written";
    case failure_kind::restoring:
      return file_failure_line("cannot give back the old text of ", f, "in ") + "; it may hold part of the new text";
    case failure_kind::removing:
      // A journal left behind matters more than a new bulletin left behind: the next run acts on
      // it and first puts the old texts back. So the two need different remarks.
      if (f.role == file_role::journal)
        return file_failure_line("cannot take away ", f, "in ") +
               "; the bulletins are replaced, and the next run puts them back from it first, then replaces them again";
      return file_failure_line("cannot take away ", f, "in ") + "; this run made it, and it is left behind";
    case failure_kind::recovering:
      return file_failure_line("cannot put back the bulletins from ", f, "in ") + "; it is left in place";
    case failure_kind::log_is_none:
      // Has no path to quote, so it does not go through file_failure_line.
      return std::string(program) + "the callers log" + where(f.config_line, {}, {}) + " is NONE: nothing to count";
    case failure_kind::out_of_memory:
      break;
  }
  // The constant ends in a line feed so that it can be written as it stands; it is dropped here
  // because every line this function returns comes without one.
  return std::string(out_of_memory_line.substr(0, out_of_memory_line.size() - 1));
}

std::string warning_line(const warning_record& w) {
  // The overload is chosen by the type the variant holds. A new kind of warning without its own
  // words does not compile here, so none can be forgotten.
  return std::string(warning_prefix) + std::visit([](const auto& kind) { return words(kind); }, w);
}

namespace {

// Standard error once a run is interrupted. A line the signal cuts short (its write gives EINTR,
// or takes only part of it) is tried again until it is whole, so that a failure told before the
// interrupt is not lost, or left half told. A second interrupt, or a second gone by since the
// first line was cut short (a reader that has stalled), gives standard error up: nothing more is
// written there, and the run ends by its signal all the same.
constexpr std::int64_t cut_line_limit_ms = 1000;
// Keeps the retries from spinning while standard error takes nothing; about a hundred pauses fit
// into the limit.
constexpr std::int64_t cut_line_pause_ms = 10;

// One of these lasts for a whole report. The time of the first cut is set once and never reset, so
// the limit covers all the lines together, not each anew, and given_up stays set.
struct report_writer {
  os::file_handle out;
  std::optional<std::int64_t> first_cut_ms{};
  bool given_up = false;
};

// Allocates nothing, so the out-of-memory line goes the same way. A failure to write to standard
// error is not told: it is the last place to tell anything.
void write_line(report_writer& w, std::string_view line) {
  while (!w.given_up && !line.empty()) {
    const os::io_result put = os::write(w.out, line.data(), line.size());
    // Taking off what was written makes the next pass go on from there, so nothing is repeated.
    // The minimum keeps the count within the text, as removing more than its size is undefined.
    line.remove_prefix(std::min(put.bytes, line.size()));
    if (line.empty()) return;
    // An error other than EINTR, or no bytes without an error, would repeat without end, so this
    // line is dropped. given_up stays false, and the next line is still tried.
    if ((put.error != 0 && put.error != EINTR) || (put.error == 0 && put.bytes == 0)) return;
    if (os::interrupt_received() == 0) continue;  // a short write alone: the rest goes next
    const std::int64_t now = os::clock_ms();
    if (!w.first_cut_ms) w.first_cut_ms = now;
    // If the first cut came at 5000 ms, a line still unfinished at 6000 ms ends the report; a
    // second interrupt ends it at once, whatever the time.
    if (os::interrupt_count() > 1 || now - *w.first_cut_ms >= cut_line_limit_ms) {
      w.given_up = true;
      return;
    }
    // Waits only if nothing was taken; after a partial write the rest is tried straight away.
    if (put.bytes == 0) os::pause_through_interrupt(cut_line_pause_ms);
  }
}

}  // namespace

void write_report(const run_report& report, os::file_handle out) {
  report_writer w{out};
  // Building a line can run out of memory. The work is split into two guarded halves, so that a
  // failure in the first does not keep the out-of-memory line or the check's lines from being
  // tried.
  try {
    if (report.recovered) write_line(w, recovery_line(*report.recovered) + "\n");
    for (const warning_record& warned : report.warnings) write_line(w, warning_line(warned) + "\n");
    // The out-of-memory failure is left to the line below the first half, because failure_line
    // would have to allocate a string for it.
    if (report.failure && report.failure->kind != failure_kind::out_of_memory)
      write_line(w, failure_line(*report.failure) + "\n");
    for (const failure_record& f : report.unrestored) write_line(w, failure_line(f) + "\n");
  } catch (const std::bad_alloc&) {
  }
  // Stands outside both try blocks since it allocates nothing, and adds no line feed because the
  // constant brings its own.
  if (report.failure && report.failure->kind == failure_kind::out_of_memory) write_line(w, out_of_memory_line);
  try {
    // Told before the check's own line, so that line stays the last of the report.
    if (report.check && report.check->rows_error != 0)
      write_line(w, output_failure_line(report.check->rows_error) + "\n");
    if (report.check) write_line(w, check_line(*report.check) + "\n");
  } catch (const std::bad_alloc&) {
  }
}

// An empty result makes `where` leave the folder out, so a message names a folder only if the path
// alone does not tell where the file is.
std::string folder_of(std::string_view path, const std::string& current_folder) {
  return os::is_relative_path(path) ? current_folder : std::string();
}

}  // namespace qorval
