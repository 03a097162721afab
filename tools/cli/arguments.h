// Command-line handling shared by the subcommands: checked numbers, option
// parsing that lets negative numbers through, and the usage errors.
#ifndef VIRTUALINPUT_CLI_ARGUMENTS_H
#define VIRTUALINPUT_CLI_ARGUMENTS_H

#include <glib.h>

#include <string>
#include <vector>

namespace vi::cli {

constexpr int kExitTrue = 0;
constexpr int kExitFalse = 1;
constexpr int kExitUsage = 2;
constexpr int kExitFailed = 3;

// Prints "virtual-input: MESSAGE" on stderr and returns kExitUsage.
int usage_error(const char *format, ...) G_GNUC_PRINTF(1, 2);

// Reads a decimal number in [min, max] for the argument called `name`;
// prints the problem and returns false otherwise.
bool parse_number(const char *name, const char *text, gint64 min, gint64 max, gint64 *value);

// Parses `args` (the subcommand first) with `entries`, and returns the
// positional arguments in `positional`. Negative numbers are positional, not
// options; anything else that starts with a dash and is not an entry is an
// unknown option. Returns -1 to go on, or the exit status (after --help too).
int parse_subcommand(std::vector<char *> args, const char *parameters, const char *summary,
                     const GOptionEntry *entries, std::vector<std::string> *positional);

}  // namespace vi::cli

#endif
