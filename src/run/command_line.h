// command_line.h - what the command line asks for: a run, a check, a bulletin shown, the usage
// or the version.
//
// The one argument is the configuration file's path. Only an argument list of exactly "--help"
// or exactly "--version" asks for a text instead, and only a list of exactly two whose first is
// "--show" asks for the file named second to be shown (whatever its name, "--check" too: showing
// writes nothing). "--check" anywhere else in the list makes it a check, before or after the
// path, so that a check never turns into a live run. Every other list is a run, so a
// configuration file named like an option is still read when given as a path such as "./--help".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qorval {

enum class command_request { run, check, help, version, show };

inline constexpr std::string_view check_option = "--check";
inline constexpr std::string_view show_option = "--show";

/// What the arguments after the program's name ask for.
command_request read_command_line(const std::vector<std::string>& arguments);

/// The arguments a run or a check takes: all but "--check".
std::vector<std::string> run_arguments(const std::vector<std::string>& arguments);

/// The text printed on standard output for the help or version request, line ends included.
std::string command_text(command_request request);

}  // namespace qorval
