// The tool's command line: a command, its PORT and its options, read by
// getopt_long as GNU tools read theirs. The readers here are pure: they
// print nothing, never exit, and leave only getopt's own state behind (each
// call starts it afresh), so that the tests and a fuzz target can call them
// in-process. They are not thread-safe: getopt's state is the process's.
#ifndef VIRTUALINPUT_CLI_COMMAND_LINE_H
#define VIRTUALINPUT_CLI_COMMAND_LINE_H

#include <glib.h>

#include "glib-owners.h"
#include "surface.h"

namespace vi::cli {

// What goes to standard output: the answers as text, one JSON object per
// command, or nothing (errors go to standard error in every case).
enum class Output { kText, kJson, kQuiet };

// How long a call may take unless --timeout says otherwise: longer than the
// bus's own 25 s reply time-out, so that an unanswered call ends with the
// bus's message, yet bounded where the bus sets no limit.
inline constexpr guint32 kDefaultTimeoutMs = 30000;

// What a command line, or a batch's line, asks of the tool.
struct CommandLine {
  Command command = Command::kNone;
  bool help = false;  // of `command`, or of the tool if there is none
  bool version = false;
  gint32 port = 0;     // never negative
  bool timed = false;  // activate for `duration_ms`
  guint32 duration_ms = 0;
  guint32 timeout_ms = kDefaultTimeoutMs;  // 0: no limit, for each command
  Output output = Output::kText;
  const char *batch = nullptr;  // the commands' file, "-" for standard input
  bool keep_going = false;      // on after a failed command in a batch
  // --complete: the words of a command line being typed, after "--", the
  // last being the one being completed (see completion.h); they point into
  // `argv`.
  bool complete = false;
  char *const *words = nullptr;
  int word_count = 0;
};

// Reads a whole command line, `argv[0]` being the program's name. On a
// usage error sets `error` to one line saying what is wrong and returns
// false; `command_line` is then incomplete. `command_line->batch` and
// `command_line->words` point into `argv`, which is not changed.
bool parse_command_line(int argc, char *const *argv, CommandLine *command_line, GError **error);

// Reads one line of a batch, split into words, `argv[0]` standing for the
// program's name: a command with its PORT and options as on the command
// line, but none of the options that concern the whole run (those that
// stand before the command, kBeforeCommand), which `command_line` brings
// from the command line.
bool parse_batch_line(int argc, char *const *argv, CommandLine *command_line, GError **error);

// Reads --timeout's SECONDS: a whole number, or one with up to three
// decimals ("2.5"), at most a day.
bool parse_seconds(const char *text, guint32 *milliseconds, GError **error);

// SECONDS as the tool's messages show them: "2.5", "30", "0.25".
OwnedString format_seconds(guint32 milliseconds);

// The command's name as it is written, "" for Command::kNone.
const char *command_name(Command command);

// The row of the command written `name`, or nullptr.
const CommandRow *find_command(const char *name);
// The row of `command`, or nullptr for Command::kNone.
const CommandRow *find_command(Command command);

// Whether `option` may be given with `command` (Command::kNone: with no
// command): where it stands (stands_at()), or before the command, since
// the reader takes an option of the whole run after the command as well.
bool takes_option(Command command, int option);

}  // namespace vi::cli

#endif
