// run.h - the run sequence: banner, configuration, opening, scan, ranking, writing, shutdown.
//
// One pass, each step once: read the configuration, open the log, open the bulletins, read the
// colour scheme, scan, make the texts, replace. Each step goes on or says how the run ends, and
// every end goes through one place, which tells the failure, closes every open file and gives the
// exit status: 0 after a complete run, 1 after any failure.
#pragma once

#include <string>
#include <vector>

#include "run/diagnostics.h"
#include "screen/terminal.h"

namespace qorval {

inline constexpr std::string_view default_configuration_path = "QORVAL.CFG";
inline constexpr std::string_view version_text = QORVAL_VERSION;

/// What a test may set for a run beyond its arguments; the program sets nothing.
struct run_settings {
  /// How many processors a large log's scan is split among; 0: those the process may run on.
  unsigned processors = 0;
};

/// Runs QORVAL with the command-line arguments after the program's name (the first, when given,
/// is the configuration path; the rest are ignored). Draws on `oc` as it goes and returns the
/// exit status.
int run(const std::vector<std::string>& arguments, operator_console& oc);
/// The same, filling `report` with what is to go on standard error.
int run(const std::vector<std::string>& arguments, operator_console& oc, run_report& report,
        const run_settings& settings = {});

/// The whole program: standard output as the console, the run, the console's last state shown,
/// and after it a check's rows; or, for --help, --version and --show, that text or file alone.
int run_program(int argc, char** argv, const run_settings& settings = {});

}  // namespace qorval
