// virtual-input-simulator: a stand-in for the virtual input service, for
// tests and for developing applications without the device. This file is
// its command line, and serving on a bus that someone else runs.
#include <glib-unix.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "glib-owners.h"
#include "messages.h"
#include "parse-number.h"
#include "private-bus.h"
#include "service.h"

using namespace vi;
using namespace vi::sim;

namespace {

constexpr char kProgram[] = "virtual-input-simulator";

constexpr char kDescription[] =
    "Serves com.velm.VirtualInput on the system bus (DBUS_SYSTEM_BUS_ADDRESS is\n"
    "honoured), on the bus at --address, or on a bus of its own with --private,\n"
    "where it runs COMMAND with DBUS_SYSTEM_BUS_ADDRESS pointing at that bus, and\n"
    "stops once COMMAND has ended. Logs one line per request on standard output.\n"
    "\n"
    "Faults, per TARGET (a port number, or \"count\" for the MaxPorts property):\n"
    "  error[=NAME]     answer with a D-Bus error (com.velm.VirtualInput.Error.Failed)\n"
    "  wrong-type       answer with a reply of the wrong type\n"
    "  reply=GVARIANT   answer with this reply body, e.g. reply=(<int32 5>,), if\n"
    "                   D-Bus can carry it\n"
    "  delay=MS         answer normally, MS milliseconds late\n"
    "  no-reply         never answer\n"
    "  exit             exit in the middle of the call, with status 3; under\n"
    "                   --private the service leaves the bus and COMMAND runs on\n"
    "  none             answer normally\n"
    "\n"
    "With --control, the interface com.velm.VirtualInput.Simulator on\n"
    "/com/velm/VirtualInput/Simulator sets faults and the port count at run time,\n"
    "and gives the latest requests (10000 at most).\n"
    "\n"
    "Exit status: 0 after SIGTERM or SIGINT; COMMAND's under --private; 1 when the\n"
    "bus is lost, drops the simulator or has the name taken; 2 for bad usage; 3\n"
    "for the exit fault.";

struct Settings {
  std::optional<std::string> address;
  bool private_bus = false;
  std::vector<std::string> command;  // under --private
  ServiceOptions options;
};

int bad_usage(const char *message) {
  print_error("%s (see '%s --help')", message, kProgram);
  return kExitUsage;
}

// Reads the command line into `settings`; returns an exit status (after
// --version, --help or bad usage), or -1 to go on.
int read_settings(int argc, char **argv, Settings *settings) {
  gchar *address = nullptr, *ports = nullptr;
  gchar **faults = nullptr, **command = nullptr;
  gboolean control = FALSE, quiet = FALSE, private_bus = FALSE, version = FALSE;
  const GOptionEntry entries[] = {
      {"address", 0, 0, G_OPTION_ARG_STRING, &address,
       "Serve on the bus at ADDR instead of the system bus", "ADDR"},
      {"ports", 0, 0, G_OPTION_ARG_STRING, &ports, "Offer N ports (default 8)", "N"},
      {"fault", 0, 0, G_OPTION_ARG_STRING_ARRAY, &faults,
       "Make TARGET misbehave (repeatable; see below)", "TARGET:FAULT"},
      {"control", 0, 0, G_OPTION_ARG_NONE, &control, "Export the control interface for tests",
       nullptr},
      {"quiet", 0, 0, G_OPTION_ARG_NONE, &quiet, "Log no requests (for benchmarks)", nullptr},
      {"private", 0, 0, G_OPTION_ARG_NONE, &private_bus,
       "Start a bus of its own and run COMMAND against it", nullptr},
      {"version", 0, 0, G_OPTION_ARG_NONE, &version, "Print the version and exit", nullptr},
      // No description: the usage line names COMMAND with --private, the only
      // place where it is taken.
      {G_OPTION_REMAINING, 0, 0, G_OPTION_ARG_STRING_ARRAY, &command, nullptr, nullptr},
      {}};
  OwnedOptionContext context{g_option_context_new("[--private -- COMMAND [ARG...]]")};
  g_option_context_set_summary(context.get(), "A simulator of the virtual input service.");
  g_option_context_set_description(context.get(), kDescription);
  g_option_context_add_main_entries(context.get(), entries, nullptr);
  ErrorSlot error;
  bool parsed = g_option_context_parse(context.get(), &argc, &argv, error.out());
  // GOption has filled the locations; from here on they are owned.
  OwnedString owned_address{address}, owned_ports{ports};
  OwnedStrv owned_faults{faults}, owned_command{command};
  if (!parsed)
    return bad_usage(error.get()->message);
  if (version) {
    std::printf("%s %s\n", kProgram, VI_VERSION);
    return 0;
  }

  ServiceOptions &options = settings->options;
  if (ports) {
    gint64 count = 0;
    if (!parse_number("--ports", ports, 0, G_MAXUINT32, &count, error.out()))
      return bad_usage(error.get()->message);
    options.ports = static_cast<guint32>(count);
  }
  for (char **fault = faults; fault && *fault; ++fault) {
    FaultTarget target;
    Fault parsed_fault;
    if (!parse_fault_option(*fault, &target, &parsed_fault, error.out()))
      return bad_usage(error.get()->message);
    options.faults[target] = std::move(parsed_fault);
  }
  options.control = control;
  options.quiet = quiet;
  if (address)
    settings->address = address;
  settings->private_bus = private_bus;
  for (char **arg = command; arg && *arg; ++arg)
    settings->command.push_back(*arg);

  bool has_command = !settings->command.empty();
  if (private_bus && !has_command)
    return bad_usage("--private needs a command to run: --private -- COMMAND [ARG...]");
  if (!private_bus && has_command)
    return bad_usage("a command is run only with --private");
  if (private_bus && address)
    return bad_usage("--private and --address exclude each other");
  return -1;
}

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
  std::setlocale(LC_ALL, "");
  g_set_prgname(kProgram);
  // As GLib does once it has a socket, and from the start, so that no
  // SIGPIPE ends the simulator before it has cleaned up: a log line that
  // cannot be written is lost, and the service goes on.
  std::signal(SIGPIPE, SIG_IGN);
  Settings settings;
  int status = read_settings(argc, argv, &settings);
  if (status >= 0)
    return status;
  if (settings.private_bus)
    return serve_privately(settings.command, std::move(settings.options));
  return serve(settings.address ? settings.address->c_str() : nullptr,
               std::move(settings.options));
}
