/*
 * Carries out one prepared request over the system bus, blocking until its reply is read or an
 * error is set. call_service opens a ServiceProxy on the stack, sends the request's method through
 * it and hands the reply to the request's own reader. The proxy, its connection and its private
 * context last only for that call.
 */
#include "service-call.h"

#include "service-names.h"

namespace vi {

CallContext::CallContext() noexcept : context_(g_main_context_new()) {
  g_main_context_push_thread_default(context_);
}

CallContext::~CallContext() {
  g_main_context_pop_thread_default(context_);
  // Runs only what is ready, without waiting; the context has been popped by now, so nothing new
  // made on this thread lands on it by default.
  while (g_main_context_iteration(context_, FALSE)) {
  }
  g_main_context_unref(context_);
}

ServiceProxy::ServiceProxy(const char *object_path, const char *interface,
                           GError **error) noexcept {
  // The caller's `error` may be null, so failures are collected here, where the end of the
  // constructor can tell whether GLib gave one.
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

gboolean call_service(const ServiceRequest &request, guint32 *answer, GError **error) noexcept {
  ServiceProxy proxy{request.path.get(), request.interface, error};
  if (!proxy.get())
    return FALSE;
  // The request's parameters are not floating, so the call takes its own reference and the request
  // keeps its own.
  OwnedVariant reply = proxy.call(request.method, request.parameters.get(), error);
  return reply && request.read_reply(reply.get(), request.method, answer, error);
}

}  // namespace vi
