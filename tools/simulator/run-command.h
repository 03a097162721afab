// The command that --private runs against the simulator's own bus.
#ifndef VIRTUALINPUT_SIMULATOR_RUN_COMMAND_H
#define VIRTUALINPUT_SIMULATOR_RUN_COMMAND_H

#include <string>

namespace vi::sim {

// Runs `argv` with DBUS_SYSTEM_BUS_ADDRESS set to `address`, iterating the
// default main context until it ends; SIGTERM and SIGINT are passed on to it.
// Returns its exit status, 128 + the signal that ended it, or 127 when it
// could not be started.
int run_command(char **argv, const std::string &address);

}  // namespace vi::sim

#endif
