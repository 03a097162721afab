/* Calls each of the library's functions against a service that has just
   started, and checks every answer; exits 0 when all are right. It leaves
   the service's ports as it found them, so it can run again. */
#include <stdio.h>

#include <virtualinput.h>

enum call { ACTIVATE, ACTIVATE_FOR_A_MINUTE, DEACTIVATE };

static const struct
{
  enum call call;
  gboolean answer;
} steps[] = {
  { ACTIVATE, TRUE },
  { DEACTIVATE, TRUE },
  { DEACTIVATE, FALSE }, /* it was no longer active */
  { ACTIVATE_FOR_A_MINUTE, TRUE },
  { DEACTIVATE, TRUE },
};

static const char *const names[] = {
  [ACTIVATE] = "virtual_input_port_activate",
  [ACTIVATE_FOR_A_MINUTE] = "virtual_input_port_activate_duration",
  [DEACTIVATE] = "virtual_input_port_deactivate",
};

int
main (void)
{
  GError *error = NULL;
  guint32 count = 0;
  int wrong = 0;

  if (!virtual_input_number_of_ports (&count, &error))
    {
      printf ("virtual_input_number_of_ports failed: %s\n", error->message);
      g_error_free (error);
      return 1;
    }
  printf ("virtual_input_number_of_ports: %u\n", count);
  if (count == 0)
    {
      printf ("no port to operate\n");
      return 1;
    }

  /* The last port: its object path has the most digits. */
  gint32 port = (gint32) MIN (count - 1, (guint32) G_MAXINT32);
  for (size_t i = 0; i < G_N_ELEMENTS (steps); i++)
    {
      gboolean answer = !steps[i].answer;
      gboolean replied = FALSE;
      switch (steps[i].call)
        {
        case ACTIVATE:
          replied = virtual_input_port_activate (port, &answer, &error);
          break;
        case ACTIVATE_FOR_A_MINUTE:
          replied = virtual_input_port_activate_duration (port, 60000, &answer, &error);
          break;
        case DEACTIVATE:
          replied = virtual_input_port_deactivate (port, &answer, &error);
          break;
        }
      if (!replied)
        {
          printf ("%s (%d) failed: %s\n", names[steps[i].call], port, error->message);
          g_clear_error (&error);
          wrong++;
          continue;
        }
      printf ("%s (%d): %s%s\n", names[steps[i].call], port, answer ? "true" : "false",
              answer == steps[i].answer ? "" : ", which is wrong");
      wrong += answer != steps[i].answer;
    }
  return wrong ? 1 : 0;
}
