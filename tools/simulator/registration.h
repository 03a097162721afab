// An object, subtree or filter registered on a connection, removed with
// its owner.
#ifndef VIRTUALINPUT_SIMULATOR_REGISTRATION_H
#define VIRTUALINPUT_SIMULATOR_REGISTRATION_H

#include <gio/gio.h>

#include <utility>

namespace vi::sim {

// Ties a GLib registration id to the connection it was made on and the function that undoes it, so
// that destruction unregisters. An id of 0, which GLib returns on failure, marks an empty owner
// and makes the destructor do nothing. Moves swap all three fields together, so one owner holds
// each id.
class Registration {
 public:
  using Remove = void (*)(GDBusConnection *, guint);

  Registration() = default;
  Registration(GDBusConnection *connection, guint id, Remove remove)
      : connection_(connection), id_(id), remove_(remove) {}
  Registration(Registration &&other) noexcept { *this = std::move(other); }
  // The target's old registration passes to `other` and lasts until that is destroyed; assigning a
  // temporary removes it at the end of the statement.
  Registration &operator=(Registration &&other) noexcept {
    std::swap(connection_, other.connection_);
    std::swap(id_, other.id_);
    std::swap(remove_, other.remove_);
    return *this;
  }
  ~Registration() {
    if (id_)
      remove_(connection_, id_);
  }

  explicit operator bool() const { return id_ != 0; }

  // Registers the object at `path` with interface `interface` of `info`.
  static Registration object(GDBusConnection *connection, const char *path, GDBusNodeInfo *info,
                             const char *interface, const GDBusInterfaceVTable *vtable,
                             gpointer data, GError **error) {
    // `data` gets no free function, so it must outlive the registration.
    return Registration(connection,
                        g_dbus_connection_register_object(
                            connection, path, g_dbus_node_info_lookup_interface(info, interface),
                            vtable, data, nullptr, error),
                        unregister_object);
  }

  // Drops GLib's gboolean result to fit `Remove`.
  static void unregister_object(GDBusConnection *connection, guint id) {
    g_dbus_connection_unregister_object(connection, id);
  }
  static void unregister_subtree(GDBusConnection *connection, guint id) {
    g_dbus_connection_unregister_subtree(connection, id);
  }
  static void remove_filter(GDBusConnection *connection, guint id) {
    g_dbus_connection_remove_filter(connection, id);
  }

 private:
  // Borrowed: no reference is taken, so the connection must outlive this object.
  GDBusConnection *connection_ = nullptr;
  guint id_ = 0;
  Remove remove_ = nullptr;
};

}  // namespace vi::sim

#endif
