// The control interface, with which tests set faults and the port count,
// reset the service, and read its requests and its ports' state.
#ifndef VIRTUALINPUT_SIMULATOR_CONTROL_H
#define VIRTUALINPUT_SIMULATOR_CONTROL_H

#include <gio/gio.h>

#include <functional>

#include "faults.h"
#include "glib-owners.h"
#include "ports.h"
#include "registration.h"
#include "request-log.h"

namespace vi::sim {

class Control {
 public:
  // `reset` takes the service back to how it started.
  Control(GDBusConnection *connection, FaultTable &faults, Ports &ports, RequestLog &log,
          std::function<void()> reset);
  Control(const Control &) = delete;
  Control &operator=(const Control &) = delete;

  bool register_object(GError **error);

 private:
  static void on_call(GDBusConnection *, const char *, const char *, const char *,
                      const char *method, GVariant *parameters,
                      GDBusMethodInvocation *invocation, gpointer self);
  void set_fault(GVariant *parameters, OwnedInvocation invocation);
  void take_requests(OwnedInvocation invocation);

  GDBusConnection *connection_;
  FaultTable &faults_;
  Ports &ports_;
  RequestLog &log_;
  std::function<void()> reset_;
  OwnedNodeInfo info_;
  Registration object_;
};

}  // namespace vi::sim

#endif
