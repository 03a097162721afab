#include "private-bus.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <csignal>
#include <optional>
#include <utility>

#include "bus-connection.h"
#include "bus-daemon.h"
#include "glib-owners.h"
#include "messages.h"
#include "subprocess.h"

namespace vi::sim {

namespace {

// The private bus's configuration (data/bus.conf), compiled in.
constexpr char kBusConfig[] =
#include "bus.conf.inc"
    ;

constexpr int kCannotStart = 127;

// Every signal whose default is to end a process, but SIGKILL, which cannot
// be caught, SIGPIPE, which GLib ignores (the simulator serves on when its
// output goes), and those that tell of the simulator's own crash (SIGSEGV,
// SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGABRT, SIGSYS), which end it as they
// would any program. The real-time signals follow these.
constexpr int kPassedOn[] = {SIGHUP,  SIGINT,    SIGQUIT,   SIGUSR1, SIGUSR2,
                             SIGALRM, SIGTERM,   SIGSTKFLT, SIGXCPU, SIGXFSZ,
                             SIGVTALRM, SIGPROF, SIGPOLL,   SIGPWR};

// The signals of kPassedOn and the real-time ones.
sigset_t passed_on_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (int signal : kPassedOn)
    sigaddset(&signals, signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
    sigaddset(&signals, signal);
  return signals;
}

// The signals of kPassedOn, taken from the kernel's hands from the start
// (hold_passed_on_signals): blocked, and read from a signalfd on the default main
// context, so that none ends the simulator before it has stopped its bus
// daemon and removed its directory. Each is passed on, as itself, to the
// command, or to its process group when it has one of its own. They stay
// blocked to the end: one that comes once the command has ended changes
// nothing. GLib unblocks them in every child it starts.
class CommandSignals {
 public:
  CommandSignals() : signals_(passed_on_signals()) {
    // Held already; again, before any thread is started: each inherits the mask.
    pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
    // Those that came while they were held are read from it too.
    fd_ = signalfd(-1, &signals_, SFD_NONBLOCK | SFD_CLOEXEC);
    watch_.reset(g_unix_fd_add(fd_, G_IO_IN, on_readable, this));
  }
  CommandSignals(const CommandSignals &) = delete;
  CommandSignals &operator=(const CommandSignals &) = delete;
  ~CommandSignals() {
    watch_.reset();
    close(fd_);
  }

  // The last signal received so far (0 for none), signals that are still
  // pending included.
  int received() {
    read_pending();
    return received_;
  }
  // From now on, signals go to `command` (null: to nobody), or to the
  // process group `group` (0: none) that it leads.
  void pass_on_to(GSubprocess *command, pid_t group = 0) {
    command_ = command;
    group_ = group;
  }

 private:
  static gboolean on_readable(int, GIOCondition, gpointer self) {
    static_cast<CommandSignals *>(self)->read_pending();
    return G_SOURCE_CONTINUE;
  }
  void read_pending() {
    signalfd_siginfo info;
    while (read(fd_, &info, sizeof info) == sizeof info) {
      received_ = static_cast<int>(info.ssi_signo);
      if (group_)
        kill(-group_, received_);
      else if (command_)
        g_subprocess_send_signal(command_, received_);
    }
  }

  sigset_t signals_;
  int fd_;
  OwnedSourceId watch_;
  GSubprocess *command_ = nullptr;
  pid_t group_ = 0;
  int received_ = 0;
};

// Whether the simulator has a controlling terminal, whose shell may run it
// as a job: the shell stops, continues and gives the terminal to the job's
// process group, and only a command in that group goes along.
bool has_terminal() {
  int terminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0)
    return false;
  close(terminal);
  return true;
}

// Runs `argv` with DBUS_SYSTEM_BUS_ADDRESS set to `address`, iterating the
// default main context until it ends, and passes `signals` on to it. A signal
// received before it could start means it is not started. The command ends
// with the simulator, should the simulator be killed outright. Away from a
// terminal it leads a process group of its own, which gets the signals, and
// SIGTERM once it has ended, so that what it started ends with it.
int run_user_command(const std::vector<std::string> &argv, const std::string &address,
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
  ChildOptions options{SIGTERM};
  std::optional<GroupLeader> leader;
  if (!has_terminal())
    options.own_process_group = &leader.emplace();
  OwnedLauncher launcher = child_launcher(G_SUBPROCESS_FLAGS_STDIN_INHERIT, options);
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

  // GLib may have seen it end already, and forgotten its pid: the group's
  // comes from the child itself.
  pid_t group = leader ? leader->pid() : 0;
  signals.pass_on_to(command.get(), group);
  bool done = false;
  g_subprocess_wait_async(
      command.get(), nullptr,
      [](GObject *, GAsyncResult *, gpointer flag) { *static_cast<bool *>(flag) = true; }, &done);
  while (!done)
    g_main_context_iteration(nullptr, TRUE);
  signals.pass_on_to(nullptr);
  if (group)
    kill(-group, SIGTERM);
  return exit_status(command.get());
}

// Whether a bus daemon answers at `address`.
bool bus_answers(const std::string &address) {
  OwnedConnection probe{connect_to_address(address.c_str(), nullptr)};
  return probe != nullptr;
}

}  // namespace

void hold_passed_on_signals() {
  sigset_t signals = passed_on_signals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

void release_passed_on_signals() {
  sigset_t signals = passed_on_signals();
  pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
}

int serve_privately(const std::vector<std::string> &command, ServiceOptions options) {
  CommandSignals signals;  // first: the directory that the bus makes is then always removed
  BusDaemon bus;
  ErrorSlot error;
  if (!bus.start(kBusConfig, error.out())) {
    print_error("cannot start a private bus: %s", error.get()->message);
    return kExitCannotServe;
  }
  // The exit fault takes the service off the bus; the bus and the command stay.
  options.exit_fault_leaves_bus = true;
  bool lost = false;  // and said so
  Service service(std::move(options), [&lost] { lost = true; });
  if (!service.start(bus.address(), error.out())) {
    print_error("%s", error.get()->message);
    return kExitCannotServe;
  }
  int status = run_user_command(command, bus.address(), signals);
  // The bus may have dropped the service just before the command ended,
  // its closed signal not yet dispatched.
  service.settle();
  if (lost)
    return kExitCannotServe;
  // The command may have ended because the bus went away under it, after
  // the exit fault took the service off it: the daemon is asked afresh.
  if (!bus_answers(bus.address())) {
    print_error("lost the bus");
    return kExitCannotServe;
  }
  return status;
}

}  // namespace vi::sim
