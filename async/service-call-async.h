// One request to the service as a GTask: the asynchronous twin of
// call_service (src/service-call.h), made of the same steps and sending the
// same messages: the system bus, a check that its connection is not closed,
// a proxy made for the call (no flags, no interface description), and the
// call with no flags and the bus's own time-out.
//
// Every step starts from a callback of the one before, which GTask runs with
// the task's main context thread-default, so that each step's callback, the
// proxy's signal subscriptions and the task's own callback all come there.
// Cancelling is watched by a handler on the cancellable, which queues the
// call's end on that context: it returns G_IO_ERROR_CANCELLED on the
// context's next iterations whatever the call waits for, even the connection
// being opened, which is shared with every other caller and so is never
// cancelled. A step that finds the call cancelled before that has run
// returns it itself, so that no task is let go unreturned. The steps hold
// the task until GIO hands back what it started, so that a reply (or a
// connection) that comes after the task returned is released then; once
// returned, nothing returns it again.
#ifndef VIRTUALINPUT_SERVICE_CALL_ASYNC_H
#define VIRTUALINPUT_SERVICE_CALL_ASYNC_H

#include <gio/gio.h>

#include "service-request.h"

namespace vi {

// Starts `request`; `source_tag` names the function that started it, for
// finish_service_call.
void call_service_async(ServiceRequest request, gpointer source_tag, GCancellable *cancellable,
                        GAsyncReadyCallback callback, gpointer user_data) noexcept;

// Ends a call whose request could not be made, or that was cancelled before
// it was made (`error`, taken), with nothing sent: the callback still runs
// on a later iteration of the caller's context, as for any call.
void fail_service_call(GError *error, gpointer source_tag, GAsyncReadyCallback callback,
                       gpointer user_data) noexcept;

// The answer of a call that `source_tag`'s function started; false with
// `error` set when it brought none, and `answer` not written. `function`,
// the public finishing function, is what a critical names when it is
// misused (a result of another call, an error already set).
bool finish_service_call(GAsyncResult *result, gpointer source_tag, const char *function,
                         guint32 *answer, GError **error) noexcept;

}  // namespace vi

#endif
