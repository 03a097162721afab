// The tool's options, one row each, as surface.table lists them: the
// reader of the command line takes them from here, the help and the
// completion from the same table.
#ifndef VIRTUALINPUT_CLI_OPTIONS_H
#define VIRTUALINPUT_CLI_OPTIONS_H

#include "command-line.h"

namespace vi::cli {

// Where an option stands, for the help, the completion and the reader.
using Places = unsigned;
// Before the command: an option of the whole run, which a batch's line may
// not have. The reader takes it after the command as well.
inline constexpr Places kBeforeCommand = 1;
// After `command`: an option that the command takes, or every command.
constexpr Places after(Command command) { return 2u << static_cast<unsigned>(command); }

struct OptionRow {
  const char *long_name;
  char short_name;         // 0: none
  const char *value_name;  // nullptr: the option takes no value
  Places places;
};

// kAfterEveryCommand, enum Option (kHelp, kDuration, ... kOptionCount) and
// kOptions, in the table's order.
#include "options.inc"

}  // namespace vi::cli

#endif
