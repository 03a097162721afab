// virtual-input: operate the virtual input ports from the shell.
#include <gio/gio.h>
#include <virtualinput.h>

#include <clocale>
#include <cstdio>
#include <cstring>

#include "arguments.h"

using namespace vi::cli;

namespace {

constexpr char kCommands[] =
    "Commands:\n"
    "  ports                          Print the number of ports\n"
    "  activate PORT [--duration MS]  Activate a port, for MS milliseconds if given\n"
    "  deactivate PORT                Deactivate a port\n"
    "\n"
    "Exit status: 0 when the service answered true (for ports: the count was read),\n"
    "1 when it answered false, 2 for bad usage, 3 when the call failed.\n"
    "\n"
    "'virtual-input COMMAND --help' tells more about a command.";

// Reports a failed call: its message, and the D-Bus error's name if the
// service sent one.
int call_failed(GError *error) {
  char *remote = g_dbus_error_get_remote_error(error);
  if (remote) {
    g_dbus_error_strip_remote_error(error);
    std::fprintf(stderr, "virtual-input: %s (%s)\n", error->message, remote);
  } else {
    std::fprintf(stderr, "virtual-input: %s\n", error->message);
  }
  g_free(remote);
  g_error_free(error);
  return kExitFailed;
}

// Prints the service's answer and returns the exit status for it, or
// reports the failure if the call got no answer.
int port_outcome(gboolean replied, gboolean answer, GError *error) {
  if (!replied)
    return call_failed(error);
  std::puts(answer ? "true" : "false");
  return answer ? kExitTrue : kExitFalse;
}

bool one_port(const char *command, const std::vector<std::string> &positional, gint32 *port) {
  if (positional.empty()) {
    usage_error("%s: missing PORT", command);
    return false;
  }
  if (positional.size() > 1) {
    usage_error("%s: unexpected argument '%s'", command, positional[1].c_str());
    return false;
  }
  gint64 value = 0;
  if (!parse_number("PORT", positional[0].c_str(), G_MININT32, G_MAXINT32, &value))
    return false;
  *port = static_cast<gint32>(value);
  return true;
}

int run_ports(std::vector<char *> args) {
  std::vector<std::string> positional;
  const GOptionEntry entries[] = {{}};
  int status = parse_subcommand(args, "", "Print the number of ports the service offers.",
                                entries, &positional);
  if (status >= 0)
    return status;
  if (!positional.empty())
    return usage_error("ports: unexpected argument '%s'", positional[0].c_str());

  guint32 count = 0;
  GError *error = nullptr;
  if (!virtual_input_number_of_ports(&count, &error))
    return call_failed(error);
  std::printf("%u\n", count);
  return kExitTrue;
}

int run_activate(std::vector<char *> args) {
  std::vector<std::string> positional;
  char *duration_text = nullptr;
  const GOptionEntry entries[] = {
      {"duration", 'd', 0, G_OPTION_ARG_STRING, &duration_text,
       "End the activation after MS milliseconds (0 to 4294967295)", "MS"},
      {}};
  int status = parse_subcommand(args, "PORT",
                                "Activate a port; print the service's answer, true or false.",
                                entries, &positional);
  bool timed = duration_text != nullptr;
  std::string duration_arg = timed ? duration_text : "";
  g_free(duration_text);
  if (status >= 0)
    return status;

  gint32 port = 0;
  if (!one_port("activate", positional, &port))
    return kExitUsage;
  gboolean answer = FALSE;
  GError *error = nullptr;
  if (!timed) {
    gboolean replied = virtual_input_port_activate(port, &answer, &error);
    return port_outcome(replied, answer, error);
  }
  gint64 duration = 0;
  if (!parse_number("MS", duration_arg.c_str(), 0, G_MAXUINT32, &duration))
    return kExitUsage;
  gboolean replied = virtual_input_port_activate_duration(port, static_cast<guint32>(duration),
                                                          &answer, &error);
  return port_outcome(replied, answer, error);
}

int run_deactivate(std::vector<char *> args) {
  std::vector<std::string> positional;
  const GOptionEntry entries[] = {{}};
  int status = parse_subcommand(args, "PORT",
                                "Deactivate a port; print the service's answer, true or false "
                                "(false: it was not active).",
                                entries, &positional);
  if (status >= 0)
    return status;
  gint32 port = 0;
  if (!one_port("deactivate", positional, &port))
    return kExitUsage;
  gboolean answer = FALSE;
  GError *error = nullptr;
  gboolean replied = virtual_input_port_deactivate(port, &answer, &error);
  return port_outcome(replied, answer, error);
}

}  // namespace

int main(int argc, char **argv) {
  std::setlocale(LC_ALL, "");
  gboolean version = FALSE;
  const GOptionEntry entries[] = {
      {"version", 0, 0, G_OPTION_ARG_NONE, &version, "Print the version and exit", nullptr},
      {}};
  GOptionContext *context = g_option_context_new("COMMAND [ARGS...]");
  g_option_context_set_summary(context, "Operate the device's virtual input ports.");
  g_option_context_set_description(context, kCommands);
  g_option_context_add_main_entries(context, entries, nullptr);
  g_option_context_set_strict_posix(context, TRUE);  // stop at the command
  GError *error = nullptr;
  bool parsed = g_option_context_parse(context, &argc, &argv, &error);
  g_option_context_free(context);
  if (!parsed) {
    int status = usage_error("%s", error->message);
    g_error_free(error);
    return status;
  }
  if (version) {
    std::printf("virtual-input %s\n", VI_VERSION);
    return kExitTrue;
  }
  if (argc < 2)
    return usage_error("missing command (see 'virtual-input --help')");

  std::vector<char *> args(argv + 1, argv + argc);
  const char *command = args[0];
  if (std::strcmp(command, "ports") == 0)
    return run_ports(args);
  if (std::strcmp(command, "activate") == 0)
    return run_activate(args);
  if (std::strcmp(command, "deactivate") == 0)
    return run_deactivate(args);
  return usage_error("unknown command '%s' (see 'virtual-input --help')", command);
}
