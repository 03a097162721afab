// GLib's own warnings in the tool. When the bus sends a message that GDBus
// cannot read (a string that is not UTF-8, say), GDBus warns with a dump of
// the message, a dozen lines or more, and closes the connection; the
// command then fails as closed, and its one line should say why.
#ifndef VIRTUALINPUT_CLI_GLIB_WARNINGS_H
#define VIRTUALINPUT_CLI_GLIB_WARNINGS_H

#include "glib-owners.h"

namespace vi::cli {

// From now on GDBus's warning about a message that it cannot read is kept
// back, and its reason kept for unreadable_message_reason(); every other
// message of GLib's goes out as GLib would write it. Call it once, first.
void keep_back_unreadable_message_warnings();

// What GDBus said was wrong with the last message from the bus that it could
// not read (any thread's), or nullptr if there was none.
OwnedString unreadable_message_reason();

}  // namespace vi::cli

#endif
