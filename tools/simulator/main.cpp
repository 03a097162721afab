// virtual-input-simulator: a stand-in for the virtual input service, for
// tests and for developing applications without the device. This file is
// its start, and serving on a bus that someone else runs.
#include <glib-unix.h>

#include <clocale>
#include <csignal>

#include "glib-owners.h"
#include "messages.h"
#include "private-bus.h"
#include "service.h"
#include "settings.h"

using namespace vi;
using namespace vi::sim;

namespace {

// Serves on the bus at `address` (the system bus's if none) until SIGTERM or
// SIGINT, or until the bus goes away.
int serve(const char *address, ServiceOptions options) {
  ErrorSlot error;
  OwnedString system_bus;
  if (!address) {
    system_bus.reset(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, error.out()));
    if (!system_bus) {
      print_error("cannot connect to the bus: %s", error.get()->message);
      return kExitCannotServe;
    }
    address = system_bus.get();
  }
  OwnedMainLoop loop{g_main_loop_new(nullptr, FALSE)};
  // Caught before the name is taken: whoever sees the name may stop us.
  auto quit = [](gpointer data) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop *>(data));
    return G_SOURCE_CONTINUE;
  };
  OwnedSourceId on_term{g_unix_signal_add(SIGTERM, quit, loop.get())};
  OwnedSourceId on_int{g_unix_signal_add(SIGINT, quit, loop.get())};
  bool lost = false;  // and said so
  Service service(std::move(options), [&] {
    lost = true;
    g_main_loop_quit(loop.get());
  });
  if (!service.start(address, error.out())) {
    print_error("%s", error.get()->message);
    return kExitCannotServe;
  }
  g_main_loop_run(loop.get());
  return lost ? kExitCannotServe : 0;
}

}  // namespace

int main(int argc, char **argv) {
  // Before anything else: a signal that comes while the simulator starts
  // waits for --private to pass it on, or for the default it has otherwise.
  hold_passed_on_signals();
  std::setlocale(LC_ALL, "");
  g_set_prgname(kProgram);
  // As GLib does once it has a socket, and from the start, so that no
  // SIGPIPE ends the simulator before it has cleaned up: a log line that
  // cannot be written is lost, and the service goes on.
  std::signal(SIGPIPE, SIG_IGN);
  Settings settings;
  int status = read_settings(argc, argv, &settings);
  if (status < 0 && settings.private_bus)
    return serve_privately(settings.command, std::move(settings.options));
  release_passed_on_signals();
  if (status >= 0)
    return status;
  return serve(settings.address ? settings.address->c_str() : nullptr,
               std::move(settings.options));
}
