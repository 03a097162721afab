/*
 * Reads and parses the whole batch before running anything, so one bad line means that no command
 * runs. The commands then run in order, sharing one connection slot, and the highest result
 * becomes the exit status; an empty batch gives kExitTrue.
 */
#include "batch.h"

#include <memory>

#include "batch-file.h"
#include "commands.h"
#include "exit-status.h"
#include "glib-owners.h"
#include "report.h"
#include "standard-streams.h"

namespace vi::cli {

namespace {

using OwnedArray = std::unique_ptr<GArray, Releaser<g_array_unref>>;

}  // namespace

int run_batch(const CommandLine &run) {
  OwnedGString contents{g_string_new(nullptr)};
  OwnedArray commands{g_array_new(FALSE, FALSE, sizeof(BatchCommand))};
  ErrorSlot error;
  if (!read_batch_file(run.batch, contents.get(), error.out()) ||
      !parse_batch(contents->str, contents->len, run, commands.get(), error.out()))
    return usage_error(error.get());

  int status = kExitTrue;
  OwnedConnection bus;
  for (guint i = 0; i < commands->len; ++i) {
    const BatchCommand &command = g_array_index(commands.get(), BatchCommand, i);
    char where[32];
    g_snprintf(where, sizeof where, "line %u: ", command.line);
    int result = run_command(command.command_line, Place{command.line, where}, status, &bus);
    if (!flush_output(where))
      result = MAX(result, kExitOutput);  // a refusal still outranks it
    status = MAX(status, result);
    // Results below kExitUnavailable only raise the status; the batch goes on even without
    // keep_going.
    if (result >= kExitUnavailable && !run.keep_going)
      break;
  }
  return status;
}

}  // namespace vi::cli
