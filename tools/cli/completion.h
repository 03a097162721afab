// --complete: what fits where the cursor stands on a command line being
// typed, for the shells' completions, which ask the tool rather than keep
// lists of their own (as git's --git-completion-helper). The words after
// "--" are the command line's after the program's name, the last being the
// one at the cursor ("" for a new one); the tool prints, one a line, the
// words that may stand there and begin with it: the commands, the options
// that stand there (a long option that takes a value with "=" after it),
// or the port numbers, from the service's count when it answers within
// --timeout. For a FILE it prints the one line ":file", for the shell to
// complete a file name; for another value, nothing.
#ifndef VIRTUALINPUT_CLI_COMPLETION_H
#define VIRTUALINPUT_CLI_COMPLETION_H

#include "command-line.h"

namespace vi::cli {

// Prints what fits at the last of `command_line.words`; returns the exit
// status.
int complete(const CommandLine &command_line);

}  // namespace vi::cli

#endif
