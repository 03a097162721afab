// What every call to the service shares: opening a proxy for one object
// without leaving anything behind on the caller's main contexts, and checking
// the type of the reply.
#ifndef VIRTUALINPUT_SERVICE_CALL_H
#define VIRTUALINPUT_SERVICE_CALL_H

#include <gio/gio.h>

#include <optional>

#include "glib-owners.h"

namespace vi {

// A main context private to one call, thread-default while it exists.
//
// A proxy subscribes to signals in the thread-default main context, and
// releasing it queues clean-up sources there. On the caller's context those
// would pile up in every application that never iterates it, which is the
// usual case for a blocking API; on this one they are run before it is
// dropped.
class CallContext {
 public:
  CallContext() noexcept;
  CallContext(const CallContext &) = delete;
  CallContext &operator=(const CallContext &) = delete;
  ~CallContext();

 private:
  GMainContext *context_;
};

// A proxy for one object of the service, held for one call.
//
// The system-bus connection is obtained before the call's context is pushed,
// so that the connection's own events (above all its closing when the bus
// goes away) belong to the caller's context, exactly as without the library.
//
// Members are released in reverse order: proxy, then connection, then
// context. Releasing the proxy sends its unsubscriptions, which the bus
// answers. Releasing the last reference to a connection cancels, from this
// thread, the read that GDBus's worker thread always has pending; in GLib 2.74
// a cancellation that meets that thread just finishing a read (such as one of
// those answers) leaves the read's cancellable source alive for good in the
// worker's main context. Released at once after the proxy, the connection is
// gone before any answer can come back, or the worker thread, still writing
// the unsubscriptions, drops the last reference itself. Released after the
// context, it met the answers in up to a few calls in a hundred, and the heap
// grew with every such call. Whatever the connection's release queues on the
// thread-default context lands on the call's own, which is drained last.
class ServiceProxy {
 public:
  // On failure get() is null and `error` (when given) is set.
  ServiceProxy(const char *object_path, const char *interface, GError **error) noexcept;
  ServiceProxy(const ServiceProxy &) = delete;
  ServiceProxy &operator=(const ServiceProxy &) = delete;

  GDBusProxy *get() const noexcept { return proxy_.get(); }

  // Calls `method`, taking `parameters` (floating, or null for none); returns
  // the reply, or null with `error` set.
  OwnedVariant call(const char *method, GVariant *parameters, GError **error) const noexcept;

 private:
  std::optional<CallContext> context_;
  OwnedConnection bus_;
  OwnedProxy proxy_;
};

// Sets G_DBUS_ERROR_INVALID_SIGNATURE for a reply to `method` whose type,
// described by `received`, is not the one described by `expected`.
void set_wrong_reply_type(GError **error, const char *method, const char *received,
                          const char *expected) noexcept;

// True when `reply` has the type `expected`; otherwise sets the error above.
bool check_reply_type(GVariant *reply, const char *method, const char *expected,
                      GError **error) noexcept;

}  // namespace vi

#endif
