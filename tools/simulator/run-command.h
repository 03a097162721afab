// The command that --private runs against the simulator's own bus, and the
// signals that it passes on to it.
#ifndef VIRTUALINPUT_SIMULATOR_RUN_COMMAND_H
#define VIRTUALINPUT_SIMULATOR_RUN_COMMAND_H

#include <gio/gio.h>

#include <string>
#include <vector>

#include "glib-owners.h"

namespace vi::sim {

// SIGTERM, SIGINT and SIGHUP, caught from before anything is set up, so that
// none of them ends the simulator before it has stopped its bus daemon and
// removed its directory. Each is passed on, as itself, to the command.
class CommandSignals {
 public:
  CommandSignals();
  CommandSignals(const CommandSignals &) = delete;
  CommandSignals &operator=(const CommandSignals &) = delete;

  // The last signal received so far (0 for none); takes note of signals
  // that came before the command was started.
  int received();
  // From now on, signals go to `command` (null: to nobody).
  void pass_on_to(GSubprocess *command) { command_ = command; }

 private:
  struct Handler {
    CommandSignals *self;
    int signal;
    OwnedSource source;
  };
  static gboolean on_signal(gpointer handler);

  Handler handlers_[3];
  GSubprocess *command_ = nullptr;
  int received_ = 0;
};

// Runs `argv` with DBUS_SYSTEM_BUS_ADDRESS set to `address`, iterating the
// default main context until it ends, and passes `signals` on to it. A signal
// received before it could start means it is not started. The command ends
// with the simulator, should the simulator be killed outright.
// Returns its exit status, 128 + the signal that ended it (or that came
// before it started), or 127 when it could not be started.
int run_command(const std::vector<std::string> &argv, const std::string &address,
                CommandSignals &signals);

}  // namespace vi::sim

#endif
