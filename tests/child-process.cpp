#include "child-process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>

#include "subprocess.h"

namespace vi::test {

namespace {

std::string message_of(const ErrorSlot &error) {
  return error ? error.get()->message : "no error";
}

// A test's child: it dies with the test program, and a faked clock or a
// preload meant for the test program is not passed on.
constexpr ChildOptions kTestChild{SIGKILL, true, true};

// The pointers borrow from argv, which must outlive the result and stay unchanged; the closing
// null is what the spawn call stops at.
std::vector<const char *> c_argv(const std::vector<std::string> &argv) {
  std::vector<const char *> args;
  for (const std::string &arg : argv)
    args.push_back(arg.c_str());
  args.push_back(nullptr);
  return args;
}

bool is_stopped(pid_t pid) {
  char state = process_state(pid);
  return state == 'T' || state == 't';
}

}  // namespace

char process_state(pid_t pid) {
  std::string stat = "/proc/" + std::to_string(pid) + "/stat";
  gchar *text = nullptr;
  if (!g_file_get_contents(stat.c_str(), &text, nullptr, nullptr))
    return 0;
  OwnedString owned{text};
  // The state follows the name, in parentheses, which may hold anything.
  const char *name_end = std::strrchr(text, ')');
  return name_end && name_end[1] == ' ' ? name_end[2] : 0;
}

// Empty words are skipped, so an emulator setting of "a;;b" with path "p" gives a, b, p.
std::vector<std::string> program_argv(const std::string &path) {
  OwnedStrv emulator{g_strsplit(VI_TEST_EMULATOR, ";", -1)};
  std::vector<std::string> argv;
  for (char **word = emulator.get(); *word; ++word) {
    if (**word)
      argv.push_back(*word);
  }
  argv.push_back(path);
  return argv;
}

// A program that cannot be started gives status -1 and empty outputs, besides a test failure.
// Standard input is piped only when input is given.
RunResult run_program(const std::vector<std::string> &argv, const char *input, int timeout_ms) {
  OwnedLauncher launcher = child_launcher(
      static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE |
                                    (input ? G_SUBPROCESS_FLAGS_STDIN_PIPE : 0)),
      kTestChild);
  ErrorSlot error;
  OwnedSubprocess process{
      g_subprocess_launcher_spawnv(launcher.get(), c_argv(argv).data(), error.out())};
  if (!process) {
    ADD_FAILURE() << "cannot run " << argv[0] << ": " << message_of(error);
    return {-1, "", ""};
  }

  struct Communication {
    bool finished = false;
    OwnedString out, err;
  } talk;
  // The asynchronous call reports to the context that is thread-default when it starts, so the
  // push has to come first. A private context also keeps the caller's sources from running here.
  OwnedMainContext context{g_main_context_new()};
  PushedContext pushed(context.get());
  OwnedCancellable cancellable{g_cancellable_new()};
  g_subprocess_communicate_utf8_async(
      process.get(), input, cancellable.get(),
      [](GObject *source, GAsyncResult *result, gpointer data) {
        auto *done = static_cast<Communication *>(data);
        char *out = nullptr, *err = nullptr;
        g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), result, &out, &err, nullptr);
        done->out.reset(out);
        done->err.reset(err);
        done->finished = true;
      },
      &talk);
  if (!iterate_until(context.get(), [&] { return talk.finished; }, timeout_ms)) {
    ADD_FAILURE() << argv[0] << " still ran after " << timeout_ms << " ms: killed";
    g_subprocess_force_exit(process.get());
    // A process that it started may hold its pipes open: stop reading them.
    g_cancellable_cancel(cancellable.get());
    // The callback writes to talk on this stack frame, so the function may not return before it
    // has run, even after cancelling.
    while (!talk.finished)
      g_main_context_iteration(context.get(), TRUE);
  }
  g_subprocess_wait(process.get(), nullptr, nullptr);
  return RunResult{exit_status(process.get()), talk.out ? talk.out.get() : "",
                   talk.err ? talk.err.get() : ""};
}

Child::Child(const std::vector<std::string> &argv) : name_(argv[0]) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe2 failed";
    return;
  }
  {
    OwnedLauncher launcher = child_launcher(G_SUBPROCESS_FLAGS_NONE, kTestChild);
    // The launcher now owns the write end. It must be closed on our side, or the reader would
    // never see end of file.
    g_subprocess_launcher_take_stdout_fd(launcher.get(), pipe_fds[1]);
    ErrorSlot error;
    process_.reset(g_subprocess_launcher_spawnv(launcher.get(), c_argv(argv).data(), error.out()));
    if (!process_) {
      ADD_FAILURE() << "cannot start " << argv[0] << ": " << message_of(error);
      close(pipe_fds[0]);
      return;
    }
  }  // the launcher closes our copy of the write end
  reader_ = std::thread(&Child::read_output, this, pipe_fds[0]);
}

Child::~Child() {
  if (process_) {
    g_subprocess_force_exit(process_.get());
    g_subprocess_wait(process_.get(), nullptr, nullptr);
  }
  // Set before the join: it lets the reader stop at an empty pipe even if another process still
  // holds the write end.
  ended_ = true;
  if (reader_.joinable())
    reader_.join();
}

void Child::read_output(int fd) {
  std::string pending;
  char buffer[4096];
  for (;;) {
    // Once the child has ended, what it left in the pipe is read, and then
    // no more: a process that it started may hold the pipe open for long.
    // The pipe is looked at again after the end is seen, since what the
    // child wrote may have come after the poll that found nothing.
    pollfd readable{fd, POLLIN, 0};
    if (poll(&readable, 1, 100) == 0) {
      if (!ended_)
        continue;
      if (poll(&readable, 1, 0) == 0)
        break;
    }
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    // A read may end in the middle of a line: "ab\ncd" stores "ab" and keeps "cd" until its
    // newline arrives.
    pending.append(buffer, n);
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t newline; (newline = pending.find('\n')) != std::string::npos;) {
      lines_.push_back(pending.substr(0, newline));
      pending.erase(0, newline + 1);
    }
    changed_.notify_all();
  }
  close(fd);
  std::lock_guard<std::mutex> lock(mutex_);
  output_ended_ = true;
  changed_.notify_all();
}

// Passing this count as the start of a later wait_for_line makes it ignore lines that came before.
size_t Child::mark() {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_.size();
}

bool Child::wait_for_line(const std::string &text, size_t from, int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  size_t checked = from;
  bool found = false;
  // The position in checked survives wake-ups, so no line is searched twice. Lines are searched
  // before the end of output is considered, so a match in the last one still counts.
  changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    for (; checked < lines_.size(); ++checked)
      if (lines_[checked].find(text) != std::string::npos)
        return found = true;
    return output_ended_;
  });
  return found;
}

std::string Child::output() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string all;
  for (const std::string &line : lines_)
    all += line + "\n";
  return all;
}

int Child::stop(int signal) {
  if (!process_)
    return -1;
  g_subprocess_send_signal(process_.get(), signal);
  return wait();
}

int Child::wait(int timeout_ms) {
  if (!process_)
    return -1;
  if (!wait_for_exit(process_.get(), timeout_ms)) {
    ADD_FAILURE() << name_ << " still ran after " << timeout_ms << " ms: killed";
    g_subprocess_force_exit(process_.get());
    g_subprocess_wait(process_.get(), nullptr, nullptr);
  }
  int status = exit_status(process_.get());
  // The status is read before the process is dropped; after this, stop and wait return -1. Joining
  // the reader means that output() no longer changes once this returns.
  process_.reset();
  ended_ = true;
  if (reader_.joinable())
    reader_.join();
  return status;
}

bool Child::suspend() { return signal_and_wait_for_state(SIGSTOP, true); }

bool Child::resume() { return signal_and_wait_for_state(SIGCONT, false); }

bool Child::signal_and_wait_for_state(int signal, bool stopped) {
  const char *identifier = process_ ? g_subprocess_get_identifier(process_.get()) : nullptr;
  if (!identifier) {
    ADD_FAILURE() << name_ << " does not run";
    return false;
  }
  auto pid = static_cast<pid_t>(g_ascii_strtoll(identifier, nullptr, 10));
  // Sent here and now, not with g_subprocess_send_signal: GSubprocess sends
  // from GLib's worker thread, some time after that returns, and on a loaded
  // machine a request made in between was answered by a child that was to
  // be stopped. The child runs, so its pid is still its own.
  if (kill(pid, signal) != 0) {
    ADD_FAILURE() << "cannot send " << g_strsignal(signal) << " to " << name_ << ": "
                  << g_strerror(errno);
    return false;
  }
  // It takes the signal when next it runs. A spin, not a sleep: under
  // faketime a sleep is the preload's, in which valgrind finds uninitialised
  // reads; and the real clock, since the faked one would shorten the bound.
  double deadline = real_monotonic_seconds() + kWaitMs / 1000.0;
  while (is_stopped(pid) != stopped) {
    if (real_monotonic_seconds() > deadline) {
      ADD_FAILURE() << name_ << (stopped ? " did not stop" : " did not go on") << " within "
                    << kWaitMs << " ms of " << g_strsignal(signal);
      return false;
    }
    sched_yield();
  }
  return true;
}

double real_monotonic_seconds() {
  timespec now{};
  syscall(SYS_clock_gettime, CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace vi::test
