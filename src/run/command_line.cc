// command_line.cc - the requests of the command line, and the usage and version texts.
#include "run/command_line.h"

#include <algorithm>

#include "platform/os.h"

namespace qorval {

// Sorts the argument list into one request, strips the check option from what a run or a check is
// given, and supplies the help and version texts. The tests go from exact lists to the search for
// --check, and the first that fits wins. So "--show --check" is a show of a file named --check,
// while "--help --check" fails the exact test for help and becomes a check. An empty list fits no
// test and is a run.
command_request read_command_line(const std::vector<std::string>& arguments) {
  if (arguments.size() == 1 && arguments[0] == "--help") return command_request::help;
  if (arguments.size() == 1 && arguments[0] == "--version") return command_request::version;
  if (arguments.size() == 2 && arguments[0] == show_option) return command_request::show;
  if (std::find(arguments.begin(), arguments.end(), check_option) != arguments.end()) return command_request::check;
  return command_request::run;
}

// Takes out every occurrence and keeps the order of the rest: "--check a.cfg --check" leaves just
// "a.cfg". An empty result means that no configuration file was named.
std::vector<std::string> run_arguments(const std::vector<std::string>& arguments) {
  std::vector<std::string> kept;
  std::copy_if(arguments.begin(), arguments.end(), std::back_inserter(kept),
               [](const std::string& a) { return a != check_option; });
  return kept;
}

namespace {

// Windows has no manual pages: the ZIP puts README.txt beside the program.
std::string manual() {
  return os::running_on() == os::system_family::windows ? "README.txt, beside qorval.exe" : "man qorval";
}

}  // namespace

// A request without a fixed text gives an empty string.
std::string command_text(command_request request) {
  switch (request) {
    case command_request::help:
      return "Usage: qorval [configuration-file]\n"
             "       qorval --check [configuration-file]\n"
             "       qorval --show bulletin-file\n"
             "       qorval --help | --version\n"
             "\n"
             "Writes the Top Ten Message Posters bulletins from a BBS callers log, as the\n"
             "configuration file says. Without an argument it reads QORVAL.CFG in the current\n"
             "directory. A configuration file named like an option is given as a path, such as\n"
             "./--help.\n"
             "\n"
             "  --check    do all a run does before it writes the bulletins, then write\n"
             "             nothing: try a changed configuration on a live board this way.\n"
             "             After the screen, standard output gets the rows a run would\n"
             "             write: rank, name, private, public, net-mail and total, split\n"
             "             by tabs, below a heading line.\n"
             "             The exit status is the run's; a full disk shows only in a run.\n"
             "  --show     show a bulletin on this terminal in UTF-8, only its colours\n"
             "             kept (none when NO_COLOR is set or the output is no terminal);\n"
             "             a RIP bulletin shows the texts of its labels, one a line\n"
             "  --help     show this help and exit\n"
             "  --version  show the name and version and exit\n"
             "\n"
             "The manual: " +
             manual() + "\n";
    case command_request::version:
      // The literals are joined at compile time, so QORVAL_VERSION must be defined as a quoted
      // string, not a bare number.
      return "qorval " QORVAL_VERSION "\n";
    // Named one by one instead of under a default, so a compiler that warns of unhandled
    // enumerators points here when a request is added.
    case command_request::run:
    case command_request::check:
    case command_request::show:
      break;
  }
  return "";
}

}  // namespace qorval
