#include "service.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "embedded-data.h"
#include "glib-owners.h"
#include "service-names.h"

namespace vi::sim {

namespace {

// Enumerating a port count near 2^32 would never end; introspection lists
// the first ones, and every port below the count answers all the same.
constexpr guint32 kMaxListedPorts = 1024;

const char *yes_no(bool value) { return value ? "true" : "false"; }

// Sends `body` as the reply whatever its type: GLib would refuse to send a
// reply that does not match the introspection data, which is the point here.
void return_unchecked(GDBusMethodInvocation *invocation, GVariant *body) {
  GDBusMessage *call = g_dbus_method_invocation_get_message(invocation);
  GDBusMessage *reply = g_dbus_message_new_method_reply(call);
  g_dbus_message_set_body(reply, body);
  g_dbus_connection_send_message(g_dbus_method_invocation_get_connection(invocation), reply,
                                 G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
  g_object_unref(reply);
  g_object_unref(invocation);  // the handler owns it until it answers
}

}  // namespace

struct Service::TimedEnd {
  Service *service;
  guint32 port;
};

struct Service::DelayedReply {
  Service *service;
  GDBusMethodInvocation *invocation;
  GVariant *body;
  guint source;
};

Service::Service(GDBusConnection *connection, ServiceOptions options,
                 std::function<void()> leave_bus)
    : connection_(G_DBUS_CONNECTION(g_object_ref(connection))),
      configured_(std::move(options)),
      leave_bus_(std::move(leave_bus)),
      main_context_(g_main_context_ref_thread_default()),
      max_ports_(configured_.ports),
      faults_(configured_.faults) {}

Service::~Service() {
  if (filter_id_)
    g_dbus_connection_remove_filter(connection_, filter_id_);
  if (control_id_)
    g_dbus_connection_unregister_object(connection_, control_id_);
  if (ports_id_)
    g_dbus_connection_unregister_subtree(connection_, ports_id_);
  if (root_id_)
    g_dbus_connection_unregister_object(connection_, root_id_);
  for (auto &[number, port] : ports_)
    stop_timer(port);
  for (DelayedReply *delayed : delayed_) {
    g_source_remove(delayed->source);
    g_object_unref(delayed->invocation);
    g_variant_unref(delayed->body);
    delete delayed;
  }
  for (GDBusMethodInvocation *invocation : unanswered_)
    g_object_unref(invocation);
  if (control_info_)
    g_dbus_node_info_unref(control_info_);
  if (service_info_)
    g_dbus_node_info_unref(service_info_);
  g_object_unref(connection_);
  g_main_context_unref(main_context_);
}

bool Service::start(GError **error) {
  service_info_ = g_dbus_node_info_new_for_xml(kServiceXml, error);
  if (!service_info_)
    return false;

  // No get_property handler: property reads arrive as method calls, so that
  // the count's faults can delay or withhold them like any other reply.
  static const GDBusInterfaceVTable root_vtable = {on_root_call, nullptr, nullptr, {}};
  root_id_ = g_dbus_connection_register_object(
      connection_, names::kRootPath,
      g_dbus_node_info_lookup_interface(service_info_, names::kRootInterface), &root_vtable,
      this, nullptr, error);
  if (!root_id_)
    return false;

  static const GDBusSubtreeVTable ports_vtable = {enumerate_ports, introspect_port,
                                                  dispatch_port, {}};
  ports_id_ = g_dbus_connection_register_subtree(connection_, names::kPortBasePath,
                                                 &ports_vtable,
                                                 G_DBUS_SUBTREE_FLAGS_DISPATCH_TO_UNENUMERATED_NODES,
                                                 this, nullptr, error);
  if (!ports_id_)
    return false;
  filter_id_ = g_dbus_connection_add_filter(connection_, filter_unknown_ports, this, nullptr);

  if (configured_.control) {
    control_info_ = g_dbus_node_info_new_for_xml(kControlXml, error);
    if (!control_info_)
      return false;
    static const GDBusInterfaceVTable control_vtable = {on_control_call, nullptr, nullptr, {}};
    control_id_ = g_dbus_connection_register_object(
        connection_, names::kControlPath,
        g_dbus_node_info_lookup_interface(control_info_, names::kControlInterface), &control_vtable,
        this, nullptr, error);
    if (!control_id_)
      return false;
  }

  // Taken last, so that whoever sees the name finds every object in place.
  OwnedVariant reply{g_dbus_connection_call_sync(
      connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", names::kBusName, 4u /* DO_NOT_QUEUE */),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error)};
  if (!reply)
    return false;
  guint32 outcome = 0;
  g_variant_get(reply.get(), "(u)", &outcome);
  if (outcome != 1 /* PRIMARY_OWNER */) {
    g_set_error(error, G_IO_ERROR, G_IO_ERROR_EXISTS, "%s is already owned on this bus",
                names::kBusName);
    return false;
  }
  log("serving " + std::string(names::kBusName) + " with " + std::to_string(max_ports_.load()) +
      " ports");
  return true;
}

bool Service::port_from_node(const char *node, guint32 *port) const {
  // Decimal without leading zeros, as the library writes it.
  if (!node || !g_ascii_isdigit(node[0]) || (node[0] == '0' && node[1] != '\0'))
    return false;
  guint64 value = 0;
  if (!g_ascii_string_to_unsigned(node, 10, 0, G_MAXUINT32, &value, nullptr))
    return false;
  if (value >= max_ports_.load())
    return false;
  *port = static_cast<guint32>(value);
  return true;
}

const char *Service::port_node(const char *path) {
  size_t base = std::strlen(names::kPortBasePath);
  if (!path || std::strncmp(path, names::kPortBasePath, base) != 0 || path[base] != '/')
    return nullptr;
  return path + base + 1;
}

bool Service::port_from_path(const char *path, guint32 *port) const {
  const char *node = port_node(path);
  return node && port_from_node(node, port);
}

const Fault &Service::fault_for(const FaultTarget &target) const {
  static const Fault none;
  auto found = faults_.find(target);
  return found == faults_.end() ? none : found->second;
}

GDBusMessage *Service::filter_unknown_ports(GDBusConnection *, GDBusMessage *message,
                                            gboolean incoming, gpointer self) {
  // GLib answers calls to unregistered paths with UnknownMethod; a service
  // answers calls to a port it does not have with UnknownObject. This runs in
  // GDBus's worker thread: it reads only the atomic port count and hands the
  // answer to the main thread, where all requests are logged.
  auto *service = static_cast<Service *>(self);
  if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
    return message;
  const char *node = port_node(g_dbus_message_get_path(message));
  guint32 port = 0;
  if (!node || service->port_from_node(node, &port))
    return message;

  struct Unknown {
    Service *service;
    GDBusMessage *call;
  };
  g_main_context_invoke_full(
      service->main_context_, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto *unknown = static_cast<Unknown *>(data);
        unknown->service->answer_unknown_object(unknown->call);
        return G_SOURCE_REMOVE;
      },
      new Unknown{service, message},
      [](gpointer data) {
        auto *unknown = static_cast<Unknown *>(data);
        g_object_unref(unknown->call);
        delete unknown;
      });
  return nullptr;
}

void Service::answer_unknown_object(GDBusMessage *call) {
  const char *path = g_dbus_message_get_path(call);
  OwnedString text{g_strdup_printf("No such object path '%s'", path)};
  GDBusMessage *reply = g_dbus_message_new_method_error_literal(call, names::kUnknownObjectError, text.get());
  g_dbus_connection_send_message(connection_, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr,
                                 nullptr);
  g_object_unref(reply);
  // Only the port methods count as requests; not the property fetch of a new proxy.
  const char *interface = g_dbus_message_get_interface(call);
  if (!interface || std::strcmp(interface, names::kPortInterface) != 0)
    return;
  const char *node = port_node(path);
  const char *method = g_dbus_message_get_member(call);
  std::string logged = std::string("error ") + names::kUnknownObjectError;
  log(std::string("port ") + node + ": " + (method ? method : "?") + " -> " + logged);
  requests_.push_back(Request{path, method ? method : "", 0, logged});
}

char **Service::enumerate_ports(GDBusConnection *, const char *, const char *, gpointer self) {
  auto *service = static_cast<Service *>(self);
  guint32 listed = MIN(service->max_ports_.load(), kMaxListedPorts);
  char **nodes = g_new0(char *, listed + 1);
  for (guint32 i = 0; i < listed; ++i)
    nodes[i] = g_strdup_printf("%u", i);
  return nodes;
}

GDBusInterfaceInfo **Service::introspect_port(GDBusConnection *, const char *, const char *,
                                              const char *node, gpointer self) {
  auto *service = static_cast<Service *>(self);
  guint32 port = 0;
  if (!service->port_from_node(node, &port))
    return nullptr;
  GDBusInterfaceInfo **interfaces = g_new0(GDBusInterfaceInfo *, 2);
  interfaces[0] = g_dbus_interface_info_ref(
      g_dbus_node_info_lookup_interface(service->service_info_, names::kPortInterface));
  return interfaces;
}

const GDBusInterfaceVTable *Service::dispatch_port(GDBusConnection *, const char *, const char *,
                                                   const char *, const char *,
                                                   gpointer *user_data, gpointer self) {
  static const GDBusInterfaceVTable port_vtable = {on_port_call, nullptr, nullptr, {}};
  *user_data = self;
  return &port_vtable;
}

void Service::on_port_call(GDBusConnection *, const char *, const char *path, const char *,
                           const char *method, GVariant *parameters,
                           GDBusMethodInvocation *invocation, gpointer self) {
  auto *service = static_cast<Service *>(self);
  guint32 port = 0;
  if (!service->port_from_path(path, &port)) {  // the port count shrank meanwhile
    g_dbus_method_invocation_return_dbus_error(invocation, names::kUnknownObjectError, "No such object");
    return;
  }
  guint32 duration = 0;
  bool timed = std::strcmp(method, names::kActivateWithDuration) == 0;
  if (timed)
    g_variant_get(parameters, "(u)", &duration);

  std::string what = "port " + std::to_string(port) + ": " + method;
  if (timed)
    what += " " + std::to_string(duration) + " ms";
  const Fault &fault = service->fault_for(FaultTarget{false, port});
  bool answered = false;
  if (fault.kind == FaultKind::kNone || fault.kind == FaultKind::kDelay)
    answered = service->apply_port_method(port, method, duration);
  service->answer(invocation, fault, g_variant_new("(b)", answered), what, path, method, duration,
                  yes_no(answered));
}

void Service::on_root_call(GDBusConnection *, const char *, const char *path,
                           const char *interface, const char *method, GVariant *parameters,
                           GDBusMethodInvocation *invocation, gpointer self) {
  auto *service = static_cast<Service *>(self);
  guint32 ports = service->max_ports_.load();
  if (std::strcmp(method, "GetAll") == 0) {
    GVariantBuilder all;
    g_variant_builder_init(&all, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&all, "{sv}", names::kMaxPorts, g_variant_new_uint32(ports));
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a{sv})", &all));
    return;
  }
  if (std::strcmp(interface, names::kPropertiesInterface) != 0 ||
      std::strcmp(method, names::kGet) != 0) {
    g_dbus_method_invocation_return_dbus_error(invocation, names::kInvalidArgsError, "Unsupported");
    return;
  }
  const char *property_interface = nullptr, *property = nullptr;
  g_variant_get(parameters, "(&s&s)", &property_interface, &property);
  (void)property_interface;  // GLib has matched both to the introspection data already
  std::string what = std::string("count: Get ") + property;
  service->answer(invocation, service->fault_for(FaultTarget{true, 0}),
                  g_variant_new("(v)", g_variant_new_uint32(ports)), what, path, method, 0,
                  std::to_string(ports));
}

void Service::answer(GDBusMethodInvocation *invocation, const Fault &fault, GVariant *body,
                     const std::string &what, const char *path, const char *method,
                     guint32 duration, const std::string &answer_text) {
  g_variant_ref_sink(body);
  std::string logged;
  switch (fault.kind) {
    case FaultKind::kNone:
      logged = answer_text;
      g_dbus_method_invocation_return_value(invocation, body);
      break;
    case FaultKind::kError:
      logged = "error " + fault.error_name;
      g_dbus_method_invocation_return_dbus_error(invocation, fault.error_name.c_str(),
                                                 "Simulated failure");
      break;
    case FaultKind::kReply:
      logged = describe_fault(fault);
      return_unchecked(invocation, fault.reply.get());
      break;
    case FaultKind::kDelay: {
      logged = answer_text + " after " + std::to_string(fault.delay_ms) + " ms";
      auto *delayed = new DelayedReply{this, G_DBUS_METHOD_INVOCATION(g_object_ref(invocation)),
                                       g_variant_ref(body), 0};
      delayed->source = g_timeout_add(
          fault.delay_ms,
          [](gpointer data) -> gboolean {
            auto *due = static_cast<DelayedReply *>(data);
            auto &pending = due->service->delayed_;
            pending.erase(std::find(pending.begin(), pending.end(), due));
            g_dbus_method_invocation_return_value(due->invocation, due->body);
            g_variant_unref(due->body);
            delete due;
            return G_SOURCE_REMOVE;
          },
          delayed);
      delayed_.push_back(delayed);
      break;
    }
    case FaultKind::kNoReply:
      logged = "no reply";
      unanswered_.push_back(G_DBUS_METHOD_INVOCATION(g_object_ref(invocation)));
      break;
    case FaultKind::kExit:
      logged = "no reply, leaving the bus";
      unanswered_.push_back(G_DBUS_METHOD_INVOCATION(g_object_ref(invocation)));
      break;
  }
  g_variant_unref(body);
  log(what + " -> " + logged);
  requests_.push_back(Request{path, method, duration, logged});
  if (fault.kind == FaultKind::kExit)
    leave_bus_();
}

bool Service::apply_port_method(guint32 number, const std::string &method, guint32 duration) {
  Port &port = ports_[number];
  if (method == names::kDeactivate) {
    bool was_active = port.active;
    stop_timer(port);
    port.active = false;
    return was_active;
  }
  stop_timer(port);
  port.active = true;
  if (method == names::kActivateWithDuration) {
    port.duration = duration;
    port.timer = g_timeout_add_full(
        G_PRIORITY_DEFAULT, duration, end_activation, new TimedEnd{this, number},
        [](gpointer data) { delete static_cast<TimedEnd *>(data); });
  }
  return true;
}

gboolean Service::end_activation(gpointer data) {
  auto *end = static_cast<TimedEnd *>(data);
  Port &port = end->service->ports_[end->port];
  port.active = false;
  port.timer = 0;
  end->service->log("port " + std::to_string(end->port) + ": activation ended after " +
                    std::to_string(port.duration) + " ms");
  return G_SOURCE_REMOVE;
}

void Service::stop_timer(Port &port) {
  if (!port.timer)
    return;
  g_source_remove(port.timer);
  port.timer = 0;
}

void Service::on_control_call(GDBusConnection *, const char *, const char *, const char *,
                              const char *method, GVariant *parameters,
                              GDBusMethodInvocation *invocation, gpointer self) {
  auto *service = static_cast<Service *>(self);
  if (std::strcmp(method, "SetFault") == 0) {
    const char *target_text = nullptr, *fault_text = nullptr;
    g_variant_get(parameters, "(&s&s)", &target_text, &fault_text);
    FaultTarget target;
    Fault fault;
    GError *error = nullptr;
    if (!parse_fault_target(target_text, &target, &error) ||
        !parse_fault(fault_text, target, &fault, &error)) {
      g_dbus_method_invocation_return_dbus_error(invocation, names::kInvalidArgsError, error->message);
      g_error_free(error);
      return;
    }
    if (fault.kind == FaultKind::kNone)
      service->faults_.erase(target);
    else
      service->faults_[target] = std::move(fault);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (std::strcmp(method, "SetMaxPorts") == 0) {
    guint32 ports = 0;
    g_variant_get(parameters, "(u)", &ports);
    service->max_ports_.store(ports);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (std::strcmp(method, "Reset") == 0) {
    service->reset();
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (std::strcmp(method, "TakeRequests") == 0) {
    GVariantBuilder requests;
    g_variant_builder_init(&requests, G_VARIANT_TYPE("a(ssus)"));
    for (const Request &request : service->requests_)
      g_variant_builder_add(&requests, "(ssus)", request.path.c_str(), request.method.c_str(),
                            request.duration, request.answer.c_str());
    service->requests_.clear();
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ssus))", &requests));
  } else if (std::strcmp(method, "IsActive") == 0) {
    guint32 port = 0;
    g_variant_get(parameters, "(u)", &port);
    auto found = service->ports_.find(port);
    bool active = found != service->ports_.end() && found->second.active;
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", active));
  }
}

void Service::reset() {
  for (auto &[number, port] : ports_)
    stop_timer(port);
  ports_.clear();
  requests_.clear();
  faults_ = configured_.faults;
  max_ports_.store(configured_.ports);
}

void Service::log(const std::string &line) {
  if (configured_.quiet)
    return;
  // Marked, to stand out among the lines of a program run under --private.
  std::fputs("[simulator] ", stdout);
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace vi::sim
