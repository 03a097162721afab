// virtual-input: operate the virtual input ports from the shell.
#include <clocale>
#include <cstdio>

#include "batch.h"
#include "command-line.h"
#include "commands.h"
#include "exit-status.h"
#include "glib-owners.h"
#include "help.h"
#include "report.h"
#include "standard-streams.h"

using namespace vi;
using namespace vi::cli;

namespace {

int run(const Invocation &invocation) {
  if (invocation.help) {
    std::fputs(help_text(invocation.command), stdout);
    return kExitTrue;
  }
  if (invocation.version) {
    std::puts("virtual-input " VI_VERSION);
    return kExitTrue;
  }
  if (invocation.batch)
    return run_batch(invocation);
  return run_command(invocation, Place{0, ""}, nullptr);
}

}  // namespace

int main(int argc, char **argv) {
  prepare_standard_streams();
  std::setlocale(LC_ALL, "");
  g_set_prgname("virtual-input");
  Invocation invocation;
  ErrorSlot error;
  if (!parse_command_line(argc, argv, &invocation, error.out()))
    return usage_error(error.get());
  int status = run(invocation);
  return flush_output() ? status : MAX(status, kExitOutput);
}
