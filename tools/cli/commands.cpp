#include "commands.h"

#include <virtualinput.h>

#include <cstdio>

#include "exit-status.h"
#include "glib-owners.h"
#include "report.h"

namespace vi::cli {

namespace {

int run_port_command(const Invocation &invocation, const char *where) {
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
    return call_failed(where, *error.out());
  std::puts(answer ? "true" : "false");
  return answer ? kExitTrue : kExitFalse;
}

int run_ports(const char *where) {
  ErrorSlot error;
  guint32 count = 0;
  if (!virtual_input_number_of_ports(&count, error.out()))
    return call_failed(where, *error.out());
  std::printf("%u\n", count);
  return kExitTrue;
}

}  // namespace

int run_command(const Invocation &invocation, const char *where) {
  return invocation.command == Command::kPorts ? run_ports(where)
                                               : run_port_command(invocation, where);
}

}  // namespace vi::cli
