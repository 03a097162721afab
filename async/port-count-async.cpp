// The port count, asynchronous: the synchronous call's Get, made as a task.
#include <virtualinput-async.h>

#include "export.h"
#include "service-call-async.h"

using namespace vi;

VI_EXPORT void virtual_input_number_of_ports_async(GCancellable *cancellable,
                                                   GAsyncReadyCallback callback,
                                                   gpointer user_data) noexcept {
  // The request is returned directly, with no error to hand on, so there is no fail_service_call
  // branch as in the port commands.
  call_service_async(port_count_request(),
                     reinterpret_cast<gpointer>(virtual_input_number_of_ports_async),
                     cancellable, callback, user_data);
}

VI_EXPORT gboolean virtual_input_number_of_ports_finish(GAsyncResult *result, guint32 *count,
                                                        GError **error) noexcept {
  guint32 value = 0;
  if (!finish_service_call(result,
                           reinterpret_cast<gpointer>(virtual_input_number_of_ports_async),
                           __func__, &value, error))
    return FALSE;
  if (count)
    *count = value;
  return TRUE;
}
