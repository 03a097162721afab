// The commands that call the service.
#ifndef VIRTUALINPUT_CLI_COMMANDS_H
#define VIRTUALINPUT_CLI_COMMANDS_H

#include "command-line.h"

namespace vi::cli {

// Makes the invocation's call, prints the answer on standard output (not
// flushed) or the failure on standard error after `where` ("" or "line 3: "),
// and returns the exit status for it.
int run_command(const Invocation &invocation, const char *where);

}  // namespace vi::cli

#endif
