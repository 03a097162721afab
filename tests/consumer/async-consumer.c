/* An application built against an installed libvirtualinput-async: it
 * counts the ports asynchronously on its main loop, and, without a bus, the
 * call fails as the synchronous one does, in the loop's context. */
#include <stdio.h>

#include <gio/gio.h>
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

  virtual_input_number_of_ports_async (NULL, counted, loop);
  g_main_loop_run (loop);
  return 0;
}
