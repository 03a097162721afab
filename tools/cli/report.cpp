#include "report.h"

#include <gio/gio.h>

#include "exit-status.h"
#include "glib-owners.h"
#include "messages.h"

namespace vi::cli {

int usage_error(const GError *error) {
  print_error("%s", error->message);
  return kExitUsage;
}

int call_failed(const char *where, GError *error) {
  // Only an error that arrived in a reply has a D-Bus name of its own. GLib
  // would name its local errors too (a reply of the wrong type as
  // org.freedesktop.DBus.Error.InvalidSignature), though nobody sent them.
  if (g_dbus_error_is_remote_error(error)) {
    OwnedString remote{g_dbus_error_get_remote_error(error)};
    g_dbus_error_strip_remote_error(error);
    print_error("%s%s (%s)", where, error->message, remote.get());
  } else {
    print_error("%s%s", where, error->message);
  }
  return kExitFailed;
}

}  // namespace vi::cli
