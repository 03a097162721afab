// Whole decimal numbers from the command line, read by one rule in the tool
// and the simulator: an optional sign, then decimal digits (leading zeros
// too), nothing else.
#ifndef VIRTUALINPUT_PARSE_NUMBER_H
#define VIRTUALINPUT_PARSE_NUMBER_H

#include <glib.h>

namespace vi {

// Reads all of `text` as a decimal integer from `min` to `max` into `value`.
// Otherwise sets `error` (G_OPTION_ERROR_BAD_VALUE) to one line that names
// the value, e.g. "PORT must be a decimal integer, not 'x'", and returns
// false. Prints nothing.
bool parse_number(const char *name, const char *text, gint64 min, gint64 max, gint64 *value,
                  GError **error);

}  // namespace vi

#endif
