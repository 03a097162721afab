// Several commands in one run: --batch FILE.
#ifndef VIRTUALINPUT_CLI_BATCH_H
#define VIRTUALINPUT_CLI_BATCH_H

#include "command-line.h"

namespace vi::cli {

// Reads every line of `run.batch` ("-": standard input) first; a file
// beyond the bounds or a line that is not a valid command is a usage error
// naming it, and then nothing is sent. Then runs the commands in order on
// one bus connection, held for the whole batch, each bounded by
// `run.timeout_ms`. Stops after the first command that fails (exit
// status 3 or above), unless `run.keep_going`. Returns the highest of
// the commands' statuses (0 for an empty batch).
int run_batch(const CommandLine &run);

}  // namespace vi::cli

#endif
