// The simulator's command line, read by the tool's reader of options
// (option-reader.h): long options written in full, none given twice but
// --fault, numbers read by the tools' one rule, and each mistake said on one
// line, with exit status 2.
#ifndef VIRTUALINPUT_SIMULATOR_SETTINGS_H
#define VIRTUALINPUT_SIMULATOR_SETTINGS_H

#include <optional>
#include <string>
#include <vector>

#include "service.h"

namespace vi::sim {

inline constexpr char kProgram[] = "virtual-input-simulator";

struct Settings {
  std::optional<std::string> address;
  bool private_bus = false;
  std::vector<std::string> command;  // under --private
  ServiceOptions options;
};

// Reads the command line into `settings`; returns an exit status (after
// --version, --help or bad usage), or -1 to go on.
int read_settings(int argc, char **argv, Settings *settings);

}  // namespace vi::sim

#endif
