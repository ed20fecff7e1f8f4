// command_line.h - what the command line asks for: a run, the usage or the version.
//
// The one argument is the configuration file's path. Only an argument list of exactly "--help"
// or exactly "--version" asks for a text instead; every other list is a run, so a configuration
// file named like an option is still read when given as a path such as "./--help".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qorval {

enum class command_request { run, help, version };

/// What the arguments after the program's name ask for.
command_request read_command_line(const std::vector<std::string>& arguments);

/// The text printed on standard output for the help or version request, line ends included.
std::string command_text(command_request request);

}  // namespace qorval
