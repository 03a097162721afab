#include "deadline.h"

#include <gio/gio.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

#include "exit-status.h"

namespace vi::cli {

namespace {

// What the signal handler writes, and the statuses it exits with, made when
// the deadline is set: the handler may do no more than write and exit. One
// deadline at a time.
OwnedString output;
OwnedString message;
OwnedString unwritten;  // "PROGRAM: WHERE cannot write to standard output"
int status_written = kExitUnavailable;
int status_unwritten = kExitOutput;

// Why the output could not be written, in the locale's character set, for
// the errors that a write gives (write(2)); made once, before the first
// deadline is set.
constexpr int kWriteErrors[] = {EPIPE,  ENOSPC, EBADF,  EIO,        EDQUOT,  EFBIG,
                                EAGAIN, EINVAL, EPERM,  ECONNRESET, ENOBUFS, ENXIO,
                                EACCES, EROFS,  EFAULT, ENOTCONN,   EDESTADDRREQ};
OwnedString reasons[G_N_ELEMENTS(kWriteErrors)];

OwnedString in_locale(const char *utf8) {
  OwnedString converted{g_locale_from_utf8(utf8, -1, nullptr, nullptr, nullptr)};
  return converted ? std::move(converted) : OwnedString{g_strdup(utf8)};
}

void make_reasons() {
  for (size_t i = 0; i < G_N_ELEMENTS(kWriteErrors); ++i)
    if (!reasons[i])
      reasons[i] = in_locale(g_strerror(kWriteErrors[i]));
}

const char *reason_for(int error) {
  for (size_t i = 0; i < G_N_ELEMENTS(kWriteErrors); ++i)
    if (kWriteErrors[i] == error)
      return reasons[i].get();
  return nullptr;
}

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

// Writes "NUMBER" for an error without a reason of its own.
void write_number(int fd, int number) {
  char digits[16];
  char *start = digits + sizeof digits;
  do {
    *--start = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number > 0 && start > digits);
  while (write(fd, start, digits + sizeof digits - start) < 0 && errno == EINTR) {
  }
}

void give_up(int) {
  errno = 0;
  bool written = write_all(STDOUT_FILENO, output.get());
  int error = errno;
  // If a write to standard error fails, nothing is left to tell it to.
  write_all(STDERR_FILENO, message.get());
  if (!written) {
    write_all(STDERR_FILENO, unwritten.get());
    if (const char *reason = reason_for(error)) {
      write_all(STDERR_FILENO, ": ");
      write_all(STDERR_FILENO, reason);
    } else if (error > 0) {
      write_all(STDERR_FILENO, ": error ");
      write_number(STDERR_FILENO, error);
    }
    write_all(STDERR_FILENO, "\n");
  }
  _exit(written ? status_written : status_unwritten);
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
  // What flush_output() would say.
  unwritten.reset(g_strdup_printf("%s: %scannot write to standard output", g_get_prgname(),
                                  place.where));
  make_reasons();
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
  unwritten.reset();
}

}  // namespace vi::cli
