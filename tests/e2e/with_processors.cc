// with_processors.cc - the program with a large log's scan split among as many processors as its
// first argument says, whatever the machine has: the tests that step a memory limit try each
// number of workers on every machine.
//   qorval_with_processors COUNT [qorval's arguments]
#include <cstdlib>

#include "run/run.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const auto processors = static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10));
  argv[1] = argv[0];  // the program's own name goes before the arguments it passes on
  return qorval::run_program(argc - 1, argv + 1, {.processors = processors});
}
