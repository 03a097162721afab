#include "service-call.h"

#include "service-names.h"

namespace vi {

CallContext::CallContext() noexcept : context_(g_main_context_new()) {
  g_main_context_push_thread_default(context_);
}

CallContext::~CallContext() {
  g_main_context_pop_thread_default(context_);
  while (g_main_context_iteration(context_, FALSE)) {
  }
  g_main_context_unref(context_);
}

ServiceProxy::ServiceProxy(const char *object_path, const char *interface,
                           GError **error) noexcept {
  ErrorSlot failure;
  bus_.reset(g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, failure.out()));
  // After the bus went away GLib keeps handing out the closed connection
  // until the application iterates its main context. A proxy on it would
  // only fail later, and GLib would print criticals on the way.
  if (bus_ && g_dbus_connection_is_closed(bus_.get())) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_CLOSED, "The connection is closed");
    return;
  }
  if (bus_) {
    context_.emplace();
    proxy_.reset(g_dbus_proxy_new_for_bus_sync(G_BUS_TYPE_SYSTEM, G_DBUS_PROXY_FLAGS_NONE,
                                               nullptr, names::kBusName, object_path,
                                               interface, nullptr, failure.out()));
  }
  if (proxy_)
    return;
  if (failure)
    failure.propagate(error);
  else
    g_set_error(error, G_IO_ERROR, G_IO_ERROR_FAILED,
                "Could not create a proxy for %s on the system bus", object_path);
}

OwnedVariant ServiceProxy::call(const char *method, GVariant *parameters,
                                GError **error) const noexcept {
  return OwnedVariant{g_dbus_proxy_call_sync(proxy_.get(), method, parameters,
                                             G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error)};
}

void set_wrong_reply_type(GError **error, const char *method, GVariant *reply, GVariant *boxed,
                          const char *expected) noexcept {
  if (boxed)
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_SIGNATURE,
                "The reply to %s has type \"%s\" holding \"%s\"; expected %s", method,
                g_variant_get_type_string(reply), g_variant_get_type_string(boxed), expected);
  else
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_SIGNATURE,
                "The reply to %s has type \"%s\"; expected %s", method,
                g_variant_get_type_string(reply), expected);
}

bool check_reply_type(GVariant *reply, const char *method, const char *expected,
                      GError **error) noexcept {
  if (g_variant_is_of_type(reply, G_VARIANT_TYPE(expected)))
    return true;
  OwnedString wanted{g_strdup_printf("\"%s\"", expected)};
  set_wrong_reply_type(error, method, reply, nullptr, wanted.get());
  return false;
}

}  // namespace vi
