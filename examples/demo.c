/* An application operating virtual input ports through libvirtualinput.
 *
 * Run it against the simulator on a private bus:
 *   virtual-input-simulator --private -- ./virtual-input-demo
 */
#include <stdio.h>
#include <stdlib.h>

#include <gio/gio.h>
#include <virtualinput.h>

/* Prints the answer of a port command, or why there was none. */
static gboolean
report (const char *what, gboolean replied, gboolean answer, GError *error)
{
  if (!replied)
    {
      /* An error sent by the service keeps its D-Bus name; a missing bus or
       * service, or a time-out, has none. */
      gchar *remote = g_dbus_error_get_remote_error (error);
      g_dbus_error_strip_remote_error (error);
      printf ("%-40s failed: %s%s%s%s\n", what, error->message,
              remote ? " [" : "", remote ? remote : "", remote ? "]" : "");
      g_free (remote);
      g_error_free (error);
      return FALSE;
    }
  printf ("%-40s service answered %s\n", what, answer ? "true" : "false");
  return TRUE;
}

int
main (void)
{
  GError *error = NULL;
  guint32 ports = 0;
  gboolean answer = FALSE;
  gboolean replied;

  /* Lines in order with the simulator's own, when both share a terminal or a pipe. */
  setvbuf (stdout, NULL, _IOLBF, 0);

  if (!virtual_input_number_of_ports (&ports, &error))
    {
      fprintf (stderr, "Cannot read the port count: %s\n", error->message);
      g_error_free (error);
      return EXIT_FAILURE;
    }
  printf ("%-40s %u\n", "number of ports:", ports);
  if (ports < 2)
    {
      fprintf (stderr, "The demo needs two ports.\n");
      return EXIT_FAILURE;
    }

  replied = virtual_input_port_activate (0, &answer, &error);
  report ("activate port 0:", replied, answer, error);
  error = NULL;

  replied = virtual_input_port_activate_duration (1, 250, &answer, &error);
  report ("activate port 1 for 250 ms:", replied, answer, error);
  error = NULL;

  replied = virtual_input_port_deactivate (0, &answer, &error);
  report ("deactivate port 0:", replied, answer, error);
  error = NULL;

  replied = virtual_input_port_deactivate (0, &answer, &error);
  report ("deactivate port 0 again:", replied, answer, error);
  error = NULL;

  /* Port numbers are not checked against the count: the service decides. */
  {
    gchar *what = g_strdup_printf ("activate port %u (past the last):", ports);
    replied = virtual_input_port_activate ((gint32) ports, &answer, &error);
    report (what, replied, answer, error);
    g_free (what);
    error = NULL;
  }

  /* Port 1's activation ends at the service after its 250 ms, by itself:
   * there is nothing to wait for here. */
  return EXIT_SUCCESS;
}
