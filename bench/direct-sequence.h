/* The service calls written directly against GDBus, as an application would
 * without the library: a proxy per call, the method call, the unpacking. The
 * benchmarks compare the library with it. */
#ifndef VIRTUALINPUT_BENCH_DIRECT_SEQUENCE_H
#define VIRTUALINPUT_BENCH_DIRECT_SEQUENCE_H

#include <glib.h>

G_BEGIN_DECLS

gboolean direct_port_activate (gint32 port, gboolean *result, GError **error);
gboolean direct_port_activate_duration (gint32 port, guint32 duration, gboolean *result,
                                        GError **error);
gboolean direct_port_deactivate (gint32 port, gboolean *result, GError **error);
gboolean direct_number_of_ports (guint32 *count, GError **error);

G_END_DECLS

#endif
