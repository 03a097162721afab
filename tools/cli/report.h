// How the tool tells what a command came to: its answer on standard output
// (as text, as one JSON object, or not at all), and its failure on standard
// error; and a usage error.
#ifndef VIRTUALINPUT_CLI_REPORT_H
#define VIRTUALINPUT_CLI_REPORT_H

#include <glib.h>

#include "command-line.h"
#include "glib-owners.h"

namespace vi::cli {

// What a command came to.
struct Outcome {
  int status;               // the command's exit status
  gboolean answer = FALSE;  // activate, deactivate: the service's answer
  guint32 count = 0;        // ports: the number of ports
  const GError *error = nullptr;  // a failed command's error
};

// Where a command stands: `line` is its line in a batch (0 on the command
// line), `where` its messages' prefix ("line 3: " or "").
struct Place {
  guint line;
  const char *where;
};

// Prints the outcome of `command_line`'s command: on standard output (not
// flushed) what its output mode says, on standard error the failure, if
// any, after `place.where`: the error's message, and the D-Bus error's name
// when the error came over the bus, escaped to one line (see escape_text()).
// Returns outcome.status.
int report(const CommandLine &command_line, const Place &place, const Outcome &outcome);

// What report() puts on standard output, and on standard error, in full,
// for a signal handler, which cannot print but only write.
OwnedString output_text(const CommandLine &command_line, const Place &place, const Outcome &outcome);
OwnedString error_text(const Place &place, const GError *error);

// Reports a usage error from the command line; returns kExitUsage.
int usage_error(const GError *error);

}  // namespace vi::cli

#endif
