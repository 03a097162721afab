// One line of a batch split into words, as sh splits the words of a command.
#ifndef VIRTUALINPUT_CLI_SHELL_WORDS_H
#define VIRTUALINPUT_CLI_SHELL_WORDS_H

#include <glib.h>

#include "glib-owners.h"

namespace vi::cli {

// Splits the `length` bytes at `line` (one line: no newline) into words as
// sh does, with nothing expanded: blanks (spaces and tabs) between words; a
// backslash keeps the next character as it is; single quotes keep all up to
// the next single quote; in double quotes a backslash keeps only $ ` " \ as
// they are and stays itself before anything else; a "#" where a word would
// begin starts a comment to the end of the line. Every other byte, control
// characters and $ ; | & < > ( ) * ? [ ~ too, is part of a word. Returns the
// words (none for a blank line or a comment); or, for a quote that is not
// closed, a backslash at the end (where sh would go on to the next line) or
// a NUL byte, sets `error` to say which and returns nullptr. Pure: prints
// nothing.
OwnedStrv split_shell_words(const char *line, gsize length, GError **error);

}  // namespace vi::cli

#endif
