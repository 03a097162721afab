/*
 * Serves the simulator's control object on D-Bus. Registration gives GDBus one entry point, which
 * picks a branch by method name and acts on the Service, directly or through a handler. Ownership
 * of the call travels along that path in an OwnedInvocation, until a GDBus return function takes
 * it over with the reply.
 */
#include "control.h"

#include <cstring>
#include <utility>
#include <vector>

#include "service.h"
#include "simulator-names.h"

namespace vi::sim {

namespace {

// The interface (data/com.velm.VirtualInput.Simulator.xml), compiled in.
constexpr char kControlXml[] =
#include "com.velm.VirtualInput.Simulator.xml.inc"
    ;

}  // namespace

bool Control::register_object(GError **error) {
  info_.reset(g_dbus_node_info_new_for_xml(kControlXml, error));
  if (!info_)
    return false;
  static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
  // GDBus keeps `this` as a plain pointer and hands it to on_call, so the control must stay at its
  // address while the object is registered.
  object_ = OwnedObjectRegistration(
      connection_, g_dbus_connection_register_object(
                       connection_, names::kControlPath,
                       g_dbus_node_info_lookup_interface(info_.get(), names::kControlInterface),
                       &vtable, this, nullptr, error));
  return static_cast<bool>(object_);
}

// GDBus checks the method name and argument types against the XML before it calls this, so the
// format strings below must match the XML, and a method added there needs a branch here.
void Control::on_call(GDBusConnection *, const char *, const char *, const char *,
                      const char *method, GVariant *parameters,
                      GDBusMethodInvocation *invocation, gpointer self) {
  auto *control = static_cast<Control *>(self);
  Service &service = control->service_;
  OwnedInvocation owned{invocation};
  if (std::strcmp(method, names::kSetFault) == 0) {
    control->set_fault(parameters, std::move(owned));
  } else if (std::strcmp(method, names::kTakeRecord) == 0) {
    control->take_record(std::move(owned));
  } else if (std::strcmp(method, names::kTakeRequests) == 0) {
    control->take_requests(std::move(owned));
  } else if (std::strcmp(method, names::kSetMaxPorts) == 0) {
    guint32 ports = 0;
    g_variant_get(parameters, "(u)", &ports);
    service.set_port_count(ports);
    // A null value sends an empty reply body.
    g_dbus_method_invocation_return_value(owned.release(), nullptr);
  } else if (std::strcmp(method, names::kReset) == 0) {
    service.reset();
    g_dbus_method_invocation_return_value(owned.release(), nullptr);
  } else if (std::strcmp(method, names::kIsActive) == 0) {
    guint32 port = 0;
    g_variant_get(parameters, "(u)", &port);
    g_dbus_method_invocation_return_value(owned.release(),
                                          g_variant_new("(b)", service.is_active(port)));
  }
}

void Control::set_fault(GVariant *parameters, OwnedInvocation invocation) {
  const char *target_text = nullptr, *fault_text = nullptr;
  // "&s" borrows both texts from the call's parameters, so they are read only before the
  // invocation is released.
  g_variant_get(parameters, "(&s&s)", &target_text, &fault_text);
  FaultTarget target;
  Fault fault;
  ErrorSlot error;
  // The target comes first because wrong-type depends on it: "count" gets a (v) body, port "3" an
  // (s). Nothing reaches the service unless both parse.
  if (!parse_fault_target(target_text, &target, error.out()) ||
      !parse_fault(fault_text, target, &fault, error.out())) {
    g_dbus_method_invocation_return_dbus_error(invocation.release(), names::kInvalidArgsError,
                                               error.get()->message);
    return;
  }
  service_.set_fault(target, std::move(fault));
  g_dbus_method_invocation_return_value(invocation.release(), nullptr);
}

void Control::take_record(OwnedInvocation invocation) {
  RequestRecord record = service_.take_record();
  std::vector<GVariant *> entries;
  entries.reserve(record.requests.size());
  for (const Request &request : record.requests)
    entries.push_back(record_entry(request.path, request.method, request.duration, request.answer));
  g_dbus_method_invocation_return_value(
      invocation.release(), record_reply(entries.data(), entries.size(), record.dropped));
}

void Control::take_requests(OwnedInvocation invocation) {
  RequestRecord record = service_.take_record();
  GVariantBuilder requests;
  // The explicit type lets a record without requests close as an empty array; GLib could not infer
  // one from no elements.
  g_variant_builder_init(&requests, G_VARIANT_TYPE("a(ssus)"));
  for (const Request &request : record.requests)
    g_variant_builder_add(&requests, "(ssus)", request.path.c_str(), request.method.c_str(),
                          request.duration, describe_answer(request.answer, true).c_str());
  // g_variant_new ends the builder and takes its contents, so it needs no clearing.
  g_dbus_method_invocation_return_value(
      invocation.release(), g_variant_new("(a(ssus)u)", &requests, record.dropped));
}

}  // namespace vi::sim
