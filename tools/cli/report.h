// What the tool says on standard error: one line each, in the user's locale.
#ifndef VIRTUALINPUT_CLI_MESSAGES_H
#define VIRTUALINPUT_CLI_MESSAGES_H

#include <glib.h>

namespace vi::cli {

// Prints "virtual-input: MESSAGE" (MESSAGE in UTF-8) converted to the
// locale's character set.
void print_error(const char *format, ...) G_GNUC_PRINTF(1, 2);

// Reports a usage error from the command line; returns kExitUsage.
int usage_error(const GError *error);

// Reports a call that got no answer, after `where` ("" or "line 3: "): its
// message, and the D-Bus error's name when the error came over the bus.
// Returns kExitFailed.
int call_failed(const char *where, GError *error);

}  // namespace vi::cli

#endif
