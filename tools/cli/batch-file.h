// A batch's file: read with a bound, then taken apart into commands, one a
// line, every line before anything is sent.
#ifndef VIRTUALINPUT_CLI_BATCH_FILE_H
#define VIRTUALINPUT_CLI_BATCH_FILE_H

#include <glib.h>

#include "command-line.h"

namespace vi::cli {

// The bounds on a batch, so that a file that never ends (/dev/zero, a pipe
// that streams) is a usage error instead of all the memory there is. A
// batch of ten thousand commands is a tenth of the size.
inline constexpr gsize kMaxBatchBytes = 1024 * 1024;
inline constexpr gsize kMaxLineBytes = 4096;  // without its newline

struct BatchCommand {
  CommandLine command_line;
  guint line;
};

// Reads all of the file `name` ("-": standard input) into `contents`, at
// most kMaxBatchBytes; beyond that, or when it cannot be read, sets `error`
// and returns false. Prints nothing.
bool read_batch_file(const char *name, GString *contents, GError **error);

// Appends to `commands` (of BatchCommand) one command for each line of the
// `length` bytes at `text` that holds one (see split_shell_words), each
// with the options of the whole run from `run`. A line that is longer
// than kMaxLineBytes or is not a valid command sets `error` to a message
// that begins with the line's number ("line 3: "), and then false is
// returned and `commands` is to be dropped. Pure: prints nothing.
bool parse_batch(const char *text, gsize length, const CommandLine &run, GArray *commands,
                 GError **error);

}  // namespace vi::cli

#endif
