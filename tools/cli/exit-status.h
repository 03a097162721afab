// What the tool's exit status says, for scripts: above all, whether trying
// again may help (3) or not (5).
#ifndef VIRTUALINPUT_CLI_EXIT_STATUS_H
#define VIRTUALINPUT_CLI_EXIT_STATUS_H

#include <glib.h>

#include "surface.h"

namespace vi::cli {

// A batch exits with the highest of its commands' statuses, so the order
// is the point: every failure ranks above every answer, and above 3, which
// says that all that failed may work when tried again, stand the failures
// that a retry cannot mend (an answer that could not be written, a call
// that the service refused). A batch with a refused call among calls that
// went unanswered exits 5: trying it again would fail again. The statuses,
// kExitTrue (0) to kExitRefused (5), and kExitStatuses, all of them, are
// surface.h's.

// The status for a call that failed with `error`: kExitUnavailable or
// kExitRefused, by the error's domain and code (never by its message).
// Every G_IO_ERROR is the connection's (no bus, a wrong address, the bus
// gone, a time-out), except G_IO_ERROR_DBUS_ERROR, the domain of D-Bus
// errors that GLib has no code for, which only a reply brings; of the
// G_DBUS_ERRORs, those that say that the service is not there or did not
// answer. Everything else, unknown domains too, is a refusal, so that a
// script never retries for ever what will never work.
int exit_status_for(const GError *error);

}  // namespace vi::cli

#endif
