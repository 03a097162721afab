// Waiting for a name to have an owner on the bus: `virtual-input wait`.
#ifndef VIRTUALINPUT_CLI_WAIT_H
#define VIRTUALINPUT_CLI_WAIT_H

#include <gio/gio.h>

namespace vi::cli {

// Returns true as soon as `name` has an owner on `connection`, at once if
// it has one now. It watches the name (GetNameOwner, then the bus's
// NameOwnerChanged signals) rather than asking again and again. After
// `timeout_ms` (never for 0) sets `error` to G_IO_ERROR_TIMED_OUT, saying
// that the name had no owner within `timeout_text` seconds; if the
// connection closes, at once, whatever the time-out, to G_IO_ERROR_CLOSED;
// and returns false. `connection` must have been made in the thread's
// global default context, where it tells that it closed; the wait turns its
// exit-on-close off.
bool wait_for_owner(GDBusConnection *connection, const char *name, guint32 timeout_ms,
                    const char *timeout_text, GError **error);

}  // namespace vi::cli

#endif
