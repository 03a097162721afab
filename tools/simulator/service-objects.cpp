#include "service-objects.h"

#include <cstring>

#include "embedded-data.h"
#include "service-names.h"

namespace vi::sim {

namespace {

// Enumerating a port count near 2^32 would never end; introspection lists
// the first ones, and every port below the count answers all the same.
constexpr guint32 kMaxListedPorts = 1024;

// The node name under the port base path, or null for any other path.
const char *port_node(const char *path) {
  size_t base = std::strlen(names::kPortBasePath);
  if (!path || std::strncmp(path, names::kPortBasePath, base) != 0 || path[base] != '/')
    return nullptr;
  return path + base + 1;
}

}  // namespace

ServiceObjects::ServiceObjects(GDBusConnection *connection, const Ports &ports,
                               ServiceCalls &calls)
    : connection_(connection),
      ports_(ports),
      calls_(calls),
      main_context_(g_main_context_get_thread_default()) {}

bool ServiceObjects::register_all(GError **error) {
  info_.reset(g_dbus_node_info_new_for_xml(kServiceXml, error));
  if (!info_)
    return false;

  // No get_property handler: property reads arrive as method calls, so that
  // the count's faults can delay or withhold them like any other reply.
  static const GDBusInterfaceVTable root_vtable = {on_root_call, nullptr, nullptr, {}};
  root_ = Registration::object(connection_, names::kRootPath, info_.get(),
                               names::kRootInterface, &root_vtable, this, error);
  if (!root_)
    return false;

  static const GDBusSubtreeVTable ports_vtable = {enumerate_ports, introspect_port,
                                                  dispatch_port, {}};
  subtree_ = Registration(connection_,
                          g_dbus_connection_register_subtree(
                              connection_, names::kPortBasePath, &ports_vtable,
                              G_DBUS_SUBTREE_FLAGS_DISPATCH_TO_UNENUMERATED_NODES, this,
                              nullptr, error),
                          Registration::unregister_subtree);
  if (!subtree_)
    return false;
  filter_ = Registration(connection_,
                         g_dbus_connection_add_filter(connection_, filter_unknown_ports, this,
                                                      nullptr),
                         Registration::remove_filter);
  return true;
}

bool ServiceObjects::port_from_node(const char *node, guint32 *port) const {
  // Decimal without leading zeros, as the library writes it.
  if (!node || !g_ascii_isdigit(node[0]) || (node[0] == '0' && node[1] != '\0'))
    return false;
  guint64 value = 0;
  if (!g_ascii_string_to_unsigned(node, 10, 0, G_MAXUINT32, &value, nullptr))
    return false;
  if (!ports_.exists(static_cast<guint32>(value)))
    return false;
  *port = static_cast<guint32>(value);
  return true;
}

GDBusMessage *ServiceObjects::filter_unknown_ports(GDBusConnection *, GDBusMessage *message,
                                                   gboolean incoming, gpointer self) {
  // GLib answers calls to unregistered paths with UnknownMethod; a service
  // answers calls to a port it does not have with UnknownObject. This runs in
  // GDBus's worker thread: it reads only the atomic port count and hands the
  // answer to the main thread, where all requests are recorded.
  auto *objects = static_cast<ServiceObjects *>(self);
  if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
    return message;
  const char *node = port_node(g_dbus_message_get_path(message));
  guint32 port = 0;
  if (!node || objects->port_from_node(node, &port))
    return message;

  struct Unknown {
    ServiceObjects *objects;
    OwnedMessage call;
  };
  g_main_context_invoke_full(
      objects->main_context_, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto *unknown = static_cast<Unknown *>(data);
        unknown->objects->answer_unknown_object(unknown->call.get());
        return G_SOURCE_REMOVE;
      },
      new Unknown{objects, OwnedMessage{message}},
      [](gpointer data) { delete static_cast<Unknown *>(data); });
  return nullptr;
}

void ServiceObjects::answer_unknown_object(GDBusMessage *call) {
  const char *path = g_dbus_message_get_path(call);
  OwnedString text{g_strdup_printf("No such object path '%s'", path)};
  OwnedMessage reply{
      g_dbus_message_new_method_error_literal(call, names::kUnknownObjectError, text.get())};
  g_dbus_connection_send_message(connection_, reply.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE,
                                 nullptr, nullptr);
  // Only the port methods count as requests; not the property fetch of a new proxy.
  const char *interface = g_dbus_message_get_interface(call);
  if (!interface || std::strcmp(interface, names::kPortInterface) != 0)
    return;
  const char *method = g_dbus_message_get_member(call);
  calls_.unknown_port_call(path, port_node(path), method ? method : "");
}

char **ServiceObjects::enumerate_ports(GDBusConnection *, const char *, const char *,
                                       gpointer self) {
  auto *objects = static_cast<ServiceObjects *>(self);
  guint32 listed = MIN(objects->ports_.count(), kMaxListedPorts);
  char **nodes = g_new0(char *, listed + 1);
  for (guint32 i = 0; i < listed; ++i)
    nodes[i] = g_strdup_printf("%u", i);
  return nodes;
}

GDBusInterfaceInfo **ServiceObjects::introspect_port(GDBusConnection *, const char *,
                                                     const char *, const char *node,
                                                     gpointer self) {
  auto *objects = static_cast<ServiceObjects *>(self);
  guint32 port = 0;
  if (!objects->port_from_node(node, &port))
    return nullptr;
  GDBusInterfaceInfo **interfaces = g_new0(GDBusInterfaceInfo *, 2);
  interfaces[0] = g_dbus_interface_info_ref(
      g_dbus_node_info_lookup_interface(objects->info_.get(), names::kPortInterface));
  return interfaces;
}

const GDBusInterfaceVTable *ServiceObjects::dispatch_port(GDBusConnection *, const char *,
                                                          const char *, const char *,
                                                          const char *, gpointer *user_data,
                                                          gpointer self) {
  static const GDBusInterfaceVTable port_vtable = {on_port_call, nullptr, nullptr, {}};
  *user_data = self;
  return &port_vtable;
}

void ServiceObjects::on_port_call(GDBusConnection *, const char *, const char *path,
                                  const char *, const char *method, GVariant *parameters,
                                  GDBusMethodInvocation *invocation, gpointer self) {
  auto *objects = static_cast<ServiceObjects *>(self);
  OwnedInvocation owned{invocation};
  guint32 port = 0;
  if (!objects->port_from_node(port_node(path), &port)) {  // the port count shrank meanwhile
    g_dbus_method_invocation_return_dbus_error(owned.release(), names::kUnknownObjectError,
                                               "No such object");
    return;
  }
  objects->calls_.port_call(port, method, parameters, std::move(owned));
}

void ServiceObjects::on_root_call(GDBusConnection *, const char *, const char *,
                                  const char *interface, const char *method, GVariant *,
                                  GDBusMethodInvocation *invocation, gpointer self) {
  auto *objects = static_cast<ServiceObjects *>(self);
  OwnedInvocation owned{invocation};
  if (std::strcmp(method, names::kGetAll) == 0) {
    GVariantBuilder all;
    g_variant_builder_init(&all, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&all, "{sv}", names::kMaxPorts,
                          g_variant_new_uint32(objects->ports_.count()));
    g_dbus_method_invocation_return_value(owned.release(), g_variant_new("(a{sv})", &all));
    return;
  }
  // GLib has matched the property's interface and name to the introspection
  // data already: MaxPorts is the only one.
  if (std::strcmp(interface, names::kPropertiesInterface) != 0 ||
      std::strcmp(method, names::kGet) != 0) {
    g_dbus_method_invocation_return_dbus_error(owned.release(), names::kInvalidArgsError,
                                               "Unsupported");
    return;
  }
  objects->calls_.count_read(std::move(owned));
}

}  // namespace vi::sim
