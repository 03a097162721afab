// Activate, timed activate and deactivate, asynchronous: the requests of the
// synchronous calls, made as tasks.
#include <virtualinput-async.h>

#include "export.h"
#include "service-call-async.h"
#include "service-names.h"

namespace {

using namespace vi;

// `duration` is null for the methods that take no parameters.
void call_port_async(gint32 port, const char *method, const guint32 *duration,
                     gpointer source_tag, GCancellable *cancellable,
                     GAsyncReadyCallback callback, gpointer user_data) noexcept {
  ServiceRequest request;
  GError *error = nullptr;
  if (port_request(port, method, duration, &request, &error))
    call_service_async(std::move(request), source_tag, cancellable, callback, user_data);
  else
    fail_service_call(error, source_tag, callback, user_data);
}

gboolean finish_port_call(GAsyncResult *result, gpointer source_tag, const char *function,
                          gboolean *answer, GError **error) noexcept {
  guint32 value = FALSE;
  if (!finish_service_call(result, source_tag, function, &value, error))
    return FALSE;
  if (answer)
    *answer = static_cast<gboolean>(value);
  return TRUE;
}

}  // namespace

VI_EXPORT void virtual_input_port_activate_async(gint32 port, GCancellable *cancellable,
                                                 GAsyncReadyCallback callback,
                                                 gpointer user_data) noexcept {
  // The function's own address serves as the tag that its finish function checks.
  call_port_async(port, names::kActivate, nullptr,
                  reinterpret_cast<gpointer>(virtual_input_port_activate_async), cancellable,
                  callback, user_data);
}

VI_EXPORT gboolean virtual_input_port_activate_finish(GAsyncResult *result, gboolean *answer,
                                                      GError **error) noexcept {
  return finish_port_call(result, reinterpret_cast<gpointer>(virtual_input_port_activate_async),
                          __func__, answer, error);
}

VI_EXPORT void virtual_input_port_activate_duration_async(gint32 port, guint32 duration,
                                                          GCancellable *cancellable,
                                                          GAsyncReadyCallback callback,
                                                          gpointer user_data) noexcept {
  // `duration` lives only until this function returns, which is before the call is sent, so the
  // request has to carry the value itself and not this pointer.
  call_port_async(port, names::kActivateWithDuration, &duration,
                  reinterpret_cast<gpointer>(virtual_input_port_activate_duration_async),
                  cancellable, callback, user_data);
}

VI_EXPORT gboolean virtual_input_port_activate_duration_finish(GAsyncResult *result,
                                                               gboolean *answer,
                                                               GError **error) noexcept {
  return finish_port_call(
      result, reinterpret_cast<gpointer>(virtual_input_port_activate_duration_async), __func__,
      answer, error);
}

VI_EXPORT void virtual_input_port_deactivate_async(gint32 port, GCancellable *cancellable,
                                                   GAsyncReadyCallback callback,
                                                   gpointer user_data) noexcept {
  call_port_async(port, names::kDeactivate, nullptr,
                  reinterpret_cast<gpointer>(virtual_input_port_deactivate_async), cancellable,
                  callback, user_data);
}

VI_EXPORT gboolean virtual_input_port_deactivate_finish(GAsyncResult *result, gboolean *answer,
                                                        GError **error) noexcept {
  return finish_port_call(result,
                          reinterpret_cast<gpointer>(virtual_input_port_deactivate_async),
                          __func__, answer, error);
}
