#include "service-call-async.h"

#include <new>
#include <utility>

#include "glib-owners.h"
#include "service-names.h"

namespace vi {
namespace {

using OwnedAnswer = std::unique_ptr<guint32, Releaser<g_free>>;
using OwnedCancelHandler = OwnedId<g_cancellable_disconnect>;

// What a task carries from one step to the next.
struct PendingCall {
  ServiceRequest request;
  OwnedConnection bus;
  OwnedProxy proxy;
  // The caller's cancellable, held for its handler, which refers to the task
  // without holding it. A handler rather than GIO's cancellable source: with
  // a cancel in another thread, GLib 2.74 can lose a source destroyed then.
  OwnedCancellable cancellable;
  OwnedCancelHandler cancelled;
  bool returned = false;
};

PendingCall &pending(GTask *task) {
  return *static_cast<PendingCall *>(g_task_get_task_data(task));
}

GTask *new_task(gpointer source_tag, GCancellable *cancellable, GAsyncReadyCallback callback,
                gpointer user_data, ServiceRequest request) {
  GTask *task = g_task_new(nullptr, cancellable, callback, user_data);
  g_task_set_source_tag(task, source_tag);
  // GLib's allocator, not operator new, which would bring in the C++ runtime.
  void *memory = g_malloc(sizeof(PendingCall));
  g_task_set_task_data(task, new (memory) PendingCall{std::move(request), {}, {}, {}, {}, false},
                       [](gpointer call) {
                         static_cast<PendingCall *>(call)->~PendingCall();
                         g_free(call);
                       });
  return task;
}

// Releases what the call holds, in the order of the synchronous call
// (proxy, then connection), and marks the task returned.
void end(GTask *task) {
  PendingCall &call = pending(task);
  call.returned = true;
  call.cancelled.reset();  // waits for the handler, if it runs in another thread now
  call.cancellable.reset();
  call.proxy.reset();
  call.bus.reset();
}

void return_error(GTask *task, GError *error) {
  end(task);
  g_task_return_error(task, error);
}

void return_answer(GTask *task, guint32 answer) {
  end(task);
  OwnedAnswer boxed{g_new(guint32, 1)};
  *boxed = answer;
  g_task_return_pointer(task, boxed.release(), g_free);
}

// Whether a step's result is no longer wanted: the task has returned, or
// it is cancelled, and then the step returns it here. The step holds what
// may be the task's last reference, and the cancellable's handler, which
// holds none, may not have queued the call's end yet (another thread's
// g_cancellable_cancel marks the cancellable before it runs the handlers):
// letting go of the task unreturned would finalize it under that handler,
// and the callback would never run.
bool abandoned(GTask *task) {
  if (pending(task).returned)
    return true;
  GError *error = nullptr;
  if (!g_cancellable_set_error_if_cancelled(g_task_get_cancellable(task), &error))
    return false;
  return_error(task, error);
  return true;
}

// g_return_val_if_fail's check, its critical naming the public function
// that was misused rather than this file's.
bool precondition(bool holds, const char *function, const char *expression) noexcept {
  if (G_LIKELY(holds))
    return true;
  g_return_if_fail_warning(G_LOG_DOMAIN, function, expression);
  return false;
}

// The call's end that on_cancelled queued, unless a step returned it first.
gboolean return_cancelled(gpointer data) {
  abandoned(static_cast<GTask *>(data));
  return G_SOURCE_REMOVE;
}

// In the thread that cancels, inside g_cancellable_cancel: the call ends on
// a later iteration of its own context, from a source that holds the task.
void on_cancelled(GCancellable *, gpointer data) {
  GTask *task = static_cast<GTask *>(data);
  // Attached, the source is its context's: only this reference is let go.
  std::unique_ptr<GSource, Releaser<g_source_unref>> idle{g_idle_source_new()};
  g_source_set_priority(idle.get(), g_task_get_priority(task));
  g_source_set_callback(idle.get(), return_cancelled, g_object_ref(task), g_object_unref);
  g_source_attach(idle.get(), g_task_get_context(task));
}

void on_reply(GObject *proxy, GAsyncResult *result, gpointer data) {
  OwnedTask task{static_cast<GTask *>(data)};
  ErrorSlot failure;
  OwnedVariant reply{
      g_dbus_proxy_call_finish(G_DBUS_PROXY(proxy), result, failure.out())};
  if (abandoned(task.get()))
    return;
  const ServiceRequest &request = pending(task.get()).request;
  guint32 answer = 0;
  if (reply && request.read_reply(reply.get(), request.method, &answer, failure.out())) {
    return_answer(task.get(), answer);
    return;
  }
  GError *error = nullptr;
  failure.propagate(&error);
  return_error(task.get(), error);
}

void on_proxy(GObject *, GAsyncResult *result, gpointer data) {
  OwnedTask task{static_cast<GTask *>(data)};
  ErrorSlot failure;
  OwnedProxy proxy{g_dbus_proxy_new_finish(result, failure.out())};
  if (abandoned(task.get()))
    return;
  PendingCall &call = pending(task.get());
  if (!proxy) {
    GError *error = nullptr;
    if (failure)
      failure.propagate(&error);
    else
      error = g_error_new(G_IO_ERROR, G_IO_ERROR_FAILED,
                          "Could not create a proxy for %s on the system bus",
                          call.request.path.get());
    return_error(task.get(), error);
    return;
  }
  call.proxy = std::move(proxy);
  GCancellable *cancellable = g_task_get_cancellable(task.get());
  g_dbus_proxy_call(call.proxy.get(), call.request.method, call.request.parameters.get(),
                    G_DBUS_CALL_FLAGS_NONE, -1, cancellable, on_reply, task.release());
}

void on_bus(GObject *, GAsyncResult *result, gpointer data) {
  OwnedTask task{static_cast<GTask *>(data)};
  ErrorSlot failure;
  OwnedConnection bus{g_bus_get_finish(result, failure.out())};
  if (abandoned(task.get()))
    return;
  if (!bus) {
    GError *error = nullptr;
    failure.propagate(&error);
    return_error(task.get(), error);
    return;
  }
  // As in the synchronous call: GLib hands out the closed connection after
  // the bus went away, and a proxy on it would fail later with criticals.
  if (g_dbus_connection_is_closed(bus.get())) {
    return_error(task.get(),
                 g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CLOSED, "The connection is closed"));
    return;
  }
  PendingCall &call = pending(task.get());
  call.bus = std::move(bus);
  GCancellable *cancellable = g_task_get_cancellable(task.get());
  g_dbus_proxy_new(call.bus.get(), G_DBUS_PROXY_FLAGS_NONE, nullptr, names::kBusName,
                   call.request.path.get(), call.request.interface, cancellable, on_proxy,
                   task.release());
}

}  // namespace

void call_service_async(ServiceRequest request, gpointer source_tag, GCancellable *cancellable,
                        GAsyncReadyCallback callback, gpointer user_data) noexcept {
  // Cancelled already: nothing is sent, not even the connection's Hello.
  GError *cancelled = nullptr;
  if (g_cancellable_set_error_if_cancelled(cancellable, &cancelled)) {
    fail_service_call(cancelled, source_tag, callback, user_data);
    return;
  }
  OwnedTask task{new_task(source_tag, cancellable, callback, user_data, std::move(request))};
  if (cancellable) {
    PendingCall &call = pending(task.get());
    call.cancellable.reset(G_CANCELLABLE(g_object_ref(cancellable)));
    call.cancelled = OwnedCancelHandler(
        cancellable, g_cancellable_connect(cancellable, G_CALLBACK(on_cancelled), task.get(),
                                           nullptr));
  }
  // Not with the caller's cancellable: every caller shares the connection's
  // opening, and cancelling it for one would leave GLib handing out the
  // cancelled connection to every call after. The call's handler above ends
  // the call at once all the same.
  g_bus_get(G_BUS_TYPE_SYSTEM, nullptr, on_bus, task.release());
}

void fail_service_call(GError *error, gpointer source_tag, GAsyncReadyCallback callback,
                       gpointer user_data) noexcept {
  g_task_report_error(nullptr, callback, user_data, source_tag, error);
}

bool finish_service_call(GAsyncResult *result, gpointer source_tag, const char *function,
                         guint32 *answer, GError **error) noexcept {
  if (!precondition(g_task_is_valid(result, nullptr), function, "g_task_is_valid (result, NULL)") ||
      !precondition(g_task_get_source_tag(G_TASK(result)) == source_tag, function,
                    "g_async_result_is_tagged (result, source_tag)") ||
      !precondition(error == nullptr || *error == nullptr, function,
                    "error == NULL || *error == NULL"))
    return false;
  OwnedAnswer boxed{static_cast<guint32 *>(g_task_propagate_pointer(G_TASK(result), error))};
  if (!boxed)
    return false;
  if (answer)
    *answer = *boxed;
  return true;
}

}  // namespace vi
