#include "help.h"

namespace vi::cli {

namespace {

#define VI_TIMEOUT_HELP \
  "  --timeout=SECONDS    Give up a call after SECONDS (default 30; 0: never)\n"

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
    "\n"
    "Options:\n"
    "  -h, --help           Show this help; after a command, the command's\n"
    "  --version            Print the version\n" VI_TIMEOUT_HELP
    "  --batch=FILE         Run the commands in FILE, one a line ('-': standard input);\n"
    "                       stop after one that fails\n"
    "  --keep-going         With --batch: go on after a command that fails\n"
    "\n"
    "Exit status: 0 when the service answered true (for ports: the count was read),\n"
    "1 when it answered false, 2 for bad usage, 3 when the call failed or ran out\n"
    "of time, 4 when standard output could not be written; for a batch, the\n"
    "highest of its commands'.\n";

constexpr char kPortsHelp[] =
    "Usage: virtual-input ports\n"
    "\n"
    "Print the number of ports the service offers.\n"
    "\n"
    "Options:\n" VI_TIMEOUT_HELP;

constexpr char kActivateHelp[] =
    "Usage: virtual-input activate [--duration MS] PORT\n"
    "\n"
    "Activate a port; print the service's answer, true or false.\n"
    "\n"
    "Options:\n"
    "  -d, --duration=MS    End the activation after MS milliseconds (0 to 4294967295)\n"
    VI_TIMEOUT_HELP;

constexpr char kDeactivateHelp[] =
    "Usage: virtual-input deactivate PORT\n"
    "\n"
    "Deactivate a port; print the service's answer, true or false (false: it was\n"
    "not active).\n"
    "\n"
    "Options:\n" VI_TIMEOUT_HELP;

}  // namespace

const char *help_text(Command command) {
  switch (command) {
    case Command::kPorts:
      return kPortsHelp;
    case Command::kActivate:
      return kActivateHelp;
    case Command::kDeactivate:
      return kDeactivateHelp;
    case Command::kNone:
      break;
  }
  return kToolHelp;
}

}  // namespace vi::cli
