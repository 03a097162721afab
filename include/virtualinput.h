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

/* Every error the functions return is in GIO's domains (G_IO_ERROR,
 * G_DBUS_ERROR): a program that tells them apart includes <gio/gio.h>, which
 * virtualinput.pc and the CMake package bring along. The "(skip)" on each
 * return value lets introspection-based bindings return the answer itself and
 * raise the error, instead of handing back the flag. */

/**
 * virtual_input_port_activate:
 * @port: number of the port to activate
 * @result: (out) (optional): return location for the service's answer, or %NULL
 * @error: return location for a #GError, or %NULL
 *
 * Asks the service to activate @port until it is deactivated.
 *
 * The port number is sent as it is: it is not compared with
 * virtual_input_number_of_ports().
 *
 * Blocking: the calling thread waits until the service replies. The method
 * call waits at most the bus's default time-out (25 seconds), and creating
 * the call's proxy, which fetches the object's properties, at most as long
 * again. Opening a connection has no time-out: when the process holds no
 * system-bus connection the call opens one first, and a bus daemon that is
 * stopped, or a socket that never completes authentication, blocks it
 * without end.
 *
 * Errors: a negative @port has no object path on the bus and fails with
 * %G_IO_ERROR_INVALID_ARGUMENT before anything is sent. An error sent by the
 * service, or by the bus daemon for it, arrives as %G_IO_ERROR_DBUS_ERROR or
 * a %G_DBUS_ERROR code with its D-Bus name kept, and
 * g_dbus_error_is_remote_error() is true for it: a port the service does not
 * have gives %G_DBUS_ERROR_UNKNOWN_OBJECT, a service that is not running
 * %G_DBUS_ERROR_SERVICE_UNKNOWN. Without a bus the error is a %G_IO_ERROR
 * such as %G_IO_ERROR_NOT_FOUND; a bus that goes away gives
 * %G_IO_ERROR_CLOSED, no answer in time %G_IO_ERROR_TIMED_OUT, and a reply
 * that is not a single boolean %G_DBUS_ERROR_INVALID_SIGNATURE, made by the
 * library and so not remote.
 *
 * Threads: safe from any thread, at the same time as any function of this
 * library. The call neither uses nor leaves anything on the caller's main
 * contexts.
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
 * activation by itself. The port number is not compared with
 * virtual_input_number_of_ports(), and @duration is not checked.
 *
 * Blocking: the calling thread waits until the service replies. The method
 * call waits at most the bus's default time-out (25 seconds), and creating
 * the call's proxy, which fetches the object's properties, at most as long
 * again. Opening a connection has no time-out: when the process holds no
 * system-bus connection the call opens one first, and a bus daemon that is
 * stopped, or a socket that never completes authentication, blocks it
 * without end.
 *
 * Errors: a negative @port has no object path on the bus and fails with
 * %G_IO_ERROR_INVALID_ARGUMENT before anything is sent. An error sent by the
 * service, or by the bus daemon for it, arrives as %G_IO_ERROR_DBUS_ERROR or
 * a %G_DBUS_ERROR code with its D-Bus name kept, and
 * g_dbus_error_is_remote_error() is true for it: a port the service does not
 * have gives %G_DBUS_ERROR_UNKNOWN_OBJECT, a service that is not running
 * %G_DBUS_ERROR_SERVICE_UNKNOWN. Without a bus the error is a %G_IO_ERROR
 * such as %G_IO_ERROR_NOT_FOUND; a bus that goes away gives
 * %G_IO_ERROR_CLOSED, no answer in time %G_IO_ERROR_TIMED_OUT, and a reply
 * that is not a single boolean %G_DBUS_ERROR_INVALID_SIGNATURE, made by the
 * library and so not remote.
 *
 * Threads: safe from any thread, at the same time as any function of this
 * library. The call neither uses nor leaves anything on the caller's main
 * contexts.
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
 * Asks the service to deactivate @port. The service answers %FALSE when the
 * port was not active. The port number is not compared with
 * virtual_input_number_of_ports().
 *
 * Blocking: the calling thread waits until the service replies. The method
 * call waits at most the bus's default time-out (25 seconds), and creating
 * the call's proxy, which fetches the object's properties, at most as long
 * again. Opening a connection has no time-out: when the process holds no
 * system-bus connection the call opens one first, and a bus daemon that is
 * stopped, or a socket that never completes authentication, blocks it
 * without end.
 *
 * Errors: a negative @port has no object path on the bus and fails with
 * %G_IO_ERROR_INVALID_ARGUMENT before anything is sent. An error sent by the
 * service, or by the bus daemon for it, arrives as %G_IO_ERROR_DBUS_ERROR or
 * a %G_DBUS_ERROR code with its D-Bus name kept, and
 * g_dbus_error_is_remote_error() is true for it: a port the service does not
 * have gives %G_DBUS_ERROR_UNKNOWN_OBJECT, a service that is not running
 * %G_DBUS_ERROR_SERVICE_UNKNOWN. Without a bus the error is a %G_IO_ERROR
 * such as %G_IO_ERROR_NOT_FOUND; a bus that goes away gives
 * %G_IO_ERROR_CLOSED, no answer in time %G_IO_ERROR_TIMED_OUT, and a reply
 * that is not a single boolean %G_DBUS_ERROR_INVALID_SIGNATURE, made by the
 * library and so not remote.
 *
 * Threads: safe from any thread, at the same time as any function of this
 * library. The call neither uses nor leaves anything on the caller's main
 * contexts.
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
 * Reads how many ports the service offers (its "MaxPorts" property), fresh
 * from the service on every call.
 *
 * Blocking: the calling thread waits until the service replies. Reading the
 * property waits at most the bus's default time-out (25 seconds), and
 * creating the call's proxy, which fetches the object's properties, at most
 * as long again. Opening a connection has no time-out: when the process
 * holds no system-bus connection the call opens one first, and a bus daemon
 * that is stopped, or a socket that never completes authentication, blocks
 * it without end.
 *
 * Errors: an error from the service or the bus daemon keeps its D-Bus name
 * (g_dbus_error_is_remote_error() is true), e.g.
 * %G_DBUS_ERROR_SERVICE_UNKNOWN when the service is not running. Without a
 * bus the error is a %G_IO_ERROR such as %G_IO_ERROR_NOT_FOUND; a bus that
 * goes away gives %G_IO_ERROR_CLOSED and no answer in time
 * %G_IO_ERROR_TIMED_OUT. A reply that does not hold one 32-bit unsigned
 * number gives %G_DBUS_ERROR_INVALID_SIGNATURE, made by the library.
 *
 * Threads: safe from any thread, at the same time as any function of this
 * library. The call neither uses nor leaves anything on the caller's main
 * contexts.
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
