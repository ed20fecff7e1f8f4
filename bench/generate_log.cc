// generate_log.cc - writes a realistic callers log for the benchmarks.
//
//   generate_log <bytes> <distinct callers> [seed] > CALLERS.LOG
//
// A header, then caller blocks: "CALLER #n", the " called at ... using Node ..." line, and a mix
// of message lines of every kind, with and without net-mail, and other activity lines, all with
// DOS line ends. Caller names follow a skewed (Zipf-like) distribution, as on a real board where a
// few regulars post most of the messages.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

// Builds a synthetic callers log in memory and writes it to standard output in chunks until at
// least the requested number of bytes is out. The arguments give the size, the pool of caller
// names and the seed. One random engine feeds each distribution in turn, so adding, removing or
// reordering a draw changes everything generated after it. Each pass of the main loop appends one
// caller's whole block, so a block is never cut short by the size limit.
int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: generate_log <bytes> <distinct callers> [seed]\n");
    return 2;
  }
  const unsigned long long target = std::strtoull(argv[1], nullptr, 10);
  const auto callers = static_cast<std::size_t>(std::strtoull(argv[2], nullptr, 10));
  // The seed defaults to 1, so repeated runs of the same build with the same arguments give the
  // same log.
  std::mt19937_64 random(argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1);

  static const char* first[] = {"Ann", "Bob", "Carol", "Dan", "Eve",  "Frank", "Gina", "Hal",  "Ivy", "Jack",
                                "Kim", "Leo", "Mia",   "Ned", "Olga", "Pete",  "Quin", "Rita", "Sam", "Tess"};
  static const char* last[] = {"Lee",  "Marsh", "Diaz",  "Ortega", "Quinn", "Hale", "Park",  "Stone", "North",
                               "Reed", "Wells", "Grant", "Young",  "Baker", "Cole", "Frost", "Moss",  "Vance"};
  std::vector<std::string> names;
  // The 20 first and 18 last names give 360 distinct pairs; from there a number keeps names
  // unique. Index 0 is "Ann Lee", 20 is "Ann Marsh" and 360 is "Ann Lee 1".
  for (std::size_t i = 0; i < callers; ++i)
    names.push_back(std::string(first[i % 20]) + " " + last[(i / 20) % 18] +
                    (i >= 360 ? " " + std::to_string(i / 360) : ""));
  // Zipf weights: caller k is chosen in proportion to 1 / (k + 1).
  std::vector<double> weights(callers);
  for (std::size_t k = 0; k < callers; ++k) weights[k] = 1.0 / static_cast<double>(k + 1);
  // The distribution normalises the weights itself: three callers weigh 1, 1/2 and 1/3, so the
  // first gets 6/11 of the calls.
  std::discrete_distribution<std::size_t> pick_caller(weights.begin(), weights.end());
  std::uniform_int_distribution<int> percent(0, 99), hour(0, 23), minute(0, 59), node(1, 8), conference(1, 40);

  std::string out = ">>> This callers log was started at 00:00:01 on 01-01-24\r\n";
  unsigned long long written = 0, caller = 1;
  char line[256];
  while (written < target) {
    const std::string& name = names[pick_caller(random)];
    int h = hour(random), m = minute(random);
    // The date moves on every 300 callers, and days stop at 28 so that they exist in every month.
    // Caller 299 falls on 01-01, 300 on 01-02 and 8400 on 02-01.
    int day = static_cast<int>(caller / 300 % 28) + 1, month = static_cast<int>(caller / 8400 % 12) + 1;
    out += "\r\n";
    std::snprintf(line, sizeof line, "CALLER # %llu\r\n", caller++);
    out += line;
    std::snprintf(line, sizeof line, "  %s called at %02d:%02d:17 on %02d-%02d-24 using Node %d at 33600 baud\r\n",
                  name.c_str(), h, m, month, day, node(random));
    out += line;
    int activities = percent(random) % 12;
    // One draw from 0 to 99 picks each line's kind, so the gaps between thresholds are
    // percentages: 14 to 19 gives 6%. Some kinds also print k, which ties their numbers to their
    // range.
    for (int a = 0; a < activities; ++a) {
      int k = percent(random);
      if (k < 14)
        std::snprintf(line, sizeof line, "     Public msg entered at %02d:%02d in Conference %d\r\n", h, m,
                      conference(random));
      else if (k < 20)
        std::snprintf(line, sizeof line, "     Non-Public msg entered at %02d:%02d to %s\r\n", h, m, names[0].c_str());
      else if (k < 24)
        std::snprintf(line, sizeof line, "     Public msg entered at %02d:%02d - Net-Mail - to 1:234/%d\r\n", h, m, k);
      else if (k < 27)
        std::snprintf(line, sizeof line, "     Non-Public msg entered at %02d:%02d - Net-Mail - to 1:234/%d\r\n", h, m,
                      k);
      else if (k < 33)
        std::snprintf(line, sizeof line, "     Public Message entered in Conference %d\r\n", conference(random));
      else if (k < 36)
        std::snprintf(line, sizeof line, "     Private Message entered in Conference %d\r\n", conference(random));
      else if (k < 38)
        std::snprintf(line, sizeof line, "     Private Message entered in Conference %d - Net-Mail - to 2:250/1\r\n",
                      conference(random));
      else if (k < 55)
        std::snprintf(line, sizeof line, "     Read %d messages in Conference %d\r\n", k, conference(random));
      else if (k < 70)
        std::snprintf(line, sizeof line, "     Downloaded file QWK%04d.ZIP (Protocol: Zmodem) CPS: 3412\r\n", k * 7);
      else if (k < 80)
        std::snprintf(line, sizeof line, "     Uploaded file NEWS%03d.TXT, credited 25 minutes\r\n", k);
      else if (k < 90)
        std::snprintf(line, sizeof line, "     Entered door LORD at %02d:%02d, returned at %02d:%02d\r\n", h, m, h,
                      (m + 7) % 60);
      else
        std::snprintf(line, sizeof line, "     Paged the sysop at %02d:%02d, no answer\r\n", h, m);
      out += line;
    }
    std::snprintf(line, sizeof line, "     Logged off at %02d:%02d, %d minutes used\r\n", h, (m + 12) % 60, 12);
    out += line;
    // Only flushed bytes count towards the target, so any nonzero target yields whole chunks of
    // just over 1 MiB: 3000000 takes three.
    if (out.size() > (1 << 20)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      written += out.size();
      out.clear();
    }
  }
  // The loop ends straight after a flush, so this has bytes to write only for a target of 0: the
  // header alone.
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
