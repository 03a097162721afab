#include "run-program.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "bus-daemon.h"
#include "glib-owners.h"

namespace vi::test {

RunResult run_program(const std::vector<std::string> &argv, const char *input) {
  std::vector<const char *> args;
  for (const std::string &arg : argv)
    args.push_back(arg.c_str());
  args.push_back(nullptr);
  ErrorSlot error;
  OwnedSubprocess process{g_subprocess_newv(
      args.data(),
      static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE |
                                    (input ? G_SUBPROCESS_FLAGS_STDIN_PIPE : 0)),
      error.out())};
  if (!process) {
    ADD_FAILURE() << "cannot run " << argv[0] << ": " << error.get()->message;
    return {-1, "", ""};
  }
  gchar *out = nullptr, *err = nullptr;
  g_subprocess_communicate_utf8(process.get(), input, nullptr, &out, &err, nullptr);
  OwnedString owned_out{out}, owned_err{err};
  return RunResult{exit_status(process.get()), out ? out : "", err ? err : ""};
}

}  // namespace vi::test
