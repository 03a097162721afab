// The text of --help, for the tool and for each command.
#ifndef VIRTUALINPUT_CLI_HELP_H
#define VIRTUALINPUT_CLI_HELP_H

#include "command-line.h"

namespace vi::cli {

// The tool's help for Command::kNone.
const char *help_text(Command command);

}  // namespace vi::cli

#endif
