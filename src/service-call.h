// What every call to the service shares: opening a proxy for one object
// without leaving anything behind on the caller's main contexts, and checking
// the type of the reply.
//
// Where the calls depart from the plain sequence (create a proxy, call, unpack
// the reply), and why; each is deliberate and tested, so that nobody "fixes"
// it back:
//
// - A reply of the wrong type returns FALSE with G_DBUS_ERROR_INVALID_SIGNATURE.
//   Unpacking it as it comes is a programming error to GLib: a critical, an
//   out-value left unwritten, and TRUE, a failure reported as an answer.
// - A negative port returns FALSE with G_IO_ERROR_INVALID_ARGUMENT before
//   anything is sent. Its path ("/com/velm/VirtualInput/Port/-1") is not an
//   object path: GLib would refuse it with a critical and no error at all.
// - A proxy that fails without an error gets G_IO_ERROR_FAILED, so that
//   FALSE always comes with an error for a caller that asks for one.
// - The call gets the system bus itself before it creates the proxy, and
//   pushes a main context of its own (ServiceProxy, CallContext): a closed
//   connection, which GLib keeps handing out after the bus went away, fails
//   with G_IO_ERROR_CLOSED instead of criticals; the connection's events stay
//   on the caller's context; the proxy's signal subscriptions and clean-up
//   run on the call's context, not queued on the caller's, which an
//   application that never runs a main loop would never drain; and the
//   connection can be released right after the proxy (see ServiceProxy).
#ifndef VIRTUALINPUT_SERVICE_CALL_H
#define VIRTUALINPUT_SERVICE_CALL_H

#include <gio/gio.h>

#include <optional>

#include "glib-owners.h"
#include "service-request.h"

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
// context. The connection goes right after the proxy, before the bus answers
// the proxy's unsubscriptions: in GLib 2.74, the last reference dropped while
// GDBus's worker thread finishes reading such an answer leaves that read's
// source behind for good (docs/memory.md, "What grew"). What the release
// queues on the thread-default context lands on the call's own, drained last.
class ServiceProxy {
 public:
  // On failure get() is null and `error` (when given) is set.
  ServiceProxy(const char *object_path, const char *interface, GError **error) noexcept;
  ServiceProxy(const ServiceProxy &) = delete;
  ServiceProxy &operator=(const ServiceProxy &) = delete;

  GDBusProxy *get() const noexcept { return proxy_.get(); }

  // Calls `method` with `parameters` (a floating one is taken, or null for
  // none); returns the reply, or null with `error` set.
  OwnedVariant call(const char *method, GVariant *parameters, GError **error) const noexcept;

 private:
  std::optional<CallContext> context_;
  OwnedConnection bus_;
  OwnedProxy proxy_;
};

// Makes `request` on a proxy of its own and waits for the reply; writes the
// answer only when the reply is one.
gboolean call_service(const ServiceRequest &request, guint32 *answer, GError **error) noexcept;

}  // namespace vi

#endif
