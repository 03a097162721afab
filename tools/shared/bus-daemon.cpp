#include "bus-daemon.h"

#include <glib/gstdio.h>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace vi {

namespace {

constexpr char kConfigFile[] = "bus.conf";
constexpr char kSocketFile[] = "system_bus_socket";

// A daemon that SIGTERM does not end within this is stuck: it is killed.
constexpr int kStopTimeoutMs = 30000;

// Passes the daemon's messages on, except its complaint, when started by
// root in a container, that it may not raise its descriptor limit. Runs in
// a thread of its own, so that no main context needs to be iterated for it.
void forward_messages(OwnedDataStream lines) {
  for (;;) {
    OwnedString line{g_data_input_stream_read_line(lines.get(), nullptr, nullptr, nullptr)};
    if (!line)
      return;
    if (!std::strstr(line.get(), "Failed to set fd limit"))
      std::fprintf(stderr, "%s\n", line.get());
  }
}

}  // namespace

BusDaemon::~BusDaemon() {
  if (daemon_)
    stop();
  remove_directory();
}

bool BusDaemon::start(const char *config, GError **error) {
  OwnedString directory{g_dir_make_tmp("virtual-input-XXXXXX", error)};
  if (!directory)
    return false;
  directory_ = directory.get();
  OwnedString config_path{g_build_filename(directory.get(), kConfigFile, nullptr)};
  if (!g_file_set_contents(config_path.get(), config, -1, error))
    return false;
  OwnedString socket_path{g_build_filename(directory.get(), kSocketFile, nullptr)};

  std::string config_arg = std::string("--config-file=") + config_path.get();
  std::string address_arg = std::string("--address=unix:path=") + socket_path.get();
  // Should whoever started it die, the daemon goes too. It is ours alone: a
  // preload or a faked clock meant for whoever started us is not passed on.
  OwnedLauncher launcher = child_launcher(
      static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE),
      ChildOptions{SIGTERM, true});
  daemon_.reset(g_subprocess_launcher_spawn(launcher.get(), error, "dbus-daemon", "--nofork",
                                            "--nopidfile", "--print-address=1",
                                            config_arg.c_str(), address_arg.c_str(), nullptr));
  if (!daemon_)
    return false;
  messages_ = std::thread(forward_messages, OwnedDataStream{g_data_input_stream_new(
                                                g_subprocess_get_stderr_pipe(daemon_.get()))});

  // The daemon prints its address once it listens.
  OwnedDataStream lines{g_data_input_stream_new(g_subprocess_get_stdout_pipe(daemon_.get()))};
  OwnedString line{g_data_input_stream_read_line(lines.get(), nullptr, nullptr, error)};
  if (!line) {
    if (error && !*error)
      g_set_error(error, G_IO_ERROR, G_IO_ERROR_FAILED, "dbus-daemon did not start");
    stop();
    return false;
  }
  address_ = line.get();
  return true;
}

int BusDaemon::stop() {
  if (!daemon_)
    return -1;
  g_subprocess_send_signal(daemon_.get(), SIGTERM);
  if (!wait_for_exit(daemon_.get(), kStopTimeoutMs)) {
    g_subprocess_force_exit(daemon_.get());
    g_subprocess_wait(daemon_.get(), nullptr, nullptr);
  }
  int status = exit_status(daemon_.get());
  daemon_.reset();
  if (messages_.joinable())
    messages_.join();
  address_.clear();
  remove_directory();
  return status;
}

void BusDaemon::remove_directory() {
  if (directory_.empty())
    return;
  for (const char *file : {kConfigFile, kSocketFile}) {
    OwnedString path{g_build_filename(directory_.c_str(), file, nullptr)};
    g_unlink(path.get());
  }
  g_rmdir(directory_.c_str());
  directory_.clear();
}

}  // namespace vi
