// Runs a program to its end and collects what it printed.
#ifndef VIRTUALINPUT_TESTS_RUN_PROGRAM_H
#define VIRTUALINPUT_TESTS_RUN_PROGRAM_H

#include <string>
#include <vector>

namespace vi::test {

struct RunResult {
  int status;  // the exit status, or 128 + the signal that ended it
  std::string out, err;
};

RunResult run_program(const std::vector<std::string> &argv);

}  // namespace vi::test

#endif
