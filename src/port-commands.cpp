// Activate, timed activate and deactivate: one call sequence for all three.
#include <virtualinput.h>

#include "export.h"
#include "glib-owners.h"
#include "service-call.h"
#include "service-names.h"

namespace {

using namespace vi;

// `duration` is null for the methods that take no parameters.
gboolean call_port(gint32 port, const char *method, const guint32 *duration, gboolean *result,
                   GError **error) noexcept {
  OwnedString path{g_strdup_printf("%s/%d", names::kPortBasePath, port)};
  // GLib refuses such a path with a critical and no error; say why instead.
  if (!g_variant_is_object_path(path.get())) {
    g_set_error(error, G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT,
                "Port %d has no valid object path (%s)", port, path.get());
    return FALSE;
  }

  ServiceProxy proxy{path.get(), names::kPortInterface, error};
  if (!proxy.get())
    return FALSE;

  GVariant *parameters = duration ? g_variant_new("(u)", *duration) : nullptr;
  OwnedVariant reply = proxy.call(method, parameters, error);
  if (!reply || !check_reply_type(reply.get(), method, "(b)", error))
    return FALSE;

  gboolean answer = FALSE;
  g_variant_get(reply.get(), "(b)", &answer);
  if (result)
    *result = answer;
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
  return call_port(port, names::kActivateWithDuration, &duration, result, error);
}

VI_EXPORT gboolean virtual_input_port_deactivate(gint32 port, gboolean *result,
                                                 GError **error) noexcept {
  return call_port(port, names::kDeactivate, nullptr, result, error);
}
