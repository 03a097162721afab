#include "wait.h"

#include "glib-owners.h"

namespace vi::cli {

namespace {

struct Watch {
  bool owned;
  bool timed_out;
  bool closed;
};

void on_appeared(GDBusConnection *, const char *, const char *, gpointer data) {
  static_cast<Watch *>(data)->owned = true;
}

// Also called at once when the name has no owner yet, and when the
// connection closes.
void on_vanished(GDBusConnection *connection, const char *, gpointer data) {
  if (!connection || g_dbus_connection_is_closed(connection))
    static_cast<Watch *>(data)->closed = true;
}

gboolean on_timeout(gpointer data) {
  static_cast<Watch *>(data)->timed_out = true;
  return G_SOURCE_REMOVE;
}

}  // namespace

bool wait_for_owner(GDBusConnection *connection, const char *name, guint32 timeout_ms,
                    const char *timeout_text, GError **error) {
  OwnedMainContext context{g_main_context_new()};
  PushedContext pushed(context.get());
  // GLib's to free once it is done with the watch. That is at once, through
  // the context, unless a GetNameOwner call is still on its way (a bus that
  // stopped answering), which may take the bus's 25 s: the tool does not
  // wait for it, and leaves the watch to GLib.
  auto *watch = g_new0(Watch, 1);
  OwnedNameWatch name_watch{g_bus_watch_name_on_connection(
      connection, name, G_BUS_NAME_WATCHER_FLAGS_NONE, on_appeared, on_vanished, watch, g_free)};
  OwnedSource timer;
  if (timeout_ms > 0) {
    timer.reset(g_timeout_source_new(timeout_ms));
    g_source_set_callback(timer.get(), on_timeout, watch, nullptr);
    g_source_attach(timer.get(), context.get());
  }
  while (!watch->owned && !watch->timed_out && !watch->closed)
    g_main_context_iteration(context.get(), TRUE);
  Watch result = *watch;
  timer.reset();
  name_watch.reset();
  while (g_main_context_iteration(context.get(), FALSE)) {
  }
  if (result.owned)
    return true;
  if (result.closed)
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_CLOSED, "the connection to the bus closed");
  else
    g_set_error(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT,
                "%s is not on the bus after %s s (--timeout)", name, timeout_text);
  return false;
}

}  // namespace vi::cli
