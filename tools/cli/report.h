// How the tool reports a usage error or a failed call on standard error.
#ifndef VIRTUALINPUT_CLI_REPORT_H
#define VIRTUALINPUT_CLI_REPORT_H

#include <glib.h>

namespace vi::cli {

// Reports a usage error from the command line; returns kExitUsage.
int usage_error(const GError *error);

// Reports a call that got no answer, after `where` ("" or "line 3: "): its
// message, and the D-Bus error's name when the error came over the bus.
// Returns kExitFailed.
int call_failed(const char *where, GError *error);

}  // namespace vi::cli

#endif
