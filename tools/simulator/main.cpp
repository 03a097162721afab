// virtual-input-simulator: a stand-in for the virtual input service, for
// tests and for developing applications without the device.
#include <glib-unix.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>

#include "bus-daemon.h"
#include "embedded-data.h"
#include "glib-owners.h"
#include "run-command.h"
#include "service.h"

using namespace vi;
using namespace vi::sim;

namespace {

constexpr char kProgram[] = "virtual-input-simulator";
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitFault = 3;  // the exit fault, outside --private

constexpr char kDescription[] =
    "Serves com.velm.VirtualInput on the system bus (DBUS_SYSTEM_BUS_ADDRESS is\n"
    "honoured), on --address, or on a private bus of its own with --private.\n"
    "Logs one line per request on standard output.\n"
    "\n"
    "Faults, per TARGET (a port number, or \"count\" for the MaxPorts property):\n"
    "  error[=NAME]     answer with a D-Bus error (com.velm.VirtualInput.Error.Failed)\n"
    "  wrong-type       answer with a reply of the wrong type\n"
    "  reply=GVARIANT   answer with this reply body, e.g. reply=(<int32 5>,)\n"
    "  delay=MS         answer normally, MS milliseconds late\n"
    "  no-reply         never answer\n"
    "  exit             exit in the middle of the call, with status 3; under\n"
    "                   --private the service leaves the bus and COMMAND runs on\n"
    "  none             answer normally\n"
    "\n"
    "With --control, the interface com.velm.VirtualInput.Simulator on\n"
    "/com/velm/VirtualInput/Simulator sets faults and the port count at run time.\n"
    "\n"
    "Exit status: 0 after SIGTERM or SIGINT; COMMAND's under --private; 1 when the\n"
    "bus is lost or the name is taken; 2 for bad usage; 3 for the exit fault.";

struct CommandLine {
  char *address = nullptr;
  char *ports = nullptr;
  char **faults = nullptr;
  gboolean control = FALSE;
  gboolean quiet = FALSE;
  gboolean private_bus = FALSE;
  gboolean version = FALSE;
  char **command = nullptr;

  ~CommandLine() {
    g_free(address);
    g_free(ports);
    g_strfreev(faults);
    g_strfreev(command);
  }
};

int usage_error(const char *message) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kProgram, message, kProgram);
  return kExitUsage;
}

// Fills `options` from the command line; returns an exit status, or -1 to go on.
int parse_command_line(int argc, char **argv, CommandLine *line, ServiceOptions *options) {
  const GOptionEntry entries[] = {
      {"address", 0, 0, G_OPTION_ARG_STRING, &line->address,
       "Serve on the bus at ADDR instead of the system bus", "ADDR"},
      {"ports", 0, 0, G_OPTION_ARG_STRING, &line->ports, "Offer N ports (default 8)", "N"},
      {"fault", 0, 0, G_OPTION_ARG_STRING_ARRAY, &line->faults,
       "Make TARGET misbehave (repeatable; see below)", "TARGET:FAULT"},
      {"control", 0, 0, G_OPTION_ARG_NONE, &line->control,
       "Export the control interface for tests", nullptr},
      {"quiet", 0, 0, G_OPTION_ARG_NONE, &line->quiet, "Log no requests (for benchmarks)",
       nullptr},
      {"private", 0, 0, G_OPTION_ARG_NONE, &line->private_bus,
       "Start a bus of its own, run COMMAND against it, then stop", nullptr},
      {"version", 0, 0, G_OPTION_ARG_NONE, &line->version, "Print the version and exit", nullptr},
      {G_OPTION_REMAINING, 0, 0, G_OPTION_ARG_STRING_ARRAY, &line->command, nullptr,
       "[-- COMMAND [ARGS...]]"},
      {}};
  GOptionContext *context = g_option_context_new("[--private -- COMMAND [ARGS...]]");
  g_option_context_set_summary(context, "A simulator of the virtual input service.");
  g_option_context_set_description(context, kDescription);
  g_option_context_add_main_entries(context, entries, nullptr);
  GError *error = nullptr;
  bool parsed = g_option_context_parse(context, &argc, &argv, &error);
  g_option_context_free(context);
  if (!parsed) {
    int status = usage_error(error->message);
    g_error_free(error);
    return status;
  }
  if (line->version) {
    std::printf("%s %s\n", kProgram, VI_VERSION);
    return 0;
  }

  if (line->ports) {
    guint64 ports = 0;
    if (!g_ascii_string_to_unsigned(line->ports, 10, 0, G_MAXUINT32, &ports, nullptr))
      return usage_error("--ports takes a number from 0 to 4294967295");
    options->ports = static_cast<guint32>(ports);
  }
  for (char **fault = line->faults; fault && *fault; ++fault) {
    FaultTarget target;
    Fault parsed_fault;
    if (!parse_fault_option(*fault, &target, &parsed_fault, &error)) {
      int status = usage_error(error->message);
      g_error_free(error);
      return status;
    }
    options->faults[target] = std::move(parsed_fault);
  }
  options->control = line->control;
  options->quiet = line->quiet;

  bool has_command = line->command && line->command[0];
  if (line->private_bus && !has_command)
    return usage_error("--private needs a command to run: --private -- COMMAND [ARGS...]");
  if (!line->private_bus && has_command)
    return usage_error("a command is run only with --private");
  if (line->private_bus && line->address)
    return usage_error("--private and --address exclude each other");
  return -1;
}

GDBusConnection *connect_to_bus(const char *address, GError **error) {
  if (!address)
    return g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, error);
  return g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, error);
}

int report(const char *what, GError *error) {
  std::fprintf(stderr, "%s: %s: %s\n", kProgram, what, error->message);
  g_error_free(error);
  return kExitFailure;
}

// Serves until SIGTERM or SIGINT, or until the bus goes away.
int serve(const char *address, ServiceOptions options) {
  GError *error = nullptr;
  OwnedConnection connection{connect_to_bus(address, &error)};
  if (!connection)
    return report("cannot connect to the bus", error);
  g_dbus_connection_set_exit_on_close(connection.get(), FALSE);

  auto leave_bus = [] {
    std::fflush(stdout);
    _exit(kExitFault);
  };
  // Signals are caught before the name is taken: whoever sees the name may stop us.
  GMainLoop *loop = g_main_loop_new(nullptr, FALSE);
  int status = 0;
  auto quit = [](gpointer data) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop *>(data));
    return G_SOURCE_CONTINUE;
  };
  guint on_term = g_unix_signal_add(SIGTERM, quit, loop);
  guint on_int = g_unix_signal_add(SIGINT, quit, loop);
  auto service = std::make_unique<Service>(connection.get(), std::move(options), leave_bus);
  if (!service->start(&error)) {
    g_source_remove(on_term);
    g_source_remove(on_int);
    g_main_loop_unref(loop);
    return report("cannot serve", error);
  }
  struct Lost {
    GMainLoop *loop;
    int *status;
  } lost{loop, &status};
  g_signal_connect(connection.get(), "closed",
                   G_CALLBACK(+[](GDBusConnection *, gboolean, GError *, gpointer data) {
                     auto *what = static_cast<Lost *>(data);
                     std::fprintf(stderr, "%s: lost the bus\n", kProgram);
                     *what->status = kExitFailure;
                     g_main_loop_quit(what->loop);
                   }),
                   &lost);
  g_main_loop_run(loop);
  g_signal_handlers_disconnect_by_data(connection.get(), &lost);
  g_source_remove(on_term);
  g_source_remove(on_int);
  g_main_loop_unref(loop);
  service.reset();
  g_dbus_connection_flush_sync(connection.get(), nullptr, nullptr);
  return status;
}

// Serves on a bus of its own while `command` runs.
int serve_privately(char **command, ServiceOptions options) {
  CommandSignals signals;  // first: the directory that the bus makes is then always removed
  BusDaemon bus;
  GError *error = nullptr;
  if (!bus.start(kBusConfig, &error))
    return report("cannot start a private bus", error);
  OwnedConnection connection{connect_to_bus(bus.address().c_str(), &error)};
  if (!connection)
    return report("cannot connect to the private bus", error);
  g_dbus_connection_set_exit_on_close(connection.get(), FALSE);

  // The exit fault takes the service off the bus; the bus and the command stay.
  GDBusConnection *raw = connection.get();
  auto leave_bus = [raw] { g_dbus_connection_close(raw, nullptr, nullptr, nullptr); };
  Service service{connection.get(), std::move(options), leave_bus};
  if (!service.start(&error))
    return report("cannot serve", error);
  return run_command(command, bus.address(), signals);
}

}  // namespace

int main(int argc, char **argv) {
  CommandLine line;
  ServiceOptions options;
  int status = parse_command_line(argc, argv, &line, &options);
  if (status >= 0)
    return status;
  if (line.private_bus)
    return serve_privately(line.command, std::move(options));
  return serve(line.address, std::move(options));
}
