#include "private-bus.h"

#include <glib-unix.h>
#include <glib/gstdio.h>
#include <sys/prctl.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include "embedded-data.h"
#include "glib-owners.h"

namespace vi::sim {

namespace {

// Should the simulator die, the daemon goes with it.
void die_with_parent(gpointer) { prctl(PR_SET_PDEATHSIG, SIGTERM); }

// Passes the daemon's messages on, except its complaint, when started by
// root in a container, that it may not raise its descriptor limit.
void forward_messages(GDataInputStream *messages) {
  g_data_input_stream_read_line_async(
      messages, G_PRIORITY_DEFAULT, nullptr,
      [](GObject *source, GAsyncResult *result, gpointer) {
        auto *stream = G_DATA_INPUT_STREAM(source);
        OwnedString line{g_data_input_stream_read_line_finish(stream, result, nullptr, nullptr)};
        if (!line) {
          g_object_unref(stream);
          return;
        }
        if (!std::strstr(line.get(), "Failed to set fd limit"))
          std::fprintf(stderr, "%s\n", line.get());
        forward_messages(stream);
      },
      nullptr);
}

}  // namespace

PrivateBus::~PrivateBus() {
  if (daemon_) {
    g_subprocess_send_signal(daemon_, SIGTERM);
    g_subprocess_wait(daemon_, nullptr, nullptr);
    g_object_unref(daemon_);
  }
  if (!socket_path_.empty())
    g_unlink(socket_path_.c_str());
  if (!config_path_.empty())
    g_unlink(config_path_.c_str());
  if (!directory_.empty())
    g_rmdir(directory_.c_str());
}

bool PrivateBus::start(GError **error) {
  OwnedString directory{g_dir_make_tmp("virtual-input-XXXXXX", error)};
  if (!directory)
    return false;
  directory_ = directory.get();
  config_path_ = directory_ + "/bus.conf";
  if (!g_file_set_contents(config_path_.c_str(), kBusConfig, -1, error))
    return false;
  socket_path_ = directory_ + "/system_bus_socket";

  std::string config_arg = "--config-file=" + config_path_;
  std::string address_arg = "--address=unix:path=" + socket_path_;
  GSubprocessLauncher *launcher = g_subprocess_launcher_new(
      static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE));
  g_subprocess_launcher_set_child_setup(launcher, die_with_parent, nullptr, nullptr);
  daemon_ = g_subprocess_launcher_spawn(launcher, error, "dbus-daemon", "--nofork", "--nopidfile",
                                        "--print-address=1", config_arg.c_str(),
                                        address_arg.c_str(), nullptr);
  g_object_unref(launcher);
  if (!daemon_)
    return false;

  // The daemon prints its address once it listens.
  GDataInputStream *lines = g_data_input_stream_new(g_subprocess_get_stdout_pipe(daemon_));
  OwnedString line{g_data_input_stream_read_line(lines, nullptr, nullptr, error)};
  g_object_unref(lines);
  if (!line) {
    if (error && !*error)
      g_set_error(error, G_IO_ERROR, G_IO_ERROR_FAILED, "dbus-daemon did not start");
    return false;
  }
  address_ = line.get();
  forward_messages(g_data_input_stream_new(g_subprocess_get_stderr_pipe(daemon_)));
  return true;
}

int run_command(char **argv, const std::string &address) {
  GSubprocessLauncher *launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE);
  g_subprocess_launcher_setenv(launcher, "DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), TRUE);
  GError *error = nullptr;
  GSubprocess *command = g_subprocess_launcher_spawnv(launcher, argv, &error);
  g_object_unref(launcher);
  if (!command) {
    std::fprintf(stderr, "virtual-input-simulator: cannot run %s: %s\n", argv[0], error->message);
    g_error_free(error);
    return 127;
  }

  auto forward = [](gpointer data) -> gboolean {
    g_subprocess_send_signal(G_SUBPROCESS(data), SIGTERM);
    return G_SOURCE_CONTINUE;
  };
  guint on_term = g_unix_signal_add(SIGTERM, forward, command);
  guint on_int = g_unix_signal_add(SIGINT, forward, command);

  bool done = false;
  g_subprocess_wait_async(
      command, nullptr,
      [](GObject *, GAsyncResult *, gpointer flag) { *static_cast<bool *>(flag) = true; }, &done);
  while (!done)
    g_main_context_iteration(nullptr, TRUE);
  g_source_remove(on_term);
  g_source_remove(on_int);

  int status = g_subprocess_get_if_exited(command) ? g_subprocess_get_exit_status(command)
                                                   : 128 + g_subprocess_get_term_sig(command);
  g_object_unref(command);
  return status;
}

}  // namespace vi::sim
