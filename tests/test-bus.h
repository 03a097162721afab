// The test programs' fixture: a private bus daemon for the program, the
// simulator on it for each suite, and a reset of the simulator for each
// test. The library reaches the bus through DBUS_SYSTEM_BUS_ADDRESS.
#ifndef VIRTUALINPUT_TESTS_TEST_BUS_H
#define VIRTUALINPUT_TESTS_TEST_BUS_H

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bus-daemon.h"
#include "glib-owners.h"

namespace vi::test {

// Long enough for a program under valgrind or an emulator on a loaded
// machine; only a broken program waits this long.
constexpr int kWaitMs = 30000;

// A child process whose standard output is collected line by line.
class Child {
 public:
  explicit Child(const std::vector<std::string> &argv);
  Child(const Child &) = delete;
  Child &operator=(const Child &) = delete;
  ~Child();  // kills the child if it still runs

  bool running() const { return process_ != nullptr; }
  GSubprocess *process() const { return process_.get(); }

  // A read position on the output: a wait from it sees only the lines
  // printed after this call. Take it before the action that is waited for.
  size_t mark();
  // Waits until a line containing `text` is printed at or after `from`;
  // false on time-out or end of output.
  bool wait_for_line(const std::string &text, size_t from, int timeout_ms = kWaitMs);
  // Everything printed so far.
  std::string output();
  // Sends `signal` and returns the exit status, or 128 + the signal that ended it.
  int stop(int signal);
  // Waits for the child to end by itself.
  int wait();

 private:
  void read_output(int fd);

  OwnedSubprocess process_;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  bool output_ended_ = false;
  std::atomic<bool> ended_{false};  // the child itself
};

// The bus daemon and, on it, the simulator with --control; one for the
// whole program.
class TestBus {
 public:
  static TestBus &instance();
  ~TestBus();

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
  // The requests that reached the service since the last call.
  struct Request {
    std::string path, method;
    guint32 duration;
    std::string answer;
  };
  std::vector<Request> take_requests();
  // Whether the simulator holds `port` active now.
  bool is_active(guint32 port);
  // Waits until the simulator holds `port` inactive; false on time-out.
  bool wait_until_inactive(guint32 port, int timeout_ms = kWaitMs);

  // The argv to run a program of the build, through the emulator if any.
  static std::vector<std::string> program(const std::string &path);

 private:
  TestBus();
  bool wait_for_name(bool present, int timeout_ms);
  // Iterates the fixture's context for at most `ms`.
  void pause(int ms);

  OwnedMainContext context_;
  BusDaemon daemon_;
  std::unique_ptr<Child> simulator_;
  OwnedConnection inspector_;
};

// Counts GLib warnings and criticals from anywhere in the process.
unsigned glib_warnings();
void install_glib_warning_counter();

// Base fixture for tests that need only the bus: no GLib warning during the test.
class BusTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  TestBus &bus() { return TestBus::instance(); }
  // Expected warnings are those printed before this call.
  void accept_warnings_so_far();

 private:
  unsigned warnings_before_ = 0;
};

// Base fixture for tests of the service: a simulator started for the suite
// (and again for a test whose predecessor stopped it), reset for each test.
class ServiceTest : public BusTest {
 public:
  static void SetUpTestSuite();
  static void TearDownTestSuite();

 protected:
  void SetUp() override;

  void set_fault(const char *target, const char *fault);
  void set_max_ports(guint32 ports);
};

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char *name, const char *value);
  ~ScopedEnv();

 private:
  std::string name_;
  std::string old_;
  bool had_old_;
};

}  // namespace vi::test

#endif
