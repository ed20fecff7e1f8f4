// command_line.cc - the usage and version requests.
#include "run/command_line.h"

namespace qorval {

command_request read_command_line(const std::vector<std::string>& arguments) {
  if (arguments.size() != 1) return command_request::run;
  if (arguments[0] == "--help") return command_request::help;
  if (arguments[0] == "--version") return command_request::version;
  return command_request::run;
}

std::string command_text(command_request request) {
  switch (request) {
    case command_request::help:
      return "Usage: qorval [configuration-file]\n"
             "       qorval --help | --version\n"
             "\n"
             "Writes the Top Ten Message Posters bulletins from a BBS callers log, as the\n"
             "configuration file says. Without an argument it reads QORVAL.CFG in the current\n"
             "directory. A configuration file named like an option is given as a path, such as\n"
             "./--help.\n"
             "\n"
             "  --help     show this help and exit\n"
             "  --version  show the name and version and exit\n"
             "\n"
             "The manual: man qorval\n";
    case command_request::version:
      return "qorval " QORVAL_VERSION "\n";
    case command_request::run:
      break;
  }
  return "";
}

}  // namespace qorval
