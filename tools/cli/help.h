// The text of --help, for the tool and for each command, made from the
// tool's table (surface.h).
#ifndef VIRTUALINPUT_CLI_HELP_H
#define VIRTUALINPUT_CLI_HELP_H

#include "command-line.h"
#include "glib-owners.h"

namespace vi::cli {

// The text of --help: the tool's for Command::kNone, otherwise the command's.
OwnedString help_text(Command command);

}  // namespace vi::cli

#endif
