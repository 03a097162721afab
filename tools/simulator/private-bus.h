// A bus daemon of the simulator's own, for --private: its socket and
// configuration live in a fresh temporary directory that goes with it.
#ifndef VIRTUALINPUT_SIMULATOR_PRIVATE_BUS_H
#define VIRTUALINPUT_SIMULATOR_PRIVATE_BUS_H

#include <gio/gio.h>

#include <string>

namespace vi::sim {

class PrivateBus {
 public:
  PrivateBus() = default;
  PrivateBus(const PrivateBus &) = delete;
  PrivateBus &operator=(const PrivateBus &) = delete;
  ~PrivateBus();  // stops the daemon and removes the directory

  // Starts dbus-daemon and returns once it listens.
  bool start(GError **error);
  const std::string &address() const { return address_; }

 private:
  std::string directory_;
  std::string config_path_;
  std::string socket_path_;
  std::string address_;
  GSubprocess *daemon_ = nullptr;
};

// Runs `argv` with DBUS_SYSTEM_BUS_ADDRESS set to `address`, iterating the
// default main context until it ends; SIGTERM and SIGINT are passed on to it.
// Returns its exit status, 128 + the signal that ended it, or 127 when it
// could not be started.
int run_command(char **argv, const std::string &address);

}  // namespace vi::sim

#endif
