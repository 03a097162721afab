/*
 * Starts a program with both output streams piped, waits for it to end and returns its status and
 * text; a failed start is reported as a test failure.
 */
#include "run-program.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

namespace vi::test {

// Needs a process that has ended. One killed by SIGTERM (15) gives 143, as a shell would report
// it.
int exit_status(GSubprocess *process) {
  return g_subprocess_get_if_exited(process) ? g_subprocess_get_exit_status(process)
                                             : 128 + g_subprocess_get_term_sig(process);
}

RunResult run_program(const std::vector<std::string> &argv) {
  std::vector<const char *> args;
  for (const std::string &arg : argv)
    args.push_back(arg.c_str());
  // GLib finds the end of the arguments by this null.
  args.push_back(nullptr);
  GError *error = nullptr;
  GSubprocess *process = g_subprocess_newv(
      args.data(),
      static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE),
      &error);
  if (!process) {
    ADD_FAILURE() << "cannot run " << argv[0] << ": " << error->message;
    g_error_free(error);
    return {-1, "", ""};
  }
  char *out = nullptr, *err = nullptr;
  // Reads both pipes together, so a program that fills one of them cannot block.
  g_subprocess_communicate_utf8(process, nullptr, nullptr, &out, &err, nullptr);
  RunResult result{exit_status(process), out ? out : "", err ? err : ""};
  g_free(out);
  g_free(err);
  g_object_unref(process);
  return result;
}

}  // namespace vi::test
