#include "deadline.h"

#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "exit-status.h"

namespace vi::cli {

namespace {

// Written by the signal handler, which may do no more than write and exit;
// made when the deadline is set. ASCII, so right in every locale.
char message[160];
size_t message_length;

void give_up(int) {
  ssize_t written = write(STDERR_FILENO, message, message_length);
  (void)written;  // nothing is left to tell it to
  _exit(kExitFailed);
}

void set_timer(guint32 timeout_ms) {
  itimerval timer = {};
  timer.it_value.tv_sec = timeout_ms / 1000;
  timer.it_value.tv_usec = (timeout_ms % 1000) * 1000;
  setitimer(ITIMER_REAL, &timer, nullptr);
}

}  // namespace

Deadline::Deadline(guint32 timeout_ms, const char *where) noexcept {
  if (timeout_ms == 0)
    return;
  char seconds[24];
  g_snprintf(seconds, sizeof seconds, "%u.%03u", timeout_ms / 1000, timeout_ms % 1000);
  // 2.500 -> 2.5, 30.000 -> 30
  char *last = seconds + std::strlen(seconds) - 1;
  while (*last == '0')
    *last-- = '\0';
  if (*last == '.')
    *last = '\0';
  message_length = static_cast<size_t>(
      g_snprintf(message, sizeof message,
                 "virtual-input: %sno answer from the bus or the service within %s s (--timeout)\n",
                 where, seconds));
  struct sigaction action = {};
  action.sa_handler = give_up;
  sigemptyset(&action.sa_mask);
  sigaction(SIGALRM, &action, nullptr);
  set_timer(timeout_ms);
  armed_ = true;
}

Deadline::~Deadline() {
  if (armed_)
    set_timer(0);
}

}  // namespace vi::cli
