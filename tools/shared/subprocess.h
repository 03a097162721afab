// Child processes as the simulator and the tests start them: ended with
// their parent, with no signal blocked, kept apart from what was meant for
// the parent alone, and waited for with a limit.
#ifndef VIRTUALINPUT_SUBPROCESS_H
#define VIRTUALINPUT_SUBPROCESS_H

#include <gio/gio.h>
#include <sys/types.h>

#include <functional>

#include "glib-owners.h"

namespace vi {

// Where a child that leads a process group of its own writes its pid, the
// group's: memory shared with the child, since GLib forgets the pid of a
// child that has ended, which it may have before the parent asks.
class GroupLeader {
 public:
  GroupLeader() noexcept;
  ~GroupLeader();
  GroupLeader(const GroupLeader &) = delete;
  GroupLeader &operator=(const GroupLeader &) = delete;
  // 0 until a child has started, or if no memory could be shared.
  pid_t pid() const { return pid_ ? *pid_ : 0; }
  pid_t *shared() const { return pid_; }

 private:
  pid_t *pid_;
};

struct ChildOptions {
  // What the kernel sends the child should its parent die first.
  int death_signal;
  // Without the preload or the faked clock (LD_PRELOAD, FAKETIME,
  // QEMU_SET_ENV) that whoever started the parent gave it.
  bool own_environment = false;
  // SIGINT, SIGQUIT, SIGTERM and SIGHUP acting as by default, even if the
  // parent was started with them ignored (a shell's background job is).
  bool default_signals = false;
  // In a process group of its own, which it leads, so that a signal may go
  // to it and to whatever it starts; the group is told here.
  GroupLeader *own_process_group = nullptr;
};

OwnedLauncher child_launcher(GSubprocessFlags flags, const ChildOptions &options);

// The exit status of an ended process, or 128 + the signal that ended it.
int exit_status(GSubprocess *process);

// Waits at most `timeout_ms` for `process` to end; false if it still runs.
// Iterates a main context of its own, so none of the caller's sources runs.
bool wait_for_exit(GSubprocess *process, int timeout_ms);

// Iterates `context` (null: the global default one) until `done()` or
// until `timeout_ms` have passed; returns `done()`. For a wait on what the
// sources of `context` report.
bool iterate_until(GMainContext *context, const std::function<bool()> &done, int timeout_ms);

}  // namespace vi

#endif
