// The control interface, with which tests set faults and the port count,
// reset the service, and read its record of requests and its ports' state.
// The real service has nothing like it.
#ifndef VIRTUALINPUT_SIMULATOR_CONTROL_H
#define VIRTUALINPUT_SIMULATOR_CONTROL_H

#include <gio/gio.h>

#include "glib-owners.h"

namespace vi::sim {

class Service;

class Control {
 public:
  // `connection` and `service` outlive the control.
  Control(GDBusConnection *connection, Service &service)
      : connection_(connection), service_(service) {}
  Control(const Control &) = delete;
  Control &operator=(const Control &) = delete;

  bool register_object(GError **error);

 private:
  static void on_call(GDBusConnection *, const char *, const char *, const char *,
                      const char *method, GVariant *parameters,
                      GDBusMethodInvocation *invocation, gpointer self);
  void set_fault(GVariant *parameters, OwnedInvocation invocation);
  void take_record(OwnedInvocation invocation);
  // 1.0's TakeRequests: the same record, each answer as the log's text.
  void take_requests(OwnedInvocation invocation);

  GDBusConnection *connection_;
  Service &service_;
  OwnedNodeInfo info_;
  OwnedObjectRegistration object_;
};

}  // namespace vi::sim

#endif
