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

// Also called at once when the name has no owner yet, and so, when the
// connection is closed already; GLib does not call it again when the
// connection closes later.
void on_vanished(GDBusConnection *connection, const char *, gpointer data) {
  if (!connection || g_dbus_connection_is_closed(connection))
    static_cast<Watch *>(data)->closed = true;
}

void on_closed(GDBusConnection *, gboolean, GError *, gpointer data) {
  static_cast<Watch *>(data)->closed = true;
}

gboolean on_timeout(gpointer data) {
  static_cast<Watch *>(data)->timed_out = true;
  return G_SOURCE_REMOVE;
}

}  // namespace

bool wait_for_owner(GDBusConnection *connection, const char *name, guint32 timeout_ms,
                    const char *timeout_text, GError **error) {
  // The connection says that it closed in the context that was the thread's
  // default when it was made: the tool makes its connections in the global
  // default context, so the wait iterates that one, and the watch's news
  // come there too. The wait's own end is its answer: GLib's exit on a
  // lost bus would end the tool with SIGTERM.
  GMainContext *context = g_main_context_default();
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  // GLib's to free once it is done with the watch. That is at once, through
  // the context, unless a GetNameOwner call is still on its way (a bus that
  // stopped answering), which may take the bus's 25 s: the tool does not
  // wait for it, and leaves the watch to GLib.
  auto *watch = g_new0(Watch, 1);
  OwnedHandler closed(connection,
                      g_signal_connect(connection, "closed", G_CALLBACK(on_closed), watch));
  OwnedNameWatch name_watch{g_bus_watch_name_on_connection(
      connection, name, G_BUS_NAME_WATCHER_FLAGS_NONE, on_appeared, on_vanished, watch, g_free)};
  OwnedSource timer;
  if (timeout_ms > 0) {
    timer.reset(g_timeout_source_new(timeout_ms));
    g_source_set_callback(timer.get(), on_timeout, watch, nullptr);
    g_source_attach(timer.get(), context);
  }
  while (!watch->owned && !watch->timed_out && !watch->closed)
    g_main_context_iteration(context, TRUE);
  Watch result = *watch;
  timer.reset();
  closed.reset();
  name_watch.reset();
  while (g_main_context_iteration(context, FALSE)) {
  }
  if (result.owned)
    return true;
  if (result.closed)
    g_set_error(error, G_IO_ERROR, G_IO_ERROR_CLOSED,
                "the bus went away while waiting for %s", name);
  else
    g_set_error(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT,
                "%s is not on the bus after %s s (--timeout)", name, timeout_text);
  return false;
}

}  // namespace vi::cli
