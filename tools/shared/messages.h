// What the simulator and the tool say on standard error, and the
// simulator's log: one line each, after the program's name
// (g_set_prgname), in the user's locale, with any argument that it repeats
// quoted, and any text that came from elsewhere (a service's error message,
// GLib's messages, a reply body) escaped, so that the line stays one line
// and a terminal shows it as text.
#ifndef VIRTUALINPUT_MESSAGES_H
#define VIRTUALINPUT_MESSAGES_H

#include <glib.h>

#include "glib-owners.h"

namespace vi {

// Prints "PROGRAM: MESSAGE\n" with g_printerr, which converts the UTF-8
// message to the locale's character set (the program calls setlocale first).
// The message is put on one line as escape_text() does with
// Backslashes::kKept: a quoted argument in it stays as it is.
void print_error(const char *format, ...) G_GNUC_PRINTF(1, 2);

// `argument` (in the locale's encoding, as the command line gives it) between
// single quotes, as valid UTF-8 on one line: a newline, a control character,
// a backslash or a single quote is escaped (\n, \x1B, \\, \'), and so is
// every byte that is not a character of the locale (\xE9).
OwnedString quote_argument(const char *argument);

// Whether a character is shown escaped: a control character (C0, DEL, C1),
// a line or paragraph separator, or another that cannot be printed (a
// format character such as a bidirectional override, one unassigned).
bool is_shown_escaped(gunichar c);

enum class Backslashes {
  kEscaped,  // shown as \\, so that the text reads back as it was
  kKept,     // for text whose backslashes are escapes of its own, such as GVariant's text form
};

// `text` (UTF-8 as a D-Bus string or GLib's message is; a byte that begins
// no character is shown as \xNN) on one line, escaped as quote_argument()
// escapes, without the quotes and with a single quote as it is.
OwnedString escape_text(const char *text, Backslashes backslashes = Backslashes::kEscaped);

}  // namespace vi

#endif
