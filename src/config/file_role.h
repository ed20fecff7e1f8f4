// file_role.h - the files a run works with, as the configuration names them.
#pragma once

namespace qorval {

/// Which of the run's files something is about.
/// The journal is no configured file: it goes beside the bulletins for a run's replacing step.
enum class file_role {
  configuration,
  callers_log,
  ansi_bulletin,
  ascii_bulletin,
  rip_bulletin,
  colour_scheme,
  journal
};

inline bool is_bulletin(file_role role) {
  return role == file_role::ansi_bulletin || role == file_role::ascii_bulletin || role == file_role::rip_bulletin;
}

}  // namespace qorval
