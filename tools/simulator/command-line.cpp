/*
 * Turns the arguments into a CommandLine in three steps. GOption first sorts them into raw strings
 * and flags, then the port count and the faults are parsed into the service's options, and last
 * the combinations of --private, --address and a command are checked. The first mistake ends the
 * reading with one printed line and the usage status.
 */
#include "command-line.h"

#include <cstdio>

#include "glib-owners.h"
#include "messages.h"
#include "parse-number.h"

namespace vi::sim {

namespace {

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

// Returns the status as well as printing, so that a caller can report a mistake and leave in one
// statement.
int usage_error(const char *message) {
  print_error("%s (see '%s --help')", message, kProgram);
  return kExitUsage;
}

}  // namespace

// `line` is filled as the reading goes on, before the last checks, so its contents count only when
// -1 is returned. After any other result it may be partly filled.
int parse_command_line(int argc, char **argv, CommandLine *line) {
  gchar *address = nullptr, *ports = nullptr;
  gchar **faults = nullptr, **command = nullptr;
  gboolean control = FALSE, quiet = FALSE, private_bus = FALSE, version = FALSE;
  // The entries hold the addresses of the locals above, which GOption writes during the parse.
  // G_OPTION_REMAINING gathers the arguments that are no options, here the command's words, and
  // the empty entry ends the table.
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
       "Start a bus of its own, run COMMAND against it, then stop", nullptr},
      {"version", 0, 0, G_OPTION_ARG_NONE, &version, "Print the version and exit", nullptr},
      {G_OPTION_REMAINING, 0, 0, G_OPTION_ARG_STRING_ARRAY, &command, nullptr,
       "[-- COMMAND [ARGS...]]"},
      {}};
  OwnedOptionContext context{g_option_context_new("[--private -- COMMAND [ARGS...]]")};
  g_option_context_set_summary(context.get(), "A simulator of the virtual input service.");
  g_option_context_set_description(context.get(), kDescription);
  g_option_context_add_main_entries(context.get(), entries, nullptr);
  ErrorSlot error;
  bool parsed = g_option_context_parse(context.get(), &argc, &argv, error.out());
  // GOption has filled the locations; from here on they are owned.
  OwnedString owned_address{address}, owned_ports{ports};
  // Ownership is taken before the result is looked at, so every return below frees the strings.
  // The raw pointers stay in use as plain views of them until the function ends.
  OwnedStrv owned_faults{faults}, owned_command{command};
  if (!parsed)
    return usage_error(error.get()->message);
  // Comes before the values are checked, so --version together with a bad --ports value still
  // prints the version and returns 0.
  if (version) {
    std::printf("%s %s\n", kProgram, VI_VERSION);
    return 0;
  }

  ServiceOptions &options = line->options;
  if (ports) {
    gint64 count = 0;
    if (!parse_number("--ports", ports, 0, G_MAXUINT32, &count, error.out()))
      return usage_error(error.get()->message);
    // The range check makes the cast lossless: 4294967295 passes and fits, while 4294967296 has
    // already been refused. 0 is accepted too.
    options.ports = static_cast<guint32>(count);
  }
  // `faults` is null when no --fault was given. A later fault for the same target replaces the
  // earlier one, so 1:exit followed by 1:no-reply leaves port 1 with no-reply.
  for (char **fault = faults; fault && *fault; ++fault) {
    FaultTarget target;
    Fault parsed_fault;
    if (!parse_fault_option(*fault, &target, &parsed_fault, error.out()))
      return usage_error(error.get()->message);
    options.faults[target] = std::move(parsed_fault);
  }
  options.control = control;
  options.quiet = quiet;
  if (address)
    line->address = address;
  line->private_bus = private_bus;
  // Each word is copied, since the array it comes from is freed on return.
  for (char **arg = command; arg && *arg; ++arg)
    line->command.push_back(*arg);

  bool has_command = !line->command.empty();
  // Each check returns at once, so --private with --address but no command is told only of the
  // lacking command.
  if (private_bus && !has_command)
    return usage_error("--private needs a command to run: --private -- COMMAND [ARGS...]");
  if (!private_bus && has_command)
    return usage_error("a command is run only with --private");
  if (private_bus && address)
    return usage_error("--private and --address exclude each other");
  return -1;
}

}  // namespace vi::sim
