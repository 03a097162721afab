#include "help.h"

namespace vi::cli {

namespace {

// The options that every command takes.
#define VI_COMMAND_OPTIONS_HELP                                                        \
  "  --timeout=SECONDS    Give up after SECONDS (default 30; 0: never)\n"              \
  "  --json               Print one JSON object per command, failures too\n"           \
  "  -q, --quiet          Print nothing on standard output\n"

constexpr char kToolHelp[] =
    "Usage: virtual-input [OPTION...] COMMAND [ARGUMENT...]\n"
    "       virtual-input [OPTION...] --batch FILE\n"
    "\n"
    "Operate the device's virtual input ports.\n"
    "\n"
    "Commands:\n"
    "  ports                           Print the number of ports\n"
    "  activate [--duration MS] PORT   Activate a port, for MS milliseconds if given\n"
    "  deactivate PORT                 Deactivate a port\n"
    "  wait                            Wait until the service is on the bus\n"
    "\n"
    "Options:\n"
    "  -h, --help           Show this help (after a command: that command's help)\n"
    "  --version            Print the version\n" VI_COMMAND_OPTIONS_HELP
    "  --batch=FILE         Run the commands in FILE, one a line ('-': standard input);\n"
    "                       stop after one that fails\n"
    "  --keep-going         With --batch: go on after a command that fails\n"
    "\n"
    "Exit status: 0 when the service answered true (ports: the count was read;\n"
    "wait: it is there), 1 when it answered false, 2 for bad usage (nothing was\n"
    "sent), 3 when there was no bus, no service or no answer in time (worth trying\n"
    "again), 4 when standard output could not be written, 5 when the service\n"
    "refused the call or has no such port; for a batch, the highest of its\n"
    "commands'.\n";

constexpr char kPortsHelp[] =
    "Usage: virtual-input ports\n"
    "\n"
    "Print the number of ports the service offers.\n"
    "\n"
    "Options:\n" VI_COMMAND_OPTIONS_HELP;

constexpr char kActivateHelp[] =
    "Usage: virtual-input activate [--duration MS] PORT\n"
    "\n"
    "Activate a port; print the service's answer, true or false.\n"
    "\n"
    "Options:\n"
    "  -d, --duration=MS    End the activation after MS milliseconds (0 to 4294967295)\n"
    VI_COMMAND_OPTIONS_HELP;

constexpr char kDeactivateHelp[] =
    "Usage: virtual-input deactivate PORT\n"
    "\n"
    "Deactivate a port; print the service's answer, true or false (false: it was\n"
    "not active).\n"
    "\n"
    "Options:\n" VI_COMMAND_OPTIONS_HELP;

constexpr char kWaitHelp[] =
    "Usage: virtual-input wait\n"
    "\n"
    "Wait until the service has its name on the bus, for at most --timeout (0: for\n"
    "ever). Exit status 0 once it is there, 3 when it is not there in time.\n"
    "\n"
    "Options:\n" VI_COMMAND_OPTIONS_HELP;

}  // namespace

const char *help_text(Command command) {
  switch (command) {
    case Command::kPorts:
      return kPortsHelp;
    case Command::kActivate:
      return kActivateHelp;
    case Command::kDeactivate:
      return kDeactivateHelp;
    case Command::kWait:
      return kWaitHelp;
    case Command::kNone:
      break;
  }
  return kToolHelp;
}

}  // namespace vi::cli
