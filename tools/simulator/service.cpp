#include "service.h"

#include <cstring>
#include <utility>

#include "simulator-names.h"

namespace vi::sim {

Service::Service(GDBusConnection *connection, ServiceOptions options,
                 std::function<void()> leave_bus)
    : connection_(G_DBUS_CONNECTION(g_object_ref(connection))),
      configured_(std::move(options)),
      leave_bus_(std::move(leave_bus)),
      log_(configured_.quiet),
      ports_(configured_.ports,
             [this](guint32 port, guint32 ms) {
               log_.note("port " + std::to_string(port) + ": activation ended after " +
                         std::to_string(ms) + " ms");
             }),
      faults_(configured_.faults),
      objects_(connection, ports_, *this) {
  if (configured_.control)
    control_.emplace(connection, faults_, ports_, log_, [this] { reset(); });
}

bool Service::start(GError **error) {
  if (!objects_.register_all(error) || (control_ && !control_->register_object(error)))
    return false;

  // Taken last, so that whoever sees the name finds every object in place.
  OwnedVariant reply{g_dbus_connection_call_sync(
      connection_.get(), names::kBusDaemonName, names::kBusDaemonPath,
      names::kBusDaemonInterface, names::kRequestName,
      g_variant_new("(su)", names::kBusName, names::kDoNotQueue), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error)};
  if (!reply)
    return false;
  guint32 outcome = 0;
  g_variant_get(reply.get(), "(u)", &outcome);
  if (outcome != names::kPrimaryOwner) {
    g_set_error(error, G_IO_ERROR, G_IO_ERROR_EXISTS, "%s is already owned on this bus",
                names::kBusName);
    return false;
  }
  log_.note("serving " + std::string(names::kBusName) + " with " +
            std::to_string(ports_.count()) + " ports");
  return true;
}

void Service::port_call(guint32 port, const char *method, GVariant *parameters,
                        OwnedInvocation invocation) {
  Request request{"port " + std::to_string(port) + ": " + method,
                  g_dbus_method_invocation_get_object_path(invocation.get()), method, 0, ""};
  bool timed = std::strcmp(method, names::kActivateWithDuration) == 0;
  if (timed) {
    g_variant_get(parameters, "(u)", &request.duration);
    request.subject += " " + std::to_string(request.duration) + " ms";
  }
  // Only a call that is answered normally, early or late, changes the port.
  FaultTarget target{false, port};
  FaultKind kind = faults_[target].kind;
  bool answered = false;
  if (kind == FaultKind::kNone || kind == FaultKind::kDelay) {
    if (timed)
      answered = ports_.activate_for(port, request.duration);
    else if (std::strcmp(method, names::kActivate) == 0)
      answered = ports_.activate(port);
    else
      answered = ports_.deactivate(port);
  }
  request.answer = answered ? "true" : "false";
  answer(target, std::move(invocation), g_variant_new("(b)", answered), std::move(request));
}

void Service::count_read(OwnedInvocation invocation) {
  guint32 count = ports_.count();
  Request request{std::string("count: ") + names::kGet + " " + names::kMaxPorts, names::kRootPath,
                  names::kGet, 0, std::to_string(count)};
  answer(FaultTarget{true, 0}, std::move(invocation),
         g_variant_new("(v)", g_variant_new_uint32(count)), std::move(request));
}

void Service::unknown_port_call(const char *path, const char *node, const char *method) {
  std::string answer = std::string("error ") + names::kUnknownObjectError;
  log_.record(Request{std::string("port ") + node + ": " + method, path, method, 0, answer});
}

void Service::answer(const FaultTarget &target, OwnedInvocation invocation, GVariant *body,
                     Request request) {
  const Fault &fault = faults_[target];
  request.answer = replies_.answer(std::move(invocation), fault, body, request.answer);
  log_.record(std::move(request));
  if (fault.kind == FaultKind::kExit)
    leave_bus_();
}

void Service::reset() {
  ports_.reset(configured_.ports);
  faults_.reset();
  log_.clear();
}

}  // namespace vi::sim
