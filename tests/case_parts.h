// case_parts.h - a table of cases that starts thousands of threads, split into tests of its own
// under the emulator.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace qorval::testing {

/// One part of a table of cases, each part a test, and so a process, of its own. qemu-user keeps
/// memory for every thread that ended until its process ends (about 1 MiB on armhf), so under the
/// emulator a table whose cases start many threads is split into parts of `per_part` cases at
/// most; natively the whole table is one part. Every case is in exactly one part, and a part
/// takes every count-th case, so that it has cases from the whole table.
struct case_part {
  std::size_t index = 0, count = 1;
  bool holds(std::size_t case_number) const { return case_number % count == index; }
};

inline std::vector<case_part> case_parts([[maybe_unused]] std::size_t cases, [[maybe_unused]] std::size_t per_part) {
#ifdef QORVAL_UNDER_EMULATOR
  const std::size_t count = std::max<std::size_t>(1, (cases + per_part - 1) / per_part);
#else
  const std::size_t count = 1;
#endif
  std::vector<case_part> parts;
  for (std::size_t index = 0; index < count; ++index) parts.push_back({index, count});
  return parts;
}

inline std::ostream& operator<<(std::ostream& os, const case_part& part) {
  return os << "part " << part.index + 1 << " of " << part.count;
}

/// The test's name: "all" natively, "part_3_of_38" under the emulator.
inline std::string case_part_name(const ::testing::TestParamInfo<case_part>& part) {
  if (part.param.count == 1) return "all";
  return "part_" + std::to_string(part.param.index + 1) + "_of_" + std::to_string(part.param.count);
}

using case_part_test = ::testing::TestWithParam<case_part>;

}  // namespace qorval::testing
