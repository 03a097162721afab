// The tests' child processes: programs of the build run to their end, and
// children that run beside a test while it reads their output. Every wait
// for one has a deadline; a child that outlives it is killed and the test
// fails, naming what it waited for.
#ifndef VIRTUALINPUT_TESTS_CHILD_PROCESS_H
#define VIRTUALINPUT_TESTS_CHILD_PROCESS_H

#include <gio/gio.h>
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "glib-owners.h"

namespace vi::test {

// Long enough for a program under valgrind or an emulator on a loaded
// machine; only a broken program waits this long.
constexpr int kWaitMs = 30000;

// Seconds on the monotonic clock as the kernel keeps it: faketime changes
// the C library's clock_gettime, not the system call.
double real_monotonic_seconds();

// The state of process `pid` as /proc/PID/stat gives it ('R', 'S', 'T',
// 'Z' ...), or 0 once it is gone.
char process_state(pid_t pid);

// The argv to run a program of the build, through the emulator if any.
std::vector<std::string> program_argv(const std::string &path);

struct RunResult {
  int status;  // the exit status, or 128 + the signal that ended it
  std::string out, err;
};

// Runs `argv` to its end and collects what it printed. `input`, when given,
// is its standard input; otherwise it reads /dev/null. A program still
// running after `timeout_ms` is killed, and the test fails.
RunResult run_program(const std::vector<std::string> &argv, const char *input = nullptr,
                      int timeout_ms = kWaitMs);

// A child process whose standard output is collected line by line. It ends
// with the test program, and a signal that the test sends it acts as by
// default, whoever started the tests.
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
  // Waits for the child to end by itself. After `timeout_ms` it is killed
  // and the test fails.
  int wait(int timeout_ms = kWaitMs);
  // Stops the child (SIGSTOP) or lets it go on (SIGCONT), and returns once
  // it has: false, and the test fails, if it has not within kWaitMs.
  bool suspend();
  bool resume();

 private:
  void read_output(int fd);
  bool signal_and_wait_for_state(int signal, bool stopped);

  std::string name_;  // the program, for messages
  OwnedSubprocess process_;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  bool output_ended_ = false;
  std::atomic<bool> ended_{false};  // the child itself
};

}  // namespace vi::test

#endif
