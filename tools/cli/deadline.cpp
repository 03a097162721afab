#include "deadline.h"

#include <gio/gio.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "exit-status.h"

namespace vi::cli {

namespace {

// What the signal handler writes, and the statuses it exits with, made when
// the deadline is set: the handler may do no more than write and exit. One
// deadline at a time.
OwnedString output;
OwnedString message;
int status_written = kExitUnavailable;
int status_unwritten = kExitOutput;

bool write_all(int fd, const char *text) {
  size_t length = std::strlen(text);
  while (length > 0) {
    ssize_t written = write(fd, text, length);
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return false;
    text += written;
    length -= static_cast<size_t>(written);
  }
  return true;
}

void give_up(int) {
  int status = write_all(STDOUT_FILENO, output.get()) ? status_written : status_unwritten;
  write_all(STDERR_FILENO, message.get());  // if it fails, nothing is left to tell it to
  _exit(status);
}

void set_timer(guint32 timeout_ms) {
  itimerval timer = {};
  timer.it_value.tv_sec = timeout_ms / 1000;
  timer.it_value.tv_usec = (timeout_ms % 1000) * 1000;
  setitimer(ITIMER_REAL, &timer, nullptr);
}

}  // namespace

Deadline::Deadline(const CommandLine &command_line, const Place &place,
                   int batch_status) noexcept {
  if (command_line.timeout_ms == 0)
    return;
  OwnedError timed_out{g_error_new(G_IO_ERROR, G_IO_ERROR_TIMED_OUT,
                                   "no answer from the bus or the service within %s s (--timeout)",
                                   format_seconds(command_line.timeout_ms).get())};
  Outcome outcome{kExitUnavailable};
  outcome.error = timed_out.get();
  output = output_text(command_line, place, outcome);
  // ASCII, so right in every locale, unconverted.
  message = error_text(place, timed_out.get());
  status_written = MAX(batch_status, kExitUnavailable);
  status_unwritten = MAX(batch_status, kExitOutput);
  struct sigaction action = {};
  action.sa_handler = give_up;
  sigemptyset(&action.sa_mask);
  sigaction(SIGALRM, &action, nullptr);
  set_timer(command_line.timeout_ms);
  armed_ = true;
}

Deadline::~Deadline() {
  if (!armed_)
    return;
  set_timer(0);
  output.reset();
  message.reset();
}

}  // namespace vi::cli
