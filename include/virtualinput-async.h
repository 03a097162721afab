/* libvirtualinput-async: the four calls of libvirtualinput, asynchronous and
 * cancellable, in GIO's convention.
 *
 * Each call sends what its synchronous twin in <virtualinput.h> sends and
 * judges the reply the same way, without blocking: it returns at once, and
 * its callback runs later in the main context that was thread-default when
 * it was made. The library keeps no state between calls and needs no set-up.
 *
 * SPDX-License-Identifier: MIT
 */
#ifndef VIRTUALINPUT_ASYNC_H
#define VIRTUALINPUT_ASYNC_H

#include <gio/gio.h>
#include <virtualinput.h>

G_BEGIN_DECLS

/* What the calls share (which context the callback runs in, cancelling,
 * bounding a wait, threads) is written once, in the reference's page
 * "Calling from a main loop" (docs/main-loop.md); each comment below says
 * what is the function's own. As in <virtualinput.h>, "(skip)" on each
 * finishing function's return value lets bindings return the answer itself
 * and raise the error. */

/**
 * virtual_input_port_activate_async:
 * @port: number of the port to activate
 * @cancellable: (nullable): a #GCancellable that ends the call, or %NULL
 * @callback: (scope async): called once the call has ended
 * @user_data: data for @callback
 *
 * Asks the service to activate @port until it is deactivated, as
 * [func@VirtualInput.port_activate] does, without waiting for the answer.
 * @callback runs once, in the main context that is thread-default for the
 * calling thread now; it calls [func@VirtualInput.port_activate_finish].
 *
 * A negative @port fails with `G_IO_ERROR_INVALID_ARGUMENT` before anything
 * is sent. Cancelling @cancellable ends the call with `G_IO_ERROR_CANCELLED`
 * on the context's next iteration, whatever the call was waiting for; a
 * reply that comes later is dropped. A call whose @cancellable is cancelled
 * already sends nothing, and does not connect to the bus. Cancelling ends
 * the wait, not the request: the service may have activated @port already
 * ([Cancelling](main-loop.html#cancelling)). The function may be called
 * from any thread; see [Calling from a main loop](main-loop.html).
 *
 * Since: 1.1
 */
void virtual_input_port_activate_async (gint32               port,
                                        GCancellable        *cancellable,
                                        GAsyncReadyCallback  callback,
                                        gpointer             user_data) VIRTUAL_INPUT_NOEXCEPT;

/**
 * virtual_input_port_activate_finish:
 * @result: the #GAsyncResult that @callback of
 *   [func@VirtualInput.port_activate_async] was given
 * @answer: (out) (optional): return location for the service's answer, or %NULL
 * @error: return location for a #GError, or %NULL
 *
 * Ends a call that [func@VirtualInput.port_activate_async] made; call it
 * from that call's callback, once.
 *
 * Returns: (skip): %TRUE if the service replied, whatever it answered;
 *   @answer then holds the answer. %FALSE if no reply came, the reply was
 *   not a single boolean or the call was cancelled: @error is then set and
 *   @answer is not written.
 *
 * Since: 1.1
 */
gboolean virtual_input_port_activate_finish (GAsyncResult  *result,
                                             gboolean      *answer,
                                             GError       **error) VIRTUAL_INPUT_NOEXCEPT;

/**
 * virtual_input_port_activate_duration_async:
 * @port: number of the port to activate
 * @duration: how long the activation lasts, passed to the service unchanged
 *   (the service counts it in milliseconds)
 * @cancellable: (nullable): a #GCancellable that ends the call, or %NULL
 * @callback: (scope async): called once the call has ended
 * @user_data: data for @callback
 *
 * Asks the service to activate @port for @duration, as
 * [func@VirtualInput.port_activate_duration] does, without waiting for the
 * answer. @callback runs once, in the main context that is thread-default
 * for the calling thread now; it calls
 * [func@VirtualInput.port_activate_duration_finish].
 *
 * A negative @port fails with `G_IO_ERROR_INVALID_ARGUMENT` before anything
 * is sent. Cancelling @cancellable ends the call with `G_IO_ERROR_CANCELLED`
 * on the context's next iteration, whatever the call was waiting for; a
 * reply that comes later is dropped. A call whose @cancellable is cancelled
 * already sends nothing, and does not connect to the bus. Cancelling does
 * not end an activation that the service has already begun. The function
 * may be called from any thread; see
 * [Calling from a main loop](main-loop.html).
 *
 * Since: 1.1
 */
void virtual_input_port_activate_duration_async (gint32               port,
                                                 guint32              duration,
                                                 GCancellable        *cancellable,
                                                 GAsyncReadyCallback  callback,
                                                 gpointer             user_data) VIRTUAL_INPUT_NOEXCEPT;

/**
 * virtual_input_port_activate_duration_finish:
 * @result: the #GAsyncResult that @callback of
 *   [func@VirtualInput.port_activate_duration_async] was given
 * @answer: (out) (optional): return location for the service's answer, or %NULL
 * @error: return location for a #GError, or %NULL
 *
 * Ends a call that [func@VirtualInput.port_activate_duration_async] made;
 * call it from that call's callback, once.
 *
 * Returns: (skip): %TRUE if the service replied, whatever it answered;
 *   @answer then holds the answer. %FALSE if no reply came, the reply was
 *   not a single boolean or the call was cancelled: @error is then set and
 *   @answer is not written.
 *
 * Since: 1.1
 */
gboolean virtual_input_port_activate_duration_finish (GAsyncResult  *result,
                                                      gboolean      *answer,
                                                      GError       **error) VIRTUAL_INPUT_NOEXCEPT;

/**
 * virtual_input_port_deactivate_async:
 * @port: number of the port to deactivate
 * @cancellable: (nullable): a #GCancellable that ends the call, or %NULL
 * @callback: (scope async): called once the call has ended
 * @user_data: data for @callback
 *
 * Asks the service to deactivate @port, as
 * [func@VirtualInput.port_deactivate] does, without waiting for the answer.
 * @callback runs once, in the main context that is thread-default for the
 * calling thread now; it calls [func@VirtualInput.port_deactivate_finish].
 *
 * A negative @port fails with `G_IO_ERROR_INVALID_ARGUMENT` before anything
 * is sent. Cancelling @cancellable ends the call with `G_IO_ERROR_CANCELLED`
 * on the context's next iteration, whatever the call was waiting for; a
 * reply that comes later is dropped. A call whose @cancellable is cancelled
 * already sends nothing, and does not connect to the bus. Cancelling ends
 * the wait, not the request: the service may have deactivated @port already
 * ([Cancelling](main-loop.html#cancelling)). The function may be called
 * from any thread; see [Calling from a main loop](main-loop.html).
 *
 * Since: 1.1
 */
void virtual_input_port_deactivate_async (gint32               port,
                                          GCancellable        *cancellable,
                                          GAsyncReadyCallback  callback,
                                          gpointer             user_data) VIRTUAL_INPUT_NOEXCEPT;

/**
 * virtual_input_port_deactivate_finish:
 * @result: the #GAsyncResult that @callback of
 *   [func@VirtualInput.port_deactivate_async] was given
 * @answer: (out) (optional): return location for the service's answer, or %NULL
 * @error: return location for a #GError, or %NULL
 *
 * Ends a call that [func@VirtualInput.port_deactivate_async] made; call it
 * from that call's callback, once. The service answers %FALSE when the port
 * was not active.
 *
 * Returns: (skip): %TRUE if the service replied, whatever it answered;
 *   @answer then holds the answer. %FALSE if no reply came, the reply was
 *   not a single boolean or the call was cancelled: @error is then set and
 *   @answer is not written.
 *
 * Since: 1.1
 */
gboolean virtual_input_port_deactivate_finish (GAsyncResult  *result,
                                               gboolean      *answer,
                                               GError       **error) VIRTUAL_INPUT_NOEXCEPT;

/**
 * virtual_input_number_of_ports_async:
 * @cancellable: (nullable): a #GCancellable that ends the call, or %NULL
 * @callback: (scope async): called once the call has ended
 * @user_data: data for @callback
 *
 * Reads how many ports the service offers, as
 * [func@VirtualInput.number_of_ports] does, without waiting for the answer.
 * @callback runs once, in the main context that is thread-default for the
 * calling thread now; it calls [func@VirtualInput.number_of_ports_finish].
 *
 * Cancelling @cancellable ends the call with `G_IO_ERROR_CANCELLED` on the
 * context's next iteration, whatever the call was waiting for; a reply that
 * comes later is dropped. A call whose @cancellable is cancelled already
 * sends nothing, and does not connect to the bus. The function may be
 * called from any thread; see [Calling from a main loop](main-loop.html).
 *
 * Since: 1.1
 */
void virtual_input_number_of_ports_async (GCancellable        *cancellable,
                                          GAsyncReadyCallback  callback,
                                          gpointer             user_data) VIRTUAL_INPUT_NOEXCEPT;

/**
 * virtual_input_number_of_ports_finish:
 * @result: the #GAsyncResult that @callback of
 *   [func@VirtualInput.number_of_ports_async] was given
 * @count: (out) (optional): return location for the number of ports, or %NULL
 * @error: return location for a #GError, or %NULL
 *
 * Ends a call that [func@VirtualInput.number_of_ports_async] made; call it
 * from that call's callback, once.
 *
 * Returns: (skip): %TRUE if the service replied; @count then holds the
 *   number of ports, which may be 0. %FALSE if no reply came, the reply did
 *   not hold a 32-bit unsigned number or the call was cancelled: @error is
 *   then set and @count is not written.
 *
 * Since: 1.1
 */
gboolean virtual_input_number_of_ports_finish (GAsyncResult  *result,
                                               guint32       *count,
                                               GError       **error) VIRTUAL_INPUT_NOEXCEPT;

G_END_DECLS

#endif /* VIRTUALINPUT_ASYNC_H */
