// What a user sees of virtual-input: its commands, its options and its exit
// statuses, one row each. The reader of the command line, the help (its
// lists and each command's), the completion (--complete) and the tests of
// the man page all take them from here. A new option is its enumerator and
// its row here, and one paragraph in the man page's OPTIONS.
#ifndef VIRTUALINPUT_CLI_SURFACE_H
#define VIRTUALINPUT_CLI_SURFACE_H

#include "option-reader.h"

namespace vi::cli {

enum class Command { kNone, kPorts, kActivate, kDeactivate, kWait };

struct CommandRow {
  Command command;
  const char *name;
  bool takes_port;          // as its one argument
  const char *summary;      // its line in the tool's help
  const char *description;  // its own help's paragraph
};

// In the order of the tool's help. A command's usage is made from its row:
// the options that only some commands take, then PORT.
inline constexpr CommandRow kCommands[] = {
    {Command::kPorts, "ports", false, "Print the number of ports",
     "Print the number of ports the service offers.\n"},
    {Command::kActivate, "activate", true, "Activate a port, for MS milliseconds if given",
     "Activate a port; print the service's answer, true or false.\n"},
    {Command::kDeactivate, "deactivate", true, "Deactivate a port",
     "Deactivate a port; print the service's answer, true or false (false: it was\n"
     "not active).\n"},
    {Command::kWait, "wait", false, "Wait until the service is on the bus",
     "Wait until the service has its name on the bus, for at most --timeout (0: for\n"
     "ever). Exit status 0 once it is there, 3 when it is not there in time.\n"},
};

// Where an option stands (see stands_at()). Before the command: an option of
// the whole run, which a batch's line may not have; the reader takes it
// after the command as well.
inline constexpr Places kBeforeCommand = 1;
// After `command`: an option that the command takes.
constexpr Places after(Command command) { return 2u << static_cast<unsigned>(command); }
// After every command, and at a command that the tool does not know: what
// every command takes.
inline constexpr Places kAfterEveryCommand = [] {
  Places places = 0;
  for (const CommandRow &row : kCommands)
    places |= after(row.command);
  return places;
}();

// The options, by the index of each in kOptions: the enumerators and the
// rows in the same order, which is the help's.
enum Option {
  kHelp,
  kVersion,
  kDuration,
  kTimeout,
  kJson,
  kQuiet,
  kBatch,
  kKeepGoing,
  kComplete,
  kOptionCount
};

// A value named FILE completes as a file name; no other value is listed
// but a PORT. None of the tool's options repeats.
inline constexpr OptionRow kOptions[kOptionCount] = {
    {"help", 'h', nullptr, kBeforeCommand | kAfterEveryCommand,
     "Show this help (after a command: that command's help)"},
    {"version", 0, nullptr, kBeforeCommand, "Print the version"},
    {"duration", 'd', "MS", after(Command::kActivate),
     "End the activation after MS milliseconds (0 to 4294967295)"},
    {"timeout", 0, "SECONDS", kBeforeCommand | kAfterEveryCommand,
     "Give up after SECONDS (default 30; 0: never)"},
    {"json", 0, nullptr, kBeforeCommand | kAfterEveryCommand,
     "Print one JSON object per command, failures too"},
    {"quiet", 'q', nullptr, kBeforeCommand | kAfterEveryCommand,
     "Print nothing on standard output"},
    {"batch", 0, "FILE", kBeforeCommand,
     "Run the commands in FILE, one a line ('-': standard input);\n"
     "stop after one that fails"},
    {"keep-going", 0, nullptr, kBeforeCommand, "With --batch: go on after a command that fails"},
    // For the shells' completions, which ask the tool (see completion.h).
    {"complete", 0, nullptr, kBeforeCommand, nullptr},
};

// The exit statuses. A batch exits with the highest of its commands'
// statuses, so the order is the point (see exit-status.h).
inline constexpr int kExitTrue = 0;
inline constexpr int kExitFalse = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitUnavailable = 3;
inline constexpr int kExitOutput = 4;
inline constexpr int kExitRefused = 5;

struct StatusRow {
  int status;
  const char *meaning;  // its line in the help
};

inline constexpr StatusRow kExitStatuses[] = {
    {kExitTrue, "the service answered true (ports: the count was read; wait: it is there)"},
    {kExitFalse, "the service answered false"},
    {kExitUsage, "bad usage (nothing was sent)"},
    {kExitUnavailable, "no bus, no service or no answer in time (worth trying again)"},
    {kExitOutput, "standard output could not be written"},
    {kExitRefused, "the service refused the call or has no such port"},
};

}  // namespace vi::cli

#endif
