// A peer of the tests' own in the service's place: it owns the service's
// name and answers every call with what it was given last, whatever D-Bus
// can carry, so that the library and the tool meet a hostile service.
#ifndef VIRTUALINPUT_TESTS_HOSTILE_PEER_H
#define VIRTUALINPUT_TESTS_HOSTILE_PEER_H

#include <gio/gio.h>

#include <mutex>
#include <string>

#include "glib-owners.h"

namespace vi::test {

// It answers from the connection's filter, in GDBus's worker thread, so it
// needs no main loop of its own. Run it on a bus without the simulator.
class HostilePeer {
 public:
  explicit HostilePeer(const std::string &address);
  HostilePeer(const HostilePeer &) = delete;
  HostilePeer &operator=(const HostilePeer &) = delete;
  ~HostilePeer();

  // Keeps a reference to `body` (sinking a floating one); it answers every
  // method call from now on.
  void set_reply(GVariant *body);
  // Every method call from now on gets the D-Bus error `name` with
  // `message` (any UTF-8 text), in place of a reply.
  void set_error(const std::string &name, const std::string &message);

 private:
  static GDBusMessage *answer(GDBusConnection *connection, GDBusMessage *message,
                              gboolean incoming, gpointer data);

  OwnedConnection connection_;
  OwnedFilter filter_;
  std::mutex mutex_;
  OwnedVariant reply_;
  std::string error_name_, error_message_;  // an error in place of the reply, if named
};

}  // namespace vi::test

#endif
