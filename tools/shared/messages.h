// An argument as a message shows it.
#ifndef VIRTUALINPUT_QUOTE_ARGUMENT_H
#define VIRTUALINPUT_QUOTE_ARGUMENT_H

#include "glib-owners.h"

namespace vi {

// `argument` (in the locale's encoding, as the command line gives it) between
// single quotes, as valid UTF-8 on one line: a newline, a control character,
// a backslash or a single quote is escaped (\n, \x1B, \\, \'), and so is
// every byte that is not a character of the locale (\xE9).
OwnedString quote_argument(const char *argument);

}  // namespace vi

#endif
