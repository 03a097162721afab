/* An application built against an installed libvirtualinput: it holds the
 * system bus and tells the library's errors apart by their GIO codes, as the
 * README shows. Without a bus, holding it fails and so does the call. */
#include <stdio.h>

#include <gio/gio.h>
#include <virtualinput.h>

int
main (void)
{
  g_autoptr(GError) bus_error = NULL;
  g_autoptr(GDBusConnection) bus = g_bus_get_sync (G_BUS_TYPE_SYSTEM, NULL, &bus_error);
  g_autoptr(GError) error = NULL;
  guint32 count = 0;

  if (bus != NULL)
    {
      printf ("unexpected: a system bus\n");
      return 1;
    }
  if (virtual_input_number_of_ports (&count, &error))
    {
      printf ("unexpected reply: %u ports\n", count);
      return 1;
    }
  if (!g_error_matches (error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND) ||
      g_dbus_error_is_remote_error (error))
    {
      printf ("unexpected error: %s\n", error->message);
      return 1;
    }
  printf ("no bus, as expected: %s\n", error->message);
  return 0;
}
