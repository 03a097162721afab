#include "run-command.h"

#include <glib-unix.h>

#include <csignal>
#include <cstdio>

#include "bus-daemon.h"
#include "glib-owners.h"

namespace vi::sim {

int run_command(char **argv, const std::string &address) {
  OwnedLauncher launcher{g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE)};
  g_subprocess_launcher_setenv(launcher.get(), "DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), TRUE);
  ErrorSlot error;
  OwnedSubprocess command{g_subprocess_launcher_spawnv(launcher.get(), argv, error.out())};
  if (!command) {
    std::fprintf(stderr, "virtual-input-simulator: cannot run %s: %s\n", argv[0],
                 error.get()->message);
    return 127;
  }

  auto forward = [](gpointer data) -> gboolean {
    g_subprocess_send_signal(G_SUBPROCESS(data), SIGTERM);
    return G_SOURCE_CONTINUE;
  };
  guint on_term = g_unix_signal_add(SIGTERM, forward, command.get());
  guint on_int = g_unix_signal_add(SIGINT, forward, command.get());

  bool done = false;
  g_subprocess_wait_async(
      command.get(), nullptr,
      [](GObject *, GAsyncResult *, gpointer flag) { *static_cast<bool *>(flag) = true; }, &done);
  while (!done)
    g_main_context_iteration(nullptr, TRUE);
  g_source_remove(on_term);
  g_source_remove(on_int);
  return exit_status(command.get());
}

}  // namespace vi::sim
