// A connection of the caller's own to the bus at an address, never GLib's
// shared one: the simulator, the tests' inspector and peers, and the
// benchmark's monitor use it, so that their traffic and their closing stay
// apart from the library's.
#ifndef VIRTUALINPUT_BUS_CONNECTION_H
#define VIRTUALINPUT_BUS_CONNECTION_H

#include <gio/gio.h>

namespace vi {

inline GDBusConnection *connect_to_address(const char *address, GError **error) {
  return g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, error);
}

}  // namespace vi

#endif
