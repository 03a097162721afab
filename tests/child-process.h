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

// `input`, when given, is the program's standard input; otherwise it reads
// /dev/null.
RunResult run_program(const std::vector<std::string> &argv, const char *input = nullptr);

}  // namespace vi::test

#endif
