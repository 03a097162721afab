// The text of --help, for the tool and for each command.
#ifndef VIRTUALINPUT_CLI_HELP_H
#define VIRTUALINPUT_CLI_HELP_H

#include "command-line.h"

namespace vi::cli {

// The text of --help: the tool's for Command::kNone, otherwise the command's.
const char *help_text(Command command);

}  // namespace vi::cli

#endif
