/* A proxy per call with no flags, no interface information and no
 * cancellable; a synchronous call with no flags and the default time-out;
 * everything released before returning. */
#include "direct-sequence.h"

#include <gio/gio.h>

/* Returns TRUE when the call completed, with the port's own answer in *result: a port that answers
   false gives TRUE and *result FALSE. On failure *result is left untouched and error is set. Takes
   over a floating parameters, which may be NULL for a method without arguments. */
static gboolean
call_port (gint32 port, const char *method, GVariant *parameters, gboolean *result,
           GError **error)
{
  gchar *path = g_strdup_printf ("/com/velm/VirtualInput/Port/%d", port);
  GError *local = NULL;
  /* With no flags, creating the proxy also loads the interface's properties and subscribes to its
     signals, so one call here costs more than one round trip. */
  GDBusProxy *proxy = g_dbus_proxy_new_for_bus_sync (G_BUS_TYPE_SYSTEM, G_DBUS_PROXY_FLAGS_NONE,
                                                     NULL, "com.velm.VirtualInput", path,
                                                     "com.velm.VirtualInput.Port", NULL, &local);
  GVariant *reply;
  gboolean ok = FALSE;

  /* The proxy keeps its own copy of the path. */
  g_free (path);
  if (proxy == NULL)
    {
      g_propagate_error (error, local);
      /* The call below would have consumed the floating parameters; without it, sinking and then
         dropping the reference is what frees them. */
      if (parameters != NULL)
        g_variant_unref (g_variant_ref_sink (parameters));
      return FALSE;
    }
  reply = g_dbus_proxy_call_sync (proxy, method, parameters, G_DBUS_CALL_FLAGS_NONE, -1, NULL,
                                  error);
  if (reply != NULL)
    {
      g_variant_get (reply, "(b)", result);
      g_variant_unref (reply);
      ok = TRUE;
    }
  g_object_unref (proxy);
  return ok;
}

gboolean
direct_port_activate (gint32 port, gboolean *result, GError **error)
{
  return call_port (port, "Activate", NULL, result, error);
}

gboolean
direct_port_activate_duration (gint32 port, guint32 duration, gboolean *result, GError **error)
{
  /* The new variant is floating, so call_port disposes of it on both of its paths. */
  return call_port (port, "ActivateWithDuration", g_variant_new ("(u)", duration), result, error);
}

gboolean
direct_port_deactivate (gint32 port, gboolean *result, GError **error)
{
  return call_port (port, "Deactivate", NULL, result, error);
}

gboolean
direct_number_of_ports (guint32 *count, GError **error)
{
  GError *local = NULL;
  /* The proxy is for the standard Properties interface, so the unqualified "Get" below resolves
     there. */
  GDBusProxy *proxy = g_dbus_proxy_new_for_bus_sync (G_BUS_TYPE_SYSTEM, G_DBUS_PROXY_FLAGS_NONE,
                                                     NULL, "com.velm.VirtualInput",
                                                     "/com/velm/VirtualInput",
                                                     "org.freedesktop.DBus.Properties", NULL,
                                                     &local);
  GVariant *reply, *value = NULL;
  gboolean ok = FALSE;

  if (proxy == NULL)
    {
      g_propagate_error (error, local);
      return FALSE;
    }
  reply = g_dbus_proxy_call_sync (proxy, "Get",
                                  g_variant_new ("(ss)", "com.velm.VirtualInput", "MaxPorts"),
                                  G_DBUS_CALL_FLAGS_NONE, -1, NULL, error);
  if (reply != NULL)
    {
      /* Get wraps its answer in a variant; unpacking "v" yields a new reference, released
         separately from the reply. */
      g_variant_get (reply, "(v)", &value);
      g_variant_get (value, "u", count);
      g_variant_unref (value);
      g_variant_unref (reply);
      ok = TRUE;
    }
  g_object_unref (proxy);
  return ok;
}
