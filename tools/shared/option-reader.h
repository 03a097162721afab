// The options of the tool's and the simulator's command lines, read by one
// set of rules: getopt_long over the program's own table, long options
// written in full, none given twice unless it may repeat, and each mistake
// said on one line, with the argument quoted as the messages quote it. The
// reader is pure: it prints nothing, never exits, and leaves only getopt's
// own state behind (each call starts it afresh), so that the tests and a
// fuzz target can call it in-process. It is not thread-safe: getopt's state
// is the process's.
#ifndef VIRTUALINPUT_OPTION_READER_H
#define VIRTUALINPUT_OPTION_READER_H

#include <glib.h>

namespace vi {

// Where an option may stand on a program's command line, as bits of the
// program's own (the tool's: before the command, after each command); 0 for
// a program that has one place only.
using Places = unsigned;

// An option as a program's table has it: how it is written, where it may
// stand, and its line in the help.
struct OptionRow {
  const char *long_name;
  char short_name;         // 0: none
  const char *value_name;  // nullptr: the option takes no value
  Places places;
  // Its line in the help; a "\n" goes on to another line. nullptr: an option
  // for programs, which neither the help nor the completion offers.
  const char *help;
  bool repeatable = false;  // each time with a value of its own
};

// The rule for where an option stands, which the programs' readers, their
// help and the completion all ask: at `place`, one place or several at once
// (such as every command), an option stands if it may stand at each.
constexpr bool stands_at(const OptionRow &row, Places place) {
  return (row.places & place) == place;
}

enum class Operands {
  // Handed over in order among the options: an operand is known by where it
  // stands, as the tool's command and PORT are.
  kInOrder,
  // The first ends the options: it and what follows are a command's own, as
  // after "--" (the simulator's COMMAND).
  kEndOptions,
};

// A program's options, by the index of each in `options`.
struct OptionTable {
  const OptionRow *options;
  int count;
  Operands operands;
  // The program's own reading of an argument that begins with an unknown
  // short option ("-5"): a hint said after the quoted argument, or nullptr,
  // which says the option alone. May itself be nullptr.
  const char *(*hint_for_unknown)(const char *argument);
};

// Where the reader hands what it reads, in the command line's order: each
// option with its value (nullptr for one that takes none), each operand.
struct OptionSink {
  void *context;
  void (*take_option)(void *context, int option, const char *value);
  void (*take_operand)(void *context, const char *operand);
};

// Reads `argv` (`argv[0]` being the program's name, which is skipped) by
// `table` into `sink`. On a mistake sets `error` to its line and returns
// false; `sink` has then had only what came before it. Nothing of `argv` is
// changed or kept beyond what `sink` keeps.
bool read_options(const OptionTable &table, int argc, char *const *argv, const OptionSink &sink,
                  GError **error);

// Appends to `text` the help's lines of the `count` `options` that stand at
// `place` and have a help line, in their order: "  -s, --long=VALUE", blanks
// up to `column` (two at least), and the help line, which goes on at that
// column.
void append_option_help(GString *text, const OptionRow *options, int count, Places place,
                        int column);

// Sets `error` to a usage mistake of the command line (G_OPTION_ERROR_FAILED),
// as the reader's own are, and returns false: for the programs' readers of
// what the options and operands mean.
bool set_usage_error(GError **error, const char *format, ...) G_GNUC_PRINTF(2, 3);

}  // namespace vi

#endif
