// virtual-input: operate the virtual input ports from the shell.
#include <clocale>
#include <cstdio>

#include "batch.h"
#include "command-line.h"
#include "commands.h"
#include "completion.h"
#include "exit-status.h"
#include "glib-owners.h"
#include "glib-warnings.h"
#include "help.h"
#include "report.h"
#include "standard-streams.h"

using namespace vi;
using namespace vi::cli;

namespace {

// The first mode that is set wins: --help with --batch prints the help and runs nothing.
int run(const CommandLine &command_line) {
  if (command_line.complete)
    return complete(command_line);
  if (command_line.help) {
    std::fputs(help_text(command_line.command).get(), stdout);
    return kExitTrue;
  }
  if (command_line.version) {
    std::puts("virtual-input " VI_VERSION);
    return kExitTrue;
  }
  if (command_line.batch)
    return run_batch(command_line);
  return run_command(command_line, Place{0, ""}, 0, nullptr);
}

}  // namespace

int main(int argc, char **argv) {
  // Comes before anything that could open a descriptor and so take a closed standard one's number.
  prepare_standard_streams();
  keep_back_unreadable_message_warnings();
  std::setlocale(LC_ALL, "");
  // Set before parsing, as a usage error prints this name.
  g_set_prgname("virtual-input");
  CommandLine command_line;
  ErrorSlot error;
  if (!parse_command_line(argc, argv, &command_line, error.out()))
    return usage_error(error.get());
  int status = run(command_line);
  // A failed flush raises the status to at least 4: 1 becomes 4, 5 stays 5.
  return flush_output() ? status : MAX(status, kExitOutput);
}
