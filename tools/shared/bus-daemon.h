// A dbus-daemon of our own: the simulator's --private runs one, and so does
// every test program. Its configuration and socket live in a fresh temporary
// directory that goes with it.
#ifndef VIRTUALINPUT_BUS_DAEMON_H
#define VIRTUALINPUT_BUS_DAEMON_H

#include <gio/gio.h>

#include <string>
#include <thread>

#include "glib-owners.h"
#include "subprocess.h"

namespace vi {

class BusDaemon {
 public:
  BusDaemon() = default;
  BusDaemon(const BusDaemon &) = delete;
  BusDaemon &operator=(const BusDaemon &) = delete;
  ~BusDaemon();  // stops the daemon, if it runs, and removes the directory

  // Starts dbus-daemon with `config` (the text of a bus configuration) and
  // returns once it listens. The daemon ends with the thread that starts it.
  bool start(const char *config, GError **error);
  bool running() const { return daemon_ != nullptr; }
  const std::string &address() const { return address_; }
  GSubprocess *process() const { return daemon_.get(); }

  // Stops the daemon with SIGTERM (or SIGKILL, if it has not ended within
  // 30 s); returns its exit status, or 128 + the signal that ended it.
  int stop();

 private:
  void remove_directory();

  std::string directory_;
  std::string address_;
  OwnedSubprocess daemon_;
  std::thread messages_;  // passes the daemon's messages on
};

}  // namespace vi

#endif
