#include "exit-status.h"

#include <gio/gio.h>

namespace vi::cli {

int exit_status_for(const GError *error) {
  if (error->domain == G_IO_ERROR)
    return error->code == G_IO_ERROR_DBUS_ERROR ? kExitRefused : kExitUnavailable;
  if (error->domain != G_DBUS_ERROR)
    return kExitRefused;
  switch (error->code) {
    // Not there: the bus daemon's answers for a name without an owner, and
    // for a service that it tried to start and that did not stay.
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
    case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
    // No answer in time, or no connection to carry one.
    case G_DBUS_ERROR_NO_REPLY:
    case G_DBUS_ERROR_TIMEOUT:
    case G_DBUS_ERROR_TIMED_OUT:
    case G_DBUS_ERROR_DISCONNECTED:
    case G_DBUS_ERROR_NO_SERVER:
    case G_DBUS_ERROR_NO_NETWORK:
    case G_DBUS_ERROR_IO_ERROR:
    // The bus, or the service, short of resources for now.
    case G_DBUS_ERROR_NO_MEMORY:
    case G_DBUS_ERROR_LIMITS_EXCEEDED:
      return kExitUnavailable;
    default:
      return kExitRefused;
  }
}

}  // namespace vi::cli
