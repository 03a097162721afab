// The simulated virtual input service on one bus connection: its objects,
// the ports' state, the fault modes, the request record and, for tests, the
// control interface.
#ifndef VIRTUALINPUT_SIMULATOR_SERVICE_H
#define VIRTUALINPUT_SIMULATOR_SERVICE_H

#include <gio/gio.h>

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "control.h"
#include "fault-replies.h"
#include "faults.h"
#include "ports.h"
#include "request-log.h"
#include "service-objects.h"

namespace vi::sim {

struct ServiceOptions {
  guint32 ports = 8;
  bool control = false;  // export the control interface as well
  bool quiet = false;    // no request log
  std::map<FaultTarget, Fault> faults;
};

class Service : private ServiceCalls {
 public:
  // `leave_bus` is called when an exit fault strikes, in the middle of a call.
  Service(GDBusConnection *connection, ServiceOptions options, std::function<void()> leave_bus);
  Service(const Service &) = delete;
  Service &operator=(const Service &) = delete;

  // Exports the objects, then takes the bus name.
  bool start(GError **error);

 private:
  void port_call(guint32 port, const char *method, GVariant *parameters,
                 OwnedInvocation invocation) override;
  void count_read(OwnedInvocation invocation) override;
  void unknown_port_call(const char *path, const char *node, const char *method) override;

  // Answers as `target`'s fault says and records the request.
  void answer(const FaultTarget &target, OwnedInvocation invocation, GVariant *body,
              Request request);
  void reset();

  OwnedConnection connection_;
  ServiceOptions configured_;
  std::function<void()> leave_bus_;
  // Released in reverse: no call reaches the objects once the record, the
  // replies and the ports are gone.
  RequestLog log_;
  Ports ports_;
  FaultTable faults_;
  FaultReplies replies_;
  ServiceObjects objects_;
  std::optional<Control> control_;
};

}  // namespace vi::sim

#endif
