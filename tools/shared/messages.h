// What the simulator and the tool say on standard error: one line each,
// after the program's name (g_set_prgname), in the user's locale, with any
// argument that it repeats quoted so that the line stays one line.
#ifndef VIRTUALINPUT_MESSAGES_H
#define VIRTUALINPUT_MESSAGES_H

#include <glib.h>

#include "glib-owners.h"

namespace vi {

// Prints "PROGRAM: MESSAGE\n" with g_printerr, which converts the UTF-8
// message to the locale's character set (the program calls setlocale first).
void print_error(const char *format, ...) G_GNUC_PRINTF(1, 2);

// `argument` (in the locale's encoding, as the command line gives it) between
// single quotes, as valid UTF-8 on one line: a newline, a control character,
// a backslash or a single quote is escaped (\n, \x1B, \\, \'), and so is
// every byte that is not a character of the locale (\xE9).
OwnedString quote_argument(const char *argument);

}  // namespace vi

#endif
