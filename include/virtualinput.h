/* libvirtualinput: operate the device's virtual input ports.
 *
 * Each function below is one synchronous D-Bus call to the virtual input
 * service on the system bus. The library keeps no state between calls and
 * needs no set-up: any function may be called at any time, from any thread.
 *
 * SPDX-License-Identifier: MIT
 */
#ifndef VIRTUALINPUT_H
#define VIRTUALINPUT_H

#include <glib.h>

G_BEGIN_DECLS

/* The functions report failures through GError and never throw. */
#if defined(__cplusplus) && __cplusplus >= 201103L
#define VIRTUAL_INPUT_NOEXCEPT noexcept
#else
#define VIRTUAL_INPUT_NOEXCEPT
#endif

/**
 * virtual_input_port_activate:
 * @port: number of the port to activate
 * @result: (out) (optional): return location for the service's answer, or %NULL
 * @error: return location for a #GError, or %NULL
 *
 * Asks the service to activate @port until it is deactivated.
 *
 * The port number is sent as it is: it is not compared with
 * virtual_input_number_of_ports(). A negative @port has no object path on the
 * bus and fails with %G_IO_ERROR_INVALID_ARGUMENT before anything is sent.
 *
 * The call blocks the calling thread until the service answers or the bus's
 * default time-out (25 seconds) runs out; creating the call's proxy may wait
 * as long again when the service does not answer at all. It is safe to call
 * from any thread, concurrently with any other function of this library, and
 * it neither uses nor leaves anything on the caller's main contexts.
 *
 * Returns: %TRUE if the service replied, whatever it answered; @result then
 *   holds the answer. %FALSE if no reply came or the reply was not a single
 *   boolean: @error is then set and @result is not written. An error sent by
 *   the service arrives as %G_IO_ERROR_DBUS_ERROR or a %G_DBUS_ERROR code,
 *   with its D-Bus name kept (see g_dbus_error_get_remote_error()); a reply
 *   of the wrong type gives %G_DBUS_ERROR_INVALID_SIGNATURE.
 *
 * Since: 1.0
 */
G_GNUC_WARN_UNUSED_RESULT
gboolean virtual_input_port_activate (gint32     port,
                                      gboolean  *result,
                                      GError   **error) VIRTUAL_INPUT_NOEXCEPT;

/**
 * virtual_input_port_activate_duration:
 * @port: number of the port to activate
 * @duration: how long the activation lasts, passed to the service unchanged
 *   (the service counts it in milliseconds)
 * @result: (out) (optional): return location for the service's answer, or %NULL
 * @error: return location for a #GError, or %NULL
 *
 * Asks the service to activate @port for @duration; the service ends the
 * activation by itself.
 *
 * Port numbers, blocking and threads as for virtual_input_port_activate().
 *
 * Returns: %TRUE if the service replied, whatever it answered; @result then
 *   holds the answer. %FALSE if no reply came or the reply was not a single
 *   boolean: @error is then set and @result is not written.
 *
 * Since: 1.0
 */
G_GNUC_WARN_UNUSED_RESULT
gboolean virtual_input_port_activate_duration (gint32     port,
                                               guint32    duration,
                                               gboolean  *result,
                                               GError   **error) VIRTUAL_INPUT_NOEXCEPT;

/**
 * virtual_input_port_deactivate:
 * @port: number of the port to deactivate
 * @result: (out) (optional): return location for the service's answer, or %NULL
 * @error: return location for a #GError, or %NULL
 *
 * Asks the service to deactivate @port. The service answers %FALSE when the
 * port was not active.
 *
 * Port numbers, blocking and threads as for virtual_input_port_activate().
 *
 * Returns: %TRUE if the service replied, whatever it answered; @result then
 *   holds the answer. %FALSE if no reply came or the reply was not a single
 *   boolean: @error is then set and @result is not written.
 *
 * Since: 1.0
 */
G_GNUC_WARN_UNUSED_RESULT
gboolean virtual_input_port_deactivate (gint32     port,
                                        gboolean  *result,
                                        GError   **error) VIRTUAL_INPUT_NOEXCEPT;

/**
 * virtual_input_number_of_ports:
 * @count: (out) (optional): return location for the number of ports, or %NULL
 * @error: return location for a #GError, or %NULL
 *
 * Reads how many ports the service offers (its "MaxPorts" property), fresh
 * from the service on every call.
 *
 * Blocking and threads as for virtual_input_port_activate().
 *
 * Returns: %TRUE if the service replied; @count then holds the number of
 *   ports, which may be 0. %FALSE if no reply came or the reply did not hold
 *   a 32-bit unsigned number: @error is then set and @count is not written.
 *
 * Since: 1.0
 */
G_GNUC_WARN_UNUSED_RESULT
gboolean virtual_input_number_of_ports (guint32  *count,
                                        GError  **error) VIRTUAL_INPUT_NOEXCEPT;

G_END_DECLS

#endif /* VIRTUALINPUT_H */
