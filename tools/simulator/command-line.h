// The simulator's command line.
#ifndef VIRTUALINPUT_SIMULATOR_COMMAND_LINE_H
#define VIRTUALINPUT_SIMULATOR_COMMAND_LINE_H

#include <optional>
#include <string>
#include <vector>

#include "service.h"

namespace vi::sim {

constexpr char kProgram[] = "virtual-input-simulator";
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitFault = 3;  // the exit fault, outside --private

struct CommandLine {
  std::optional<std::string> address;
  bool private_bus = false;
  std::vector<std::string> command;  // under --private
  ServiceOptions options;
};

// Reads the command line into `line`; returns an exit status (after
// --version, --help or bad usage), or -1 to go on.
int parse_command_line(int argc, char **argv, CommandLine *line);

}  // namespace vi::sim

#endif
