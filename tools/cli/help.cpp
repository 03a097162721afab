/*
 * Holds the help texts as constants put together at compile time, with the lists of options and
 * exit statuses coming in as macros from the generated include. A single lookup picks the text by
 * command, and what it returns lasts as long as the program, so callers do not free it.
 */
#include "help.h"

// The lists of options and of exit statuses, made from surface.table.
#include "help.inc"

namespace vi::cli {

namespace {

// The macros must expand to string literals, which the compiler joins to their neighbours. The
// command list is written by hand: a command added to kCommands needs its line here too.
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
    "Options:\n" VI_HELP_OPTIONS_BEFORE_COMMAND
    "\n"
    "Exit status (for a batch, the highest of its commands'):\n" VI_HELP_EXIT_STATUSES;

constexpr char kPortsHelp[] =
    "Usage: virtual-input ports\n"
    "\n"
    "Print the number of ports the service offers.\n"
    "\n"
    "Options:\n" VI_HELP_OPTIONS_PORTS;

constexpr char kActivateHelp[] =
    "Usage: virtual-input activate [--duration MS] PORT\n"
    "\n"
    "Activate a port; print the service's answer, true or false.\n"
    "\n"
    "Options:\n" VI_HELP_OPTIONS_ACTIVATE;

constexpr char kDeactivateHelp[] =
    "Usage: virtual-input deactivate PORT\n"
    "\n"
    "Deactivate a port; print the service's answer, true or false (false: it was\n"
    "not active).\n"
    "\n"
    "Options:\n" VI_HELP_OPTIONS_DEACTIVATE;

// The statuses 0 and 3 are spelt out here, so they must be kept in step with the table by hand.
constexpr char kWaitHelp[] =
    "Usage: virtual-input wait\n"
    "\n"
    "Wait until the service has its name on the bus, for at most --timeout (0: for\n"
    "ever). Exit status 0 once it is there, 3 when it is not there in time.\n"
    "\n"
    "Options:\n" VI_HELP_OPTIONS_WAIT;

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
    // There is no default label, so compilers that check switches over enums can point here when a
    // command is added.
    case Command::kNone:
      break;
  }
  return kToolHelp;
}

}  // namespace vi::cli
