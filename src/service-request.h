// What each of the four calls sends and how its reply is read: the object,
// the interface, the method and its arguments, and the reply's checks. The
// synchronous calls (src/) and their asynchronous twins (async/) are both
// made from these, so that the bus sees the same messages from either and a
// reply is judged the same way by both.
#ifndef VIRTUALINPUT_SERVICE_REQUEST_H
#define VIRTUALINPUT_SERVICE_REQUEST_H

#include <gio/gio.h>

#include "glib-owners.h"

namespace vi {

// Reads a reply into the call's answer (a boolean, or the port count), or
// sets G_DBUS_ERROR_INVALID_SIGNATURE when the reply is of another type and
// leaves `answer` unwritten.
using ReplyReader = bool (*)(GVariant *reply, const char *method, guint32 *answer,
                             GError **error);

struct ServiceRequest {
  OwnedString path;
  const char *interface = nullptr;
  const char *method = nullptr;
  // Owned (not floating), or null for a method without arguments.
  OwnedVariant parameters;
  ReplyReader read_reply = nullptr;
};

// Activate, ActivateWithDuration (`duration` given) or Deactivate on `port`.
// A port whose object path is not one (a negative port) fails here with
// G_IO_ERROR_INVALID_ARGUMENT: GLib refuses such a path with a critical and
// no error, and nothing is ever sent for it.
bool port_request(gint32 port, const char *method, const guint32 *duration,
                  ServiceRequest *request, GError **error) noexcept;

// The Get of MaxPorts on the root object.
ServiceRequest port_count_request() noexcept;

}  // namespace vi

#endif
