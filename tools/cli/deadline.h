// A bound on how long the tool waits for a call.
#ifndef VIRTUALINPUT_CLI_DEADLINE_H
#define VIRTUALINPUT_CLI_DEADLINE_H

#include <glib.h>

#include "command-line.h"
#include "report.h"

namespace vi::cli {

// While it lives, ends the process once `command_line.timeout_ms` have
// passed (never for 0), as if the command had failed then with
// G_IO_ERROR_TIMED_OUT: its outcome reported as report() would (so that
// --json still gives the command its line), and the status that a batch
// would then end with: the highest of `batch_status` (that of the commands
// before this one) and kExitUnavailable, or kExitOutput if that line cannot
// be written. GLib's connection set-up has no time-out of its own: against
// a bus daemon that is stopped, or a socket that accepts and never answers,
// a call would wait without end. Standard output is left as it is: flush it
// first.
class Deadline {
 public:
  Deadline(const CommandLine &command_line, const Place &place, int batch_status) noexcept;
  Deadline(const Deadline &) = delete;
  Deadline &operator=(const Deadline &) = delete;
  ~Deadline();

 private:
  bool armed_ = false;
};

}  // namespace vi::cli

#endif
