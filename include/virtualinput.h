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
#include <virtualinput-version.h>

G_BEGIN_DECLS

/* The functions report failures through GError and never throw. */
#if defined(__cplusplus) && __cplusplus >= 201103L
#define VIRTUAL_INPUT_NOEXCEPT noexcept
#else
#define VIRTUAL_INPUT_NOEXCEPT
#endif

/* Every error the functions return is in GIO's domains (G_IO_ERROR,
 * G_DBUS_ERROR): a program that tells them apart includes <gio/gio.h>, which
 * virtualinput.pc and the CMake package bring along. The "(skip)" on each
 * return value lets introspection-based bindings return the answer itself and
 * raise the error, instead of handing back the flag. GJS 1.74 and vapigen do
 * not honour it: GJS's override and Vala's binding (introspection/) do the
 * same for them. */

/* What every function shares (how long it blocks, which errors it gives,
 * how it behaves with threads) is written once, in the reference's overview
 * (docs/overview.md); each comment below says what is the function's own. */

/**
 * virtual_input_port_activate:
 * @port: number of the port to activate
 * @result: (out) (optional): return location for the service's answer, or %NULL
 * @error: return location for a #GError, or %NULL
 *
 * Asks the service to activate @port until it is deactivated: the method
 * `Activate` of `com.velm.VirtualInput.Port` on the port's object,
 * `/com/velm/VirtualInput/Port/<port>`.
 *
 * The port number is sent as it is: it is not compared with
 * [func@VirtualInput.number_of_ports], and a port the service does not have
 * gives `G_DBUS_ERROR_UNKNOWN_OBJECT`. A negative @port has no object path on
 * the bus and fails with `G_IO_ERROR_INVALID_ARGUMENT` before anything is
 * sent.
 *
 * The call blocks its thread until the service replies; how long, which
 * errors it can give and how it behaves with threads is in the
 * [overview](overview.html).
 *
 * Returns: (skip): %TRUE if the service replied, whatever it answered;
 *   @result then holds the answer. %FALSE if no reply came or the reply was
 *   not a single boolean: @error is then set and @result is not written.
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
 * activation by itself. The method is `ActivateWithDuration` of
 * `com.velm.VirtualInput.Port` on the port's object, with @duration as its
 * one argument (`u`); @duration is not checked.
 *
 * The port number is sent as it is: it is not compared with
 * [func@VirtualInput.number_of_ports], and a port the service does not have
 * gives `G_DBUS_ERROR_UNKNOWN_OBJECT`. A negative @port has no object path on
 * the bus and fails with `G_IO_ERROR_INVALID_ARGUMENT` before anything is
 * sent.
 *
 * The call blocks its thread until the service replies; how long, which
 * errors it can give and how it behaves with threads is in the
 * [overview](overview.html).
 *
 * Returns: (skip): %TRUE if the service replied, whatever it answered;
 *   @result then holds the answer. %FALSE if no reply came or the reply was
 *   not a single boolean: @error is then set and @result is not written.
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
 * Asks the service to deactivate @port: the method `Deactivate` of
 * `com.velm.VirtualInput.Port` on the port's object. The service answers
 * %FALSE when the port was not active.
 *
 * The port number is sent as it is: it is not compared with
 * [func@VirtualInput.number_of_ports], and a port the service does not have
 * gives `G_DBUS_ERROR_UNKNOWN_OBJECT`. A negative @port has no object path on
 * the bus and fails with `G_IO_ERROR_INVALID_ARGUMENT` before anything is
 * sent.
 *
 * The call blocks its thread until the service replies; how long, which
 * errors it can give and how it behaves with threads is in the
 * [overview](overview.html).
 *
 * Returns: (skip): %TRUE if the service replied, whatever it answered;
 *   @result then holds the answer. %FALSE if no reply came or the reply was
 *   not a single boolean: @error is then set and @result is not written.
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
 * Reads how many ports the service offers: its property `MaxPorts` (`u`) of
 * the interface `com.velm.VirtualInput`, fetched with
 * `org.freedesktop.DBus.Properties.Get` from the root object
 * `/com/velm/VirtualInput`, fresh from the service on every call.
 *
 * The call blocks its thread until the service replies; how long, which
 * errors it can give and how it behaves with threads is in the
 * [overview](overview.html).
 *
 * Returns: (skip): %TRUE if the service replied; @count then holds the
 *   number of ports, which may be 0. %FALSE if no reply came or the reply did
 *   not hold a 32-bit unsigned number: @error is then set and @count is not
 *   written.
 *
 * Since: 1.0
 */
G_GNUC_WARN_UNUSED_RESULT
gboolean virtual_input_number_of_ports (guint32  *count,
                                        GError  **error) VIRTUAL_INPUT_NOEXCEPT;

G_END_DECLS

#endif /* VIRTUALINPUT_H */
