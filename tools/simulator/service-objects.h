// The service's objects on one connection: the root object with the port
// count, a port object for each port under the port base path, and the
// unknown-object answer for the ports that the service does not have.
#ifndef VIRTUALINPUT_SIMULATOR_SERVICE_OBJECTS_H
#define VIRTUALINPUT_SIMULATOR_SERVICE_OBJECTS_H

#include <gio/gio.h>

#include "glib-owners.h"
#include "ports.h"
#include "registration.h"

namespace vi::sim {

// What becomes of the calls that reach the objects.
class ServiceCalls {
 public:
  // A port method, on a port that exists; the handler owns the invocation.
  virtual void port_call(guint32 port, const char *method, GVariant *parameters,
                         OwnedInvocation invocation) = 0;
  // A read of the port count (a Get of MaxPorts).
  virtual void count_read(OwnedInvocation invocation) = 0;
  // A port method on a port that the service does not have; answered already.
  virtual void unknown_port_call(const char *path, const char *node, const char *method) = 0;

 protected:
  ~ServiceCalls() = default;
};

class ServiceObjects {
 public:
  ServiceObjects(GDBusConnection *connection, const Ports &ports, ServiceCalls &calls);
  ServiceObjects(const ServiceObjects &) = delete;
  ServiceObjects &operator=(const ServiceObjects &) = delete;

  bool register_all(GError **error);

 private:
  static void on_root_call(GDBusConnection *, const char *, const char *path,
                           const char *interface, const char *method, GVariant *parameters,
                           GDBusMethodInvocation *invocation, gpointer self);
  static void on_port_call(GDBusConnection *, const char *, const char *path, const char *,
                           const char *method, GVariant *parameters,
                           GDBusMethodInvocation *invocation, gpointer self);
  static char **enumerate_ports(GDBusConnection *, const char *, const char *, gpointer self);
  static GDBusInterfaceInfo **introspect_port(GDBusConnection *, const char *, const char *,
                                              const char *node, gpointer self);
  static const GDBusInterfaceVTable *dispatch_port(GDBusConnection *, const char *, const char *,
                                                   const char *, const char *node,
                                                   gpointer *user_data, gpointer self);
  static GDBusMessage *filter_unknown_ports(GDBusConnection *, GDBusMessage *message,
                                            gboolean incoming, gpointer self);
  void answer_unknown_object(GDBusMessage *call);

  // A port number from a node name under the port base path, if the port exists.
  bool port_from_node(const char *node, guint32 *port) const;

  GDBusConnection *connection_;
  const Ports &ports_;
  ServiceCalls &calls_;
  GMainContext *main_context_;  // where the calls are handled
  OwnedNodeInfo info_;
  // Last, so that they go first: nothing reaches a half-destroyed service.
  Registration root_, subtree_, filter_;
};

}  // namespace vi::sim

#endif
