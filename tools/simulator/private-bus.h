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

// Blocks, in the calling thread, the signals that --private passes on to its
// command. The simulator calls it first of all, before it starts any thread,
// so that under --private one in its first milliseconds ends it with 128 +
// the signal after its clean-up, as at any later moment, rather than by the
// signal itself; without --private, release_passed_on_signals() gives them
// back their default.
void hold_passed_on_signals();
void release_passed_on_signals();

// Serves on a bus of its own while `command` runs; returns the command's
// exit status (128 + the signal that ended it, or that came before it could
// start; 127 if it could not be started), or kExitCannotServe if the bus could
// not be had or was lost on the way.
int serve_privately(const std::vector<std::string> &command, ServiceOptions options);

}  // namespace vi::sim

#endif
