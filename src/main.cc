// main.cc - QORVAL's entry: the run, and its exit status.
#include "run/run.h"

int main(int argc, char** argv) { return qorval::run_program(argc, argv); }
