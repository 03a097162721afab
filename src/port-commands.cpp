// Activate, timed activate and deactivate: one call sequence for all three.
#include <virtualinput.h>

#include "export.h"
#include "service-call.h"
#include "service-names.h"

namespace {

using namespace vi;

// `duration` is null for the methods that take no parameters.
gboolean call_port(gint32 port, const char *method, const guint32 *duration, gboolean *result,
                   GError **error) noexcept {
  ServiceRequest request;
  // The request's reader writes a guint32, the type it shares with the port count. For these
  // methods it stores only TRUE or FALSE, so the cast below loses nothing.
  guint32 answer = FALSE;
  // The order matters: a negative port fails in port_request, so call_service never opens a proxy
  // for it.
  if (!port_request(port, method, duration, &request, error) ||
      !call_service(request, &answer, error))
    return FALSE;
  if (result)
    *result = static_cast<gboolean>(answer);
  // TRUE means that a reply came, not that the service agreed: an answer of false gives FALSE in
  // `result` and TRUE here.
  return TRUE;
}

}  // namespace

VI_EXPORT gboolean virtual_input_port_activate(gint32 port, gboolean *result,
                                               GError **error) noexcept {
  return call_port(port, names::kActivate, nullptr, result, error);
}

VI_EXPORT gboolean virtual_input_port_activate_duration(gint32 port, guint32 duration,
                                                        gboolean *result,
                                                        GError **error) noexcept {
  // The address of the parameter is enough, because port_request copies the value into a variant
  // before it returns.
  return call_port(port, names::kActivateWithDuration, &duration, result, error);
}

VI_EXPORT gboolean virtual_input_port_deactivate(gint32 port, gboolean *result,
                                                 GError **error) noexcept {
  return call_port(port, names::kDeactivate, nullptr, result, error);
}
