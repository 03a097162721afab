/* An application built against an installed libvirtualinput-async alone (its
 * pkg-config module or CMake target): it counts the ports asynchronously on
 * its main loop and then synchronously, so the companion's link line must
 * bring the four calls too. Without a bus, both fail, the asynchronous one in
 * the loop's context. */
#include <stdio.h>

#include <gio/gio.h>
#include <virtualinput.h>
#include <virtualinput-async.h>

static void
counted (GObject *source, GAsyncResult *result, gpointer user_data)
{
  GMainLoop *loop = user_data;
  g_autoptr(GError) error = NULL;
  guint32 count = 0;

  (void) source;
  if (virtual_input_number_of_ports_finish (result, &count, &error))
    printf ("unexpected reply: %u ports\n", count);
  else if (g_error_matches (error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND))
    printf ("async: no bus, as expected\n");
  else
    printf ("unexpected error: %s\n", error->message);
  g_main_loop_quit (loop);
}

int
main (void)
{
  g_autoptr(GMainLoop) loop = g_main_loop_new (NULL, FALSE);
  g_autoptr(GError) error = NULL;
  guint32 count = 0;

  virtual_input_number_of_ports_async (NULL, counted, loop);
  g_main_loop_run (loop);
  if (virtual_input_number_of_ports (&count, &error))
    printf ("unexpected reply: %u ports\n", count);
  else if (g_error_matches (error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND))
    printf ("sync: no bus, as expected\n");
  else
    printf ("unexpected error: %s\n", error->message);
  return 0;
}
