// The tool's command line: a command, its PORT and its options, read the way
// GNU tools read theirs.
#ifndef VIRTUALINPUT_CLI_COMMAND_LINE_H
#define VIRTUALINPUT_CLI_COMMAND_LINE_H

#include <glib.h>

namespace vi::cli {

enum class Command { kNone, kPorts, kActivate, kDeactivate };

// How long a call may take unless --timeout says otherwise: longer than the
// bus's own 25 s reply time-out, so that an unanswered call ends with the
// bus's message, yet bounded where the bus sets no limit.
inline constexpr guint32 kDefaultTimeoutMs = 30000;

struct Invocation {
  Command command = Command::kNone;
  bool help = false;  // of `command`, or of the tool if there is none
  bool version = false;
  gint32 port = 0;
  bool timed = false;  // activate for `duration_ms`
  guint32 duration_ms = 0;
  guint32 timeout_ms = kDefaultTimeoutMs;  // 0: no limit, for each call
  const char *batch = nullptr;  // the commands' file, "-" for standard input
  bool keep_going = false;      // on after a failed call in a batch
};

// Reads the arguments after the program's name. Options may stand anywhere
// before "--": "-d500", "-d 500", "--duration=500" and "--duration 500" are
// one option and its value, options without a value may be grouped ("-hd5"),
// and an argument that is a minus sign followed by digits is a number, not an
// option. No option may be given twice, and long options are not shortened.
// On anything else sets `error` to one line saying what is wrong (the
// usage error) and returns false; `invocation` is then incomplete.
bool parse_command_line(int argc, char **argv, Invocation *invocation, GError **error);

// Reads one line of a batch, split into words: a command with its PORT and
// options as on the command line, but none of the options that concern the
// whole run (--help, --version, --timeout, --batch, --keep-going).
bool parse_batch_line(int argc, char **argv, Invocation *invocation, GError **error);

}  // namespace vi::cli

#endif
