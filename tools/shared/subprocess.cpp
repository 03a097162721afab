#include "subprocess.h"

#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>

namespace vi {

namespace {

// What the child does between fork and exec, packed into the setup's data.
struct Setup {
  int death_signal;
  bool default_signals;
  pid_t *leader;  // null: in the parent's process group
};

void set_up_child(gpointer data) {
  const Setup *setup = static_cast<const Setup *>(data);
  // Nothing that the parent blocks (the simulator's --private blocks the
  // signals it passes on) stays blocked in the child; GLib leaves the mask.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  prctl(PR_SET_PDEATHSIG, setup->death_signal);
  if (setup->default_signals) {
    for (int signal : {SIGINT, SIGQUIT, SIGTERM, SIGHUP})
      std::signal(signal, SIG_DFL);
  }
  if (setup->leader && setpgid(0, 0) == 0)
    *setup->leader = getpid();
}

}  // namespace

GroupLeader::GroupLeader() noexcept {
  void *shared = mmap(nullptr, sizeof(pid_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
                      -1, 0);
  pid_ = shared == MAP_FAILED ? nullptr : static_cast<pid_t *>(shared);
}

GroupLeader::~GroupLeader() {
  if (pid_)
    munmap(pid_, sizeof(pid_t));
}

OwnedLauncher child_launcher(GSubprocessFlags flags, const ChildOptions &options) {
  OwnedLauncher launcher{g_subprocess_launcher_new(flags)};
  if (options.own_environment) {
    for (const char *name : {"LD_PRELOAD", "FAKETIME", "QEMU_SET_ENV"})
      g_subprocess_launcher_unsetenv(launcher.get(), name);
  }
  g_subprocess_launcher_set_child_setup(
      launcher.get(), set_up_child,
      new Setup{options.death_signal, options.default_signals,
                options.own_process_group ? options.own_process_group->shared() : nullptr},
      [](gpointer data) { delete static_cast<Setup *>(data); });
  return launcher;
}

int exit_status(GSubprocess *process) {
  return g_subprocess_get_if_exited(process) ? g_subprocess_get_exit_status(process)
                                             : 128 + g_subprocess_get_term_sig(process);
}

bool wait_for_exit(GSubprocess *process, int timeout_ms) {
  struct Wait {
    bool finished = false;  // the wait's callback has run
    bool ended = false;     // and the process had ended
  } wait;
  OwnedMainContext context{g_main_context_new()};
  PushedContext pushed(context.get());
  OwnedCancellable cancellable{g_cancellable_new()};
  g_subprocess_wait_async(
      process, cancellable.get(),
      [](GObject *source, GAsyncResult *result, gpointer data) {
        auto *waited = static_cast<Wait *>(data);
        waited->finished = true;
        waited->ended = g_subprocess_wait_finish(G_SUBPROCESS(source), result, nullptr);
      },
      &wait);
  iterate_until(context.get(), [&] { return wait.finished; }, timeout_ms);
  // The callback refers to `wait`: it must have run before we return.
  g_cancellable_cancel(cancellable.get());
  while (!wait.finished)
    g_main_context_iteration(context.get(), TRUE);
  return wait.ended || !g_subprocess_get_identifier(process);
}

bool iterate_until(GMainContext *context, const std::function<bool()> &done, int timeout_ms) {
  bool expired = false;
  OwnedSource timer{g_timeout_source_new(static_cast<guint>(timeout_ms))};
  g_source_set_callback(
      timer.get(),
      [](gpointer flag) {
        *static_cast<bool *>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &expired, nullptr);
  g_source_attach(timer.get(), context);
  while (!done() && !expired)
    g_main_context_iteration(context, TRUE);
  return done();
}

}  // namespace vi
