// virtual-input-simulator: a stand-in for the virtual input service, for
// tests and for developing applications without the device.
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <optional>

#include "bus-connection.h"
#include "bus-daemon.h"
#include "command-line.h"
#include "embedded-data.h"
#include "glib-owners.h"
#include "messages.h"
#include "run-command.h"
#include "service.h"
#include "signal-watch.h"

using namespace vi;
using namespace vi::sim;

namespace {

GDBusConnection *connect_to_bus(const char *address, GError **error) {
  if (!address)
    return g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, error);
  return connect_to_address(address, error);
}

int report(const char *what, const ErrorSlot &error) {
  print_error("%s: %s", what, error.get()->message);
  return kExitFailure;
}

int lost_the_bus() {
  print_error("lost the bus");
  return kExitFailure;
}

// Serves until SIGTERM or SIGINT, or until the bus goes away.
int serve(const char *address, ServiceOptions options) {
  ErrorSlot error;
  OwnedConnection connection{connect_to_bus(address, error.out())};
  if (!connection)
    return report("cannot connect to the bus", error);
  g_dbus_connection_set_exit_on_close(connection.get(), FALSE);

  auto leave_bus = [] {
    std::fflush(stdout);
    _exit(kExitFault);
  };
  // Signals are caught before the name is taken: whoever sees the name may stop us.
  OwnedMainLoop loop{g_main_loop_new(nullptr, FALSE)};
  auto quit = [](gpointer data) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop *>(data));
    return G_SOURCE_CONTINUE;
  };
  OwnedSource on_term = watch_signal(SIGTERM, quit, loop.get());
  OwnedSource on_int = watch_signal(SIGINT, quit, loop.get());
  std::optional<Service> service;
  service.emplace(connection.get(), std::move(options), leave_bus);
  if (!service->start(error.out()))
    return report("cannot serve", error);

  struct Lost {
    GMainLoop *loop;
    bool lost = false;
  } lost{loop.get()};
  gulong on_closed = g_signal_connect(
      connection.get(), "closed",
      G_CALLBACK(+[](GDBusConnection *, gboolean, GError *, gpointer data) {
        auto *what = static_cast<Lost *>(data);
        what->lost = true;
        g_main_loop_quit(what->loop);
      }),
      &lost);
  g_main_loop_run(loop.get());
  g_signal_handler_disconnect(connection.get(), on_closed);
  service.reset();
  if (lost.lost)
    return lost_the_bus();
  g_dbus_connection_flush_sync(connection.get(), nullptr, nullptr);
  return 0;
}

// Whether a bus daemon answers at `address`.
bool bus_answers(const std::string &address) {
  OwnedConnection probe{connect_to_bus(address.c_str(), nullptr)};
  return probe != nullptr;
}

// Serves on a bus of its own while `command` runs.
int serve_privately(const std::vector<std::string> &command, ServiceOptions options) {
  CommandSignals signals;  // first: the directory that the bus makes is then always removed
  BusDaemon bus;
  ErrorSlot error;
  if (!bus.start(kBusConfig, error.out()))
    return report("cannot start a private bus", error);
  OwnedConnection connection{connect_to_bus(bus.address().c_str(), error.out())};
  if (!connection)
    return report("cannot connect to the private bus", error);
  g_dbus_connection_set_exit_on_close(connection.get(), FALSE);

  // The exit fault takes the service off the bus; the bus and the command stay.
  GDBusConnection *raw = connection.get();
  auto leave_bus = [raw] { g_dbus_connection_close(raw, nullptr, nullptr, nullptr); };
  Service service{connection.get(), std::move(options), leave_bus};
  if (!service.start(error.out()))
    return report("cannot serve", error);
  int status = run_command(command, bus.address(), signals);
  // The command may have ended because the bus went away under it; the
  // daemon is asked afresh, since the exit fault may have closed ours.
  if (!bus_answers(bus.address()))
    return lost_the_bus();
  return status;
}

}  // namespace

int main(int argc, char **argv) {
  std::setlocale(LC_ALL, "");
  g_set_prgname(kProgram);
  CommandLine line;
  int status = parse_command_line(argc, argv, &line);
  if (status >= 0)
    return status;
  if (line.private_bus)
    return serve_privately(line.command, std::move(line.options));
  return serve(line.address ? line.address->c_str() : nullptr, std::move(line.options));
}
