#include "run-command.h"

#include <csignal>

#include "command-line.h"
#include "glib-owners.h"
#include "messages.h"
#include "signal-watch.h"
#include "subprocess.h"

namespace vi::sim {

namespace {

constexpr int kCannotStart = 127;

}  // namespace

CommandSignals::CommandSignals()
    : handlers_{{this, SIGTERM, {}}, {this, SIGINT, {}}, {this, SIGHUP, {}}} {
  for (Handler &handler : handlers_)
    handler.source = watch_signal(handler.signal, on_signal, &handler);
}

gboolean CommandSignals::on_signal(gpointer data) {
  auto *handler = static_cast<Handler *>(data);
  handler->self->received_ = handler->signal;
  if (handler->self->command_)
    g_subprocess_send_signal(handler->self->command_, handler->signal);
  return G_SOURCE_CONTINUE;
}

int CommandSignals::received() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  return received_;
}

int run_command(const std::vector<std::string> &argv, const std::string &address,
                CommandSignals &signals) {
  if (int signal = signals.received())
    return 128 + signal;
  if (argv[0].empty()) {  // GLib would take it for a programming error
    print_error("cannot run '': no command name");
    return kCannotStart;
  }
  // The command gets the simulator's standard input, as it would from a shell:
  // GLib would give it /dev/null, and an interactive command or a batch read
  // from standard input would end at once.
  // Should the simulator be killed, the kernel ends the command too. SIGTERM,
  // so that the command may clean up after itself.
  OwnedLauncher launcher = child_launcher(G_SUBPROCESS_FLAGS_STDIN_INHERIT, ChildOptions{SIGTERM});
  g_subprocess_launcher_setenv(launcher.get(), "DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), TRUE);
  ErrorSlot error;
  std::vector<const char *> args;
  for (const std::string &arg : argv)
    args.push_back(arg.c_str());
  args.push_back(nullptr);
  OwnedSubprocess command{g_subprocess_launcher_spawnv(launcher.get(), args.data(), error.out())};
  if (!command) {
    print_error("cannot run %s: %s", argv[0].c_str(),
                error ? error.get()->message : "no such program");
    return kCannotStart;
  }

  signals.pass_on_to(command.get());
  bool done = false;
  g_subprocess_wait_async(
      command.get(), nullptr,
      [](GObject *, GAsyncResult *, gpointer flag) { *static_cast<bool *>(flag) = true; }, &done);
  while (!done)
    g_main_context_iteration(nullptr, TRUE);
  signals.pass_on_to(nullptr);
  return exit_status(command.get());
}

}  // namespace vi::sim
