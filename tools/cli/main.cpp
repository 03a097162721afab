// virtual-input: operate the virtual input ports from the shell.
#include <virtualinput.h>

#include <clocale>
#include <cstdio>

#include "command-line.h"
#include "deadline.h"
#include "exit-status.h"
#include "glib-owners.h"
#include "help.h"
#include "messages.h"
#include "standard-streams.h"

using namespace vi;
using namespace vi::cli;

namespace {

// Each port command: the call, its answer printed, and the status for it.
int run_port_command(const Invocation &invocation) {
  ErrorSlot error;
  gboolean answer = FALSE;
  gboolean replied = FALSE;
  if (invocation.command == Command::kDeactivate)
    replied = virtual_input_port_deactivate(invocation.port, &answer, error.out());
  else if (invocation.timed)
    replied = virtual_input_port_activate_duration(invocation.port, invocation.duration_ms,
                                                   &answer, error.out());
  else
    replied = virtual_input_port_activate(invocation.port, &answer, error.out());
  if (!replied)
    return call_failed(*error.out());
  std::puts(answer ? "true" : "false");
  return answer ? kExitTrue : kExitFalse;
}

int run_ports() {
  ErrorSlot error;
  guint32 count = 0;
  if (!virtual_input_number_of_ports(&count, error.out()))
    return call_failed(*error.out());
  std::printf("%u\n", count);
  return kExitTrue;
}

int run(const Invocation &invocation) {
  if (invocation.help) {
    std::fputs(help_text(invocation.command), stdout);
    return kExitTrue;
  }
  if (invocation.version) {
    std::puts("virtual-input " VI_VERSION);
    return kExitTrue;
  }
  Deadline deadline(invocation.timeout_ms);
  return invocation.command == Command::kPorts ? run_ports() : run_port_command(invocation);
}

}  // namespace

int main(int argc, char **argv) {
  hold_standard_descriptors();
  std::setlocale(LC_ALL, "");
  Invocation invocation;
  ErrorSlot error;
  if (!parse_command_line(argc - 1, argv + 1, &invocation, error.out()))
    return usage_error(error.get());
  int status = run(invocation);
  return flush_output() ? status : kExitOutput;
}
