/* Links the library and calls it with no bus reachable: it must fail with an error. */
#include <stdio.h>

#include <virtualinput.h>

int
main (void)
{
  GError *error = NULL;
  guint32 count = 0;

  if (virtual_input_number_of_ports (&count, &error))
    {
      printf ("unexpected reply: %u ports\n", count);
      return 1;
    }
  printf ("no bus, as expected: %s\n", error->message);
  g_error_free (error);
  return 0;
}
