// The bus that a test program runs against: a private bus daemon, started
// once for the program, and on it the simulator with its control interface,
// driven through a connection of the tests' own. The library reaches the bus
// through DBUS_SYSTEM_BUS_ADDRESS.
#ifndef VIRTUALINPUT_TESTS_TEST_BUS_H
#define VIRTUALINPUT_TESTS_TEST_BUS_H

#include <gio/gio.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bus-daemon.h"
#include "child-process.h"
#include "glib-owners.h"

namespace vi::test {

// The bus daemon and, on it, the simulator with --control; one for the
// whole program.
class TestBus {
 public:
  static TestBus &instance();
  ~TestBus();

  // The bus's configuration when VI_TEST_BUS_CONFIG names none: a program
  // whose tests need other limits sets its own before the bus starts.
  void use_config(std::string path) { config_ = std::move(path); }
  void start_bus();
  void stop_bus();
  // Stops only the daemon, under a running simulator; returns the simulator's
  // exit status once it has noticed.
  int kill_bus_under_simulator();
  bool bus_running() const { return daemon_.running(); }
  const std::string &address() const { return daemon_.address(); }

  // Starts the simulator with `extra` arguments and waits for its bus name.
  void start_simulator(const std::vector<std::string> &extra = {});
  // Stops it with SIGTERM; returns its exit status.
  int stop_simulator();
  Child *simulator() { return simulator_.get(); }
  // Hands over a simulator that is expected to end by itself.
  std::unique_ptr<Child> release_simulator() { return std::move(simulator_); }

  // A connection of the tests' own, never the library's shared one.
  GDBusConnection *inspector() const { return inspector_.get(); }
  // Calls the simulator's control interface; fails the test on an error.
  OwnedVariant control(const char *method, GVariant *parameters);
  // The requests that reached the service since the last call, from its
  // record. The record keeps only the latest: `dropped` receives how many
  // older ones it let go; without it, any drop fails the test.
  struct Request {
    std::string path, method;
    guint32 duration;
    std::string kind;     // "answer", "error", "body" or "no-reply"
    OwnedVariant answer;  // its type as the record gives it
    guint32 delay_ms;
    // The answer in GVariant's text, its type told: "true", "uint32 8", "'NAME'".
    std::string answer_text() const;
  };
  std::vector<Request> take_requests(guint32 *dropped = nullptr);
  // Whether the simulator holds `port` active now.
  bool is_active(guint32 port);
  // Waits until the simulator holds `port` inactive; false on time-out.
  bool wait_until_inactive(guint32 port, int timeout_ms = kWaitMs);

 private:
  TestBus();
  bool wait_for_name(bool present, int timeout_ms);
  // Iterates the fixture's context for at most `ms`.
  void pause(int ms);

  OwnedMainContext context_;
  std::string config_ = VI_TEST_BUS_CONFIG;
  BusDaemon daemon_;
  std::unique_ptr<Child> simulator_;
  OwnedConnection inspector_;
};

// Waits until the process's shared system-bus connection is gone, so that
// the next call opens one anew, to the bus that DBUS_SYSTEM_BUS_ADDRESS
// names then. A call just before may leave it to GDBus's worker thread for a
// moment; the test fails if something still holds it after kWaitMs.
void wait_until_the_shared_bus_is_gone();

}  // namespace vi::test

#endif
