/* The public header on its own, in strict C. */
#include <virtualinput.h>

gboolean (*const check_activate) (gint32, gboolean *, GError **) = virtual_input_port_activate;
gboolean (*const check_activate_duration) (gint32, guint32, gboolean *, GError **) =
    virtual_input_port_activate_duration;
gboolean (*const check_deactivate) (gint32, gboolean *, GError **) = virtual_input_port_deactivate;
gboolean (*const check_count) (guint32 *, GError **) = virtual_input_number_of_ports;
