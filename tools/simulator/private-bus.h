// --private: a bus daemon of the simulator's own, the service on it, and a
// command run against it, to whom (and, away from a terminal, to whose
// process group) the signals that would end the simulator are passed on;
// when the command ends, everything stops and the daemon's temporary
// directory goes.
#ifndef VIRTUALINPUT_SIMULATOR_PRIVATE_BUS_H
#define VIRTUALINPUT_SIMULATOR_PRIVATE_BUS_H

#include <string>
#include <vector>

#include "service.h"

namespace vi::sim {

// Serves on a bus of its own while `command` runs; returns the command's
// exit status (128 + the signal that ended it, or that came before it could
// start; 127 if it could not be started), or kExitCannotServe if the bus could
// not be had or was lost on the way.
int serve_privately(const std::vector<std::string> &command, ServiceOptions options);

}  // namespace vi::sim

#endif
