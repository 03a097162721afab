// A private bus daemon and the simulator on it, started for the test program
// and reached by the library through DBUS_SYSTEM_BUS_ADDRESS.
#ifndef VIRTUALINPUT_TESTS_TEST_BUS_H
#define VIRTUALINPUT_TESTS_TEST_BUS_H

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "glib-owners.h"

namespace vi::test {

// A child process whose standard output is collected line by line.
class Child {
 public:
  Child(const std::vector<std::string> &argv, GMainContext *context);
  Child(const Child &) = delete;
  Child &operator=(const Child &) = delete;
  ~Child();  // kills the child if it still runs

  bool running() const { return process_ != nullptr; }
  GSubprocess *process() const { return process_; }
  // Waits until a line containing `text` has been printed; false on time-out.
  bool wait_for_line(const std::string &text, int timeout_ms = 30000);
  // The next line printed, or "" on time-out or end of output.
  std::string read_line(int timeout_ms = 30000);
  // Sends `signal` and returns the exit status, or 128 + the signal that ended it.
  int stop(int signal);
  // Waits for the child to end by itself.
  int wait();

 private:
  void read_output(int fd);

  GSubprocess *process_ = nullptr;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  size_t next_line_ = 0;
  bool output_ended_ = false;
};

// The bus daemon and the simulator; the simulator runs with --control.
class TestBus {
 public:
  static TestBus &instance();
  ~TestBus();

  void start_bus();
  void stop_bus();
  // Stops only the daemon, under a running simulator; returns the simulator's
  // exit status once it has noticed.
  int kill_bus_under_simulator();
  bool bus_running() const { return daemon_ != nullptr; }
  const std::string &address() const { return address_; }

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

  GMainContext *context() const { return context_; }

  // The argv to run a program of the build, through the emulator if any.
  static std::vector<std::string> program(const std::string &path);

 private:
  TestBus();
  bool wait_for_name(bool present, int timeout_ms);

  GMainContext *context_;
  std::string directory_;
  std::string address_;
  std::unique_ptr<Child> daemon_;
  std::unique_ptr<Child> simulator_;
  OwnedConnection inspector_;
};

// Counts GLib warnings and criticals from anywhere in the process.
unsigned glib_warnings();
void install_glib_warning_counter();

// Base fixture: the simulator freshly reset, and no GLib warning during the test.
class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  TestBus &bus() { return TestBus::instance(); }
  void set_fault(const char *target, const char *fault);
  void set_max_ports(guint32 ports);

 private:
  unsigned warnings_before_ = 0;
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
