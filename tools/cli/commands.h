// The commands that go to the bus: the calls to the service, and waiting
// for it.
#ifndef VIRTUALINPUT_CLI_COMMANDS_H
#define VIRTUALINPUT_CLI_COMMANDS_H

#include "command-line.h"
#include "glib-owners.h"
#include "report.h"

namespace vi::cli {

// Runs the command line's command within its --timeout, reports what it came
// to (see report()) and returns its exit status. `batch_status` is the
// highest status of the batch's commands before this one (0 outside a
// batch), which the time running out keeps. With `held`, the bus connection
// is taken from there, or put there for the next command: a batch's
// commands share one.
int run_command(const CommandLine &command_line, const Place &place, int batch_status,
                OwnedConnection *held);

}  // namespace vi::cli

#endif
