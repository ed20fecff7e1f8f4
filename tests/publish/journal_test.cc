// The journal and a crash: with the files in memory, a power cut after any call of the run keeps
// of what was not yet synced any mix, page by page; the next run (whose callers log is gone, so it
// fails once it has looked for a journal) leaves the three bulletins all old or all new, each
// whole, and no journal. And the journal of a run cut short is never put to use on files that do
// not fit it.
#include "publish/journal.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "platform/os.h"
#include "platform/os_memory.h"
#include "run/diagnostics.h"
#include "run/run.h"

namespace qorval {
namespace {

namespace memory = os::memory;

const char* const bulletins[] = {"/board/TOPTEN.ANS", "/board/TOPTEN.ASC", "/board/TOPTEN.RIP"};
constexpr const char* journal = "/board/TOPTEN.ANS-journal";

std::string source_file(const std::string& name) {
  std::ifstream in(std::string(QORVAL_SOURCE_DIR "/examples/") + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The example board in memory; `log` as its callers log.
void set_up_board(const std::string& log) {
  memory::reset();
  memory::make_folder("/board");
  memory::set_current_folder("/board");
  memory::put_file("QORVAL.CFG", source_file("QORVAL.CFG"));
  memory::put_file("QORVAL.CLR", source_file("QORVAL.CLR"));
  memory::put_file("CALLERS.LOG", log);
}

int run_once(run_report& report) {
  operator_console oc;
  return run({}, oc, report);
}

std::array<std::optional<std::string>, 3> bulletins_now() {
  return {memory::file_bytes(bulletins[0]), memory::file_bytes(bulletins[1]), memory::file_bytes(bulletins[2])};
}

// The bulletins of a whole run on a board without bulletins, with `log`.
std::array<std::optional<std::string>, 3> bulletins_after(const std::string& log) {
  set_up_board(log);
  run_report report;
  EXPECT_EQ(0, run_once(report));
  return bulletins_now();
}

// The power cut: at call `at`, what was not synced is kept or lost as `keep` says, and every
// later call of the run fails, as on a machine that has gone.
struct cut_plan {
  std::uint64_t at = 0;
  std::function<bool()> keep;
  bool cut = false;
};

os::fault cut_hook(const os::seam_call& call, void* context) {
  cut_plan& plan = *static_cast<cut_plan*>(context);
  if (!plan.cut && call.number == plan.at) {
    memory::power_cut(plan.keep);
    plan.cut = true;
  }
  return {.error = plan.cut ? EIO : 0};
}

// A run on the board cut short by a power cut at the first write of a bulletin, everything not
// yet synced kept: its journal is whole. Whether the run got there.
bool cut_at_the_first_bulletin_write() {
  cut_plan plan{.keep = [] { return true; }};
  os::set_fault_hook(
      [](const os::seam_call& call, void* context) {
        cut_plan& p = *static_cast<cut_plan*>(context);
        if (!p.cut && call.what == os::call::reserve) {
          memory::power_cut(p.keep);
          p.cut = true;
        }
        return os::fault{.error = p.cut ? EIO : 0};
      },
      &plan);
  run_report cut_run;
  (void)run_once(cut_run);
  os::set_fault_hook(nullptr, nullptr);
  return plan.cut;
}

// The example configuration with the callers log at `log_path`.
std::string configuration_with_log(const std::string& log_path) {
  std::string config = source_file("QORVAL.CFG");
  config.replace(config.find("CALLERS.LOG"), 11, log_path);
  return config;
}

// What a check of the bulletins after a crash and the next run asks: all old or all new, each
// whole, and no journal.
void expect_one_side(const std::array<std::optional<std::string>, 3>& old_texts,
                     const std::array<std::optional<std::string>, 3>& new_texts) {
  const auto now = bulletins_now();
  EXPECT_TRUE(now == old_texts || now == new_texts);
  EXPECT_FALSE(memory::exists(journal));
}

TEST(power_cut, at_any_call_leaves_the_bulletins_all_old_or_all_new_after_the_next_run) {
  const std::string full_log = source_file("CALLERS.LOG");
  const std::string short_log = full_log.substr(0, full_log.find("CALLER # 20"));
  const auto old_texts = bulletins_after(short_log);
  const auto new_texts = bulletins_after(full_log);
  ASSERT_NE(old_texts[0], new_texts[0]);
  const std::array<std::optional<std::string>, 3> no_bulletins{};
  for (const bool new_board : {false, true}) {
    std::uint64_t calls = 0;
    for (std::uint64_t at = 1; calls == 0; ++at) {
      // Nothing kept that was not synced, everything kept, then mixes.
      for (unsigned choice = 0; choice < 24 && calls == 0; ++choice) {
        SCOPED_TRACE((new_board ? std::string("a new board") : std::string("yesterday's bulletins")) +
                     ", cut at call " + std::to_string(at) + ", choice " + std::to_string(choice));
        set_up_board(full_log);
        memory::put_file("NEXT.CFG", configuration_with_log("MOVED.LOG"));
        if (!new_board)
          for (std::size_t which = 0; which < 3; ++which) memory::put_file(bulletins[which], *old_texts[which]);
        std::mt19937 random(choice);
        cut_plan plan{.at = at, .keep = [&] { return choice == 1 || (choice > 1 && (random() & 1) != 0); }};
        os::set_fault_hook(cut_hook, &plan);
        run_report cut_run;
        (void)run_once(cut_run);
        os::set_fault_hook(nullptr, nullptr);
        if (!plan.cut) {
          calls = at;  // the run made fewer calls: every one has been cut at
          break;
        }
        // The next run: its log has been moved away, so it fails once it has put right what it
        // found.
        operator_console oc;
        run_report next;
        EXPECT_EQ(1, run({"NEXT.CFG"}, oc, next));
        expect_one_side(new_board ? no_bulletins : old_texts, new_texts);
        if (::testing::Test::HasFailure()) return;
      }
    }
    EXPECT_GT(calls, 40u);
    // A cut just after a run that said it was complete loses nothing of it.
    set_up_board(full_log);
    memory::put_file("NEXT.CFG", configuration_with_log("MOVED.LOG"));
    if (!new_board)
      for (std::size_t which = 0; which < 3; ++which) memory::put_file(bulletins[which], *old_texts[which]);
    run_report complete;
    ASSERT_EQ(0, run_once(complete));
    memory::power_cut([] { return false; });
    operator_console oc;
    run_report next;
    EXPECT_EQ(1, run({"NEXT.CFG"}, oc, next));
    expect_one_side(new_texts, new_texts);
  }
}

// A bulletin the run made, which another program then held for a moment, is found again by the
// next try as if it had been there: a power cut after the run said it was complete still finds it,
// also in a folder of its own, which nothing else of the run syncs.
TEST(power_cut, after_a_complete_run_keeps_a_bulletin_another_held_as_it_was_made) {
  const auto new_texts = bulletins_after(source_file("CALLERS.LOG"));
  set_up_board(source_file("CALLERS.LOG"));
  memory::make_folder("/board/rip");
  std::string config = source_file("QORVAL.CFG");
  config.replace(config.find("TOPTEN.RIP"), 10, "rip/TOPTEN.RIP");
  memory::put_file("QORVAL.CFG", config);
  bool held = false;
  const auto hook = [](const os::seam_call& call, void* context) {
    bool& once = *static_cast<bool*>(context);
    if (once || call.what != os::call::lock_exclusive || memory::path_of(call.file) != "/board/rip/TOPTEN.RIP")
      return os::fault{};
    once = true;
    return os::fault{.error = EWOULDBLOCK};
  };
  os::set_fault_hook(hook, &held);
  run_report complete;
  const int status = run_once(complete);
  os::set_fault_hook(nullptr, nullptr);
  ASSERT_TRUE(held);
  ASSERT_EQ(0, status);
  memory::power_cut([] { return false; });
  EXPECT_EQ(new_texts[2], memory::file_bytes("/board/rip/TOPTEN.RIP"));
}

// A run cut short after its journal was whole, then the files as the operator left them: only
// files that fit the journal are put back; otherwise the journal stays and the run says why.
TEST(recovery, puts_back_only_what_fits_the_journal) {
  const std::string full_log = source_file("CALLERS.LOG");
  const std::string old_ansi = *bulletins_after(full_log.substr(0, full_log.find("CALLER # 20")))[0];
  struct row {
    const char* what;
    std::function<void()> after_the_cut;
    int status;
    bool journal_stays;
    std::string line;  // on standard error, its start
  };
  const row rows[] = {
      {"the files as the cut left them", [] {}, 1, false, "qorval: a run was cut short (it began at "},
      {"a bulletin edited since", [] { memory::put_file(bulletins[1], "edited by the operator\r\n"); }, 1, true,
       "qorval: cannot put back the bulletins from journal \"TOPTEN.ANS-journal\" (in /board): the ASCII "
       "bulletin \"TOPTEN.ASC\" (configuration line 4) has changed since"},
      {"a bulletin that is now another file",
       [&old_ansi] {
         memory::remove(bulletins[0]);
         memory::put_file(bulletins[0], old_ansi);
       },
       1, true,
       "qorval: cannot put back the bulletins from journal \"TOPTEN.ANS-journal\" (in /board): the ANSI "
       "bulletin \"TOPTEN.ANS\" (configuration line 3) is no longer the file written by a run that was cut short "
       "(it began at "},
      {"a journal held by a live run", [] { memory::hold_lock(journal); }, 1, true, "qorval: cannot open callers log"},
      {"a journal of another configuration",
       [] {
         std::string config = configuration_with_log("MOVED.LOG");
         config.replace(config.find("TOPTEN.RIP"), 10, "OTHER.RIP");
         memory::put_file("NEXT.CFG", config);
       },
       1, true,
       "qorval: cannot put back the bulletins from journal \"TOPTEN.ANS-journal\" (in /board): it was left by a run "
       "of another configuration, whose RIP bulletin is \"OTHER.RIP\""},
      {"a bulletin that is now the callers log",
       [] { memory::put_file("NEXT.CFG", configuration_with_log("TOPTEN.ASC")); }, 1, true,
       "qorval: cannot open ASCII bulletin \"TOPTEN.ASC\" (configuration line 4, looked for in /board): it is the "
       "callers log, configuration line 2"},
      {"something else at the journal's path", [] { memory::put_file(journal, "the operator's notes\r\n"); }, 1, true,
       "qorval: cannot put back the bulletins from journal \"TOPTEN.ANS-journal\" (in /board): it is not a journal "
       "of this program"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    set_up_board(full_log);
    memory::put_file("NEXT.CFG", configuration_with_log("MOVED.LOG"));
    memory::put_file(bulletins[0], old_ansi);
    ASSERT_TRUE(cut_at_the_first_bulletin_write());
    ASSERT_TRUE(memory::exists(journal));
    r.after_the_cut();
    const auto before = bulletins_now();
    operator_console oc;
    run_report next;
    EXPECT_EQ(r.status, run({"NEXT.CFG"}, oc, next));
    EXPECT_EQ(r.journal_stays, memory::exists(journal));
    std::string first_line;
    if (next.recovered)
      first_line = recovery_line(*next.recovered);
    else if (next.failure)
      first_line = failure_line(*next.failure);
    EXPECT_TRUE(first_line.starts_with(r.line)) << first_line;
    if (r.journal_stays) {
      EXPECT_TRUE(bulletins_now() == before) << "a journal that does not fit changed a bulletin";
    } else {
      EXPECT_EQ(old_ansi, memory::file_bytes(bulletins[0]));
      EXPECT_FALSE(memory::exists(bulletins[1]));  // made by the run cut short, and taken away
      EXPECT_FALSE(memory::exists(bulletins[2]));
    }
  }
}

// Where the bulletins' folder takes no new file, the run replaces them without a journal and says
// nothing; a check says what that means. A check tells of a journal a crash left, and leaves it.
TEST(recovery, a_check_tells_of_a_journal_or_of_a_folder_that_takes_none_and_changes_nothing) {
  const std::string full_log = source_file("CALLERS.LOG");
  const auto new_texts = bulletins_after(full_log);
  set_up_board(full_log);
  for (std::size_t which = 0; which < 3; ++which) memory::put_file(bulletins[which], "");
  memory::set_access("/board", true, false);
  {
    operator_console oc;
    run_report check;
    EXPECT_EQ(0, run({"--check"}, oc, check));
    ASSERT_TRUE(check.check);
    EXPECT_TRUE(check_line(*check.check)
                    .ends_with("; no journal can be made beside the bulletins, so a crash while they are replaced "
                               "could tear one"))
        << check_line(*check.check);
    run_report replaced;
    EXPECT_EQ(0, run_once(replaced));
    EXPECT_TRUE(replaced.warnings.empty());
    EXPECT_TRUE(bulletins_now() == new_texts);
  }
  memory::set_access("/board", true, true);
  // A journal a power cut left: the check names it, and changes nothing.
  ASSERT_TRUE(cut_at_the_first_bulletin_write());
  const auto before = bulletins_now();
  const std::optional<std::string> journal_before = memory::file_bytes(journal);
  ASSERT_TRUE(journal_before);
  operator_console oc;
  run_report check;
  EXPECT_EQ(0, run({"--check"}, oc, check));
  ASSERT_TRUE(check.check);
  EXPECT_NE(std::string::npos, check_line(*check.check)
                                   .find("a run was cut short and left its journal \"TOPTEN.ANS-journal\": a "
                                         "run would first put its bulletins back"))
      << check_line(*check.check);
  EXPECT_TRUE(bulletins_now() == before);
  EXPECT_EQ(journal_before, memory::file_bytes(journal));
}

// An empty journal, which a run that could not take its journal away leaves, means nothing to do:
// with the journal never to be taken away, night after night, each run succeeds and says nothing.
TEST(recovery, an_empty_journal_is_nothing_to_do_even_where_it_cannot_be_taken_away) {
  const std::string full_log = source_file("CALLERS.LOG");
  const auto new_texts = bulletins_after(full_log);
  set_up_board(full_log);
  memory::put_file(journal, "");
  for (int night = 0; night < 2; ++night) {
    SCOPED_TRACE("night " + std::to_string(night + 1));
    os::set_fault_hook(
        [](const os::seam_call& call, void*) {
          const bool journal_removal = call.what == os::call::remove_created && call.path.ends_with("-journal");
          return os::fault{.error = journal_removal ? EACCES : 0};
        },
        nullptr);
    run_report report;
    const int status = run_once(report);
    os::set_fault_hook(nullptr, nullptr);
    EXPECT_EQ(0, status);
    EXPECT_TRUE(report.warnings.empty());
    EXPECT_FALSE(report.recovered);
    EXPECT_FALSE(report.failure) << failure_line(*report.failure);
    EXPECT_TRUE(bulletins_now() == new_texts);
    EXPECT_EQ(std::optional<std::string>(""), memory::file_bytes(journal));
  }
  operator_console oc;
  run_report check;
  EXPECT_EQ(0, run({"--check"}, oc, check));
  ASSERT_TRUE(check.check);
  EXPECT_EQ(std::string::npos, check_line(*check.check).find("journal")) << check_line(*check.check);
}

// A journal cut short at any byte is never taken for a whole one; the whole one reads back.
TEST(journal, cut_short_at_any_byte_is_never_whole) {
  std::array<journal_bulletin, journal_bulletins> listed{
      {{true, "A.ANS", true}, {true, "A.ASC", false}, {false, "NONE", false}}};
  const std::vector<journal_replacing> replacing{{0, {7, 8}, false, "old\r\n", "new text\r\n"},
                                                 {1, {7, 9}, true, "", "made\r\n"}};
  const std::string whole =
      encode_begin("2027-01-05 01:00:00", listed) + encode_created(1, {7, 9}) + encode_replacing(replacing);
  const journal_content read = decode_journal(whole);
  ASSERT_TRUE(read.ours && read.begun && read.whole);
  EXPECT_EQ("2027-01-05 01:00:00", read.began_at);
  EXPECT_EQ("A.ASC", read.bulletins[1].path);
  EXPECT_FALSE(read.bulletins[1].existed);
  ASSERT_EQ(2u, read.replacing.size());
  EXPECT_EQ("old\r\n", read.replacing[0].old_text);
  EXPECT_EQ("made\r\n", read.replacing[1].new_text);
  EXPECT_TRUE(read.replacing[1].created);
  for (std::size_t length = 0; length < whole.size(); ++length) {
    const journal_content cut = decode_journal(std::string_view(whole).substr(0, length));
    EXPECT_TRUE(cut.ours) << length;
    EXPECT_FALSE(cut.whole) << length;
  }
  // A byte changed anywhere after the first line: never whole either.
  for (std::size_t at = journal_first_line.size(); at < whole.size(); ++at) {
    std::string changed = whole;
    changed[at] = static_cast<char>(changed[at] ^ 0x20);
    EXPECT_FALSE(decode_journal(changed).whole) << at;
  }
  EXPECT_FALSE(decode_journal("the operator's notes\r\n").ours);
  // A journal whose length reached the disk and whose bytes did not.
  EXPECT_TRUE(decode_journal(std::string(whole.size(), '\0')).ours);
  EXPECT_FALSE(decode_journal(std::string(whole.size(), '\0')).begun);
}

}  // namespace
}  // namespace qorval
