// A bound on how long the tool waits for a call.
#ifndef VIRTUALINPUT_CLI_DEADLINE_H
#define VIRTUALINPUT_CLI_DEADLINE_H

#include <glib.h>

namespace vi::cli {

// While it lives, ends the process with kExitFailed and a message on
// standard error, after `where` ("" or "line 3: "), once `timeout_ms` have
// passed (never for 0). GLib's connection set-up has no time-out of its own:
// against a bus daemon that is stopped, or a socket that accepts and never
// answers, a call would wait without end. Standard output is left as it is:
// flush it first.
class Deadline {
 public:
  Deadline(guint32 timeout_ms, const char *where) noexcept;
  Deadline(const Deadline &) = delete;
  Deadline &operator=(const Deadline &) = delete;
  ~Deadline();

 private:
  bool armed_ = false;
};

}  // namespace vi::cli

#endif
